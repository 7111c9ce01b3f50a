// The form of one mode of a module, generated from its parameter table as
// /api/modules/NAME gives it: a field per parameter row (name, unit, cell,
// help, the example value to start from), each repeated block of rows as an
// editable table, and the problems the server finds beside the field whose
// cell they name.
import { h, fill } from './dom.js';

// The mode number a request carries for the mode entry `m` (index i).
export function modeNumber(m, i) {
  if (m && m.mode !== undefined && m.mode !== null) return Number(m.mode);
  if (m && m.name !== undefined && /^\d+$/.test(String(m.name))) return Number(m.name);
  return i;
}

// The sheets of one mode: each {file, title, parameters, groups}.
export function sheetsOf(module, modeIndex) {
  const mode = (module.modes || [])[modeIndex];
  if (mode && mode.sheet) return [mode.sheet, mode.sheet2].filter(Boolean);
  if (mode && Array.isArray(mode.sheets) && mode.sheets.length) return mode.sheets;
  const params = module.parameters || [];
  const bySheet = [0, 1].map((s) => params.filter((p) => (p.sheet || 0) === s || (s === 1 && p.sheet === 2)));
  const sheets = [{ file: 'IN_FM.txt', parameters: bySheet[0], groups: (module.groups || []).filter((g) => !g.sheet) }];
  if (bySheet[1].length) {
    sheets.push({ file: 'IN_FM2.txt', parameters: bySheet[1], groups: (module.groups || []).filter((g) => g.sheet) });
  }
  return sheets;
}

// "C14" -> ["C", 14]
function splitCell(cell) {
  const m = /^([A-Za-z]+)(\d+)$/.exec(String(cell || ''));
  return m ? [m[1].toUpperCase(), Number(m[2])] : null;
}

// The example records of a group: each {label, COLUMN: text}.
function exampleRecords(group, columns) {
  const examples = group.examples || [];
  if (examples.length) {
    return examples.map((rec, k) => {
      if (!Array.isArray(rec)) return { label: '', ...rec };
      const out = { label: rec[0] ?? String(k) };
      columns.forEach((c, i) => { out[c.name] = rec[i + 1] ?? c.example ?? ''; });
      return out;
    });
  }
  const out = { label: '0' };
  for (const c of columns) out[c.name] = c.example ?? '';
  return [out];
}

export class SheetForm {
  // sheet: {file, title, parameters, groups}; index: 0 for the first sheet.
  constructor(sheet, index, onChange) {
    this.sheet = sheet;
    this.index = index;
    this.onChange = onChange;
    this.single = (sheet.parameters || []).filter((p) => !p.group);
    this.groups = (sheet.groups || []).map((g) => {
      const names = g.columns || [];
      const columns = names.map((n) => (typeof n === 'string'
        ? (sheet.parameters || []).find((p) => p.name === n && p.group === g.name) || { name: n }
        : n));
      // Cells of a record beyond the declared columns (more wavelengths than
      // the first, say) come named by their column letters: a column each.
      const declared = new Set(columns.map((c) => c.name).concat('label'));
      const extra = [...new Set((g.examples || []).flatMap((r) => (Array.isArray(r) ? [] : Object.keys(r))))]
        .filter((k) => !declared.has(k) && /^[A-Z]+$/.test(k))
        .sort((a, b) => a.length - b.length || a.localeCompare(b));
      for (const letters of extra) columns.push({ name: letters, cell: letters, extra: true, help: `cell ${letters} of the record` });
      // A column's cell of record k: its letters and the group's first row plus k.
      const cellOf = (c, k) => {
        const at = splitCell(c.cell);
        if (at) return `${at[0]}${at[1] + k}`;
        const letters = /^[A-Za-z]+$/.test(String(c.cell || '')) ? String(c.cell).toUpperCase() : '';
        const first = Number(g.first_row ?? g.firstRow);
        return letters && Number.isFinite(first) ? `${letters}${first + k}` : '';
      };
      return { info: g, columns, cellOf, records: exampleRecords(g, columns) };
    });
    this.values = Object.fromEntries(this.single.map((p) => [p.name, p.example ?? '']));
    this.cells = new Map();  // "C14" -> {field, problems}
    this.names = new Map();  // parameter name -> {field, problems}
    this.general = null;
  }

  render() {
    const single = this.single.map((p) => {
      const input = h('input', {
        type: 'text', name: p.name, value: this.values[p.name], spellcheck: 'false', autocomplete: 'off',
        placeholder: p.example ?? '', title: p.example !== undefined ? `example: ${p.example}` : '',
        dataset: { param: p.name, cell: p.cell || '', sheet: String(this.index) }, 'aria-label': p.name,
        oninput: (e) => { this.values[p.name] = e.target.value; this.onChange(); },
      });
      const problems = h('td', { class: 'problems' });
      const row = h('tr', { dataset: { row: p.name } },
        h('th', { scope: 'row', title: p.help || '' }, p.name),
        h('td', {}, input),
        h('td', { class: 'unit' }, p.unit && p.unit !== '-' ? p.unit : ''),
        h('td', { class: 'cell' }, p.cell || ''),
        h('td', { class: 'help' }, p.help || ''),
        problems);
      const entry = { field: row, problems };
      if (p.cell) this.cells.set(String(p.cell).toUpperCase(), entry);
      this.names.set(p.name, entry);
      return row;
    });
    this.groupEls = this.groups.map((g) => this.renderGroup(g));
    this.general = h('ul', { class: 'problems general' });
    this.root = h('section', { class: 'sheet', dataset: { sheet: String(this.index) } },
      h('h3', {}, this.sheet.file || `sheet ${this.index + 1}`, this.sheet.title ? h('small', {}, ' ', this.sheet.title) : null),
      this.general,
      single.length ? h('table', { class: 'params' },
        h('thead', {}, h('tr', {}, h('th', {}, 'name'), h('th', {}, 'value'), h('th', {}, 'unit'), h('th', {}, 'cell'),
          h('th', {}, 'meaning'), h('th', {}, ''))),
        h('tbody', {}, single)) : null,
      this.groupEls);
    return this.root;
  }

  renderGroup(g) {
    const body = h('tbody');
    const max = g.info.rows && g.info.rows.max;
    const min = (g.info.rows && g.info.rows.min) || 0;
    const add = h('button', { type: 'button', class: 'add-row', onclick: () => {
      const blank = { label: String(g.records.length) };
      const last = g.records[g.records.length - 1] || {};
      for (const c of g.columns) blank[c.name] = last[c.name] ?? c.example ?? '';
      g.records.push(blank);
      draw();
      this.onChange();
    } }, '+ row');
    const draw = () => {
      this.groupCells(g);
      fill(body, g.records.map((rec, k) => {
        const problems = h('td', { class: 'problems' });
        const cellOf = (c) => g.cellOf(c, k);
        const inputs = g.columns.map((c) => {
          const input = h('input', {
            type: 'text', value: rec[c.name] ?? '', spellcheck: 'false', autocomplete: 'off', size: 9,
            'aria-label': `${c.name} of record ${k}`, title: cellOf(c),
            dataset: { column: c.name, record: String(k), sheet: String(this.index) },
            oninput: (e) => { rec[c.name] = e.target.value; this.onChange(); },
          });
          const td = h('td', {}, input);
          const entry = { field: td, problems };
          const cell = cellOf(c);
          if (cell) this.cells.set(cell, entry);
          return td;
        });
        const label = h('input', { type: 'text', value: rec.label ?? '', size: 10, class: 'label', 'aria-label': `label of record ${k}`,
          oninput: (e) => { rec.label = e.target.value; this.onChange(); } });
        const remove = h('button', { type: 'button', class: 'remove-row', title: 'remove this row', disabled: g.records.length <= min,
          onclick: () => { g.records.splice(k, 1); draw(); this.onChange(); } }, '−');
        return h('tr', { dataset: { record: String(k) } }, h('td', {}, label), inputs, h('td', {}, remove), problems);
      }));
      add.disabled = max !== undefined && max !== null && g.records.length >= max;
    };
    draw();
    const head = h('tr', {}, h('th', {}, ''), g.columns.map((c) => h('th', {
      dataset: c.extra ? { extra: c.name } : { param: c.name, cell: c.cell || '' }, title: c.help || '' },
    c.name, h('br'), h('small', {}, [c.unit && c.unit !== '-' ? c.unit : '', ` ${g.cellOf(c, 0)}`].join(''))), h('th', {}, ''), h('th', {}, '')));
    const range = g.info.count ? ` (as many as ${g.info.count} says)` : '';
    return h('div', { class: 'group', dataset: { group: g.info.name } },
      h('h4', {}, g.info.name, h('small', {}, range)),
      h('table', { class: 'records' }, h('thead', {}, head), body), add);
  }

  // Forgets the cells of a group's records before they are drawn again.
  groupCells(g) {
    for (const c of g.columns) {
      for (let k = 0; k <= g.records.length + 1; k++) this.cells.delete(g.cellOf(c, k));
    }
  }

  // {values, rows} of a request.
  request() {
    const rows = {};
    for (const g of this.groups) rows[g.info.name] = g.records.map((r) => ({ ...r }));
    return { values: { ...this.values }, rows };
  }

  // Fills the form from /parse's answer {values, rows}.
  load(parsed) {
    for (const p of this.single) {
      if (parsed.values && parsed.values[p.name] !== undefined) this.values[p.name] = String(parsed.values[p.name]);
    }
    for (const g of this.groups) {
      const recs = parsed.rows && parsed.rows[g.info.name];
      if (Array.isArray(recs)) {
        g.records = recs.map((r, k) => (Array.isArray(r)
          ? Object.fromEntries([['label', r[0] ?? String(k)], ...g.columns.map((c, i) => [c.name, r[i + 1] ?? ''])])
          : { label: String(k), ...r }));
      }
    }
  }

  clearProblems() {
    for (const el of this.root.querySelectorAll('.problems')) el.replaceChildren();
    for (const el of this.root.querySelectorAll('.has-problem')) el.classList.remove('has-problem', 'error', 'warning');
  }

  // Shows one problem beside the field of its cell (else of its parameter,
  // else above the form); returns whether it found a field.
  show(problem) {
    const cell = String(problem.cell || '').toUpperCase();
    const entry = this.cells.get(cell) || this.names.get(problem.parameter);
    const severity = problem.severity === 'warning' ? 'warning' : 'error';
    const text = [problem.cell, problem.parameter && !String(problem.message || '').startsWith(problem.parameter) ? problem.parameter : null,
      problem.message].filter(Boolean).join(': ');
    const item = h('div', { class: `problem ${severity}`, dataset: { cell: problem.cell || '' } }, text);
    if (entry) {
      entry.problems.append(item);
      entry.field.classList.add('has-problem', severity);
      return true;
    }
    this.general.append(h('li', { class: `problem ${severity}`, dataset: { cell: problem.cell || '' } }, text));
    return false;
  }
}

// Which sheet a problem belongs to: its "sheet" (1 or 2) or "file".
export function problemSheet(problem, sheets) {
  if (problem.sheet !== undefined && problem.sheet !== null) return Math.max(0, Number(problem.sheet) - 1);
  if (problem.file) {
    const i = sheets.findIndex((s) => s.file === problem.file);
    if (i >= 0) return i;
  }
  return 0;
}
