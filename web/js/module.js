// The page of one module: its form (mode tabs, one form per sheet), the
// settings of its key figures, live checking, upload and download of the
// sheet, a run, and the axes of a sweep.
import { api, seg, saveBlob } from './api.js';
import { h, fill, errorLine, debounce } from './dom.js';
import { SheetForm, sheetsOf, modeNumber, problemSheet } from './form.js';

// The request of each sweep this tab started: a case of it can be run
// again from its base sheet and the case's values.
export function rememberSweep(id, request) {
  try {
    sessionStorage.setItem(`quenzary-sweep-${id}`, JSON.stringify(request));
  } catch { /* storage full or off: the case opens through the server alone */ }
}
export function rememberedSweep(id) {
  try {
    return JSON.parse(sessionStorage.getItem(`quenzary-sweep-${id}`) || 'null');
  } catch {
    return null;
  }
}

const moduleCache = new Map();
export async function moduleInfo(name) {
  if (!moduleCache.has(name)) moduleCache.set(name, api(`/api/modules/${seg(name)}`));
  try {
    return await moduleCache.get(name);
  } catch (e) {
    moduleCache.delete(name);
    throw e;
  }
}

// The request body of the forms: values and rows of the first sheet, those
// of the second under "sheet2".
function sheetBody(forms) {
  const body = { ...forms[0].request() };
  if (forms[1]) body.sheet2 = forms[1].request();
  return body;
}

function problemCount(problems) {
  const errors = problems.filter((p) => p.severity !== 'warning').length;
  const warnings = problems.length - errors;
  if (!problems.length) return 'no problems';
  return [errors ? `${errors} error${errors > 1 ? 's' : ''}` : '', warnings ? `${warnings} warning${warnings > 1 ? 's' : ''}` : '']
    .filter(Boolean).join(', ');
}

export async function showModule(main, name, query) {
  const info = await moduleInfo(name);
  const modes = info.modes && info.modes.length ? info.modes : [{ name: '0', description: '' }];
  let modeIndex = Math.max(0, modes.findIndex((m, i) => String(modeNumber(m, i)) === query.get('mode')));
  const formsByMode = new Map();
  const settings = Object.fromEntries((info.settings || []).map((s) => [s.name, s.default === undefined || s.default === null ? '' : String(s.default)]));

  const status = h('span', { id: 'check-status', class: 'status', role: 'status' });
  const formBox = h('div', { id: 'form' });
  const message = h('div', { id: 'module-message' });
  let checkSeq = 0;
  let checkAbort = null;

  const forms = () => formsByMode.get(modeIndex);
  const body = () => ({ module: info.name, mode: modeNumber(modes[modeIndex], modeIndex), ...sheetBody(forms()) });

  const showProblems = (problems) => {
    const fs = forms();
    for (const f of fs) f.clearProblems();
    const sheets = fs.map((f) => f.sheet);
    for (const p of problems) fs[problemSheet(p, sheets)]?.show(p);
    status.textContent = problemCount(problems);
    status.className = `status ${problems.some((p) => p.severity !== 'warning') ? 'error' : problems.length ? 'warning' : 'ok'}`;
  };

  const check = async () => {
    const seq = ++checkSeq;
    if (checkAbort) checkAbort.abort();
    checkAbort = new AbortController();
    status.textContent = 'checking…';
    status.className = 'status busy';
    try {
      const answer = await api(`/api/modules/${seg(info.name)}/check`, { method: 'POST', body: body(), signal: checkAbort.signal });
      if (seq === checkSeq) showProblems(answer.problems || []);
    } catch (e) {
      if (e.name !== 'AbortError' && seq === checkSeq) {
        status.textContent = e.message;
        status.className = 'status error';
      }
    }
  };
  const checkLater = debounce(check, 250);
  // The status turns busy at once, so that nobody reads the last answer as this one's.
  const checkSoon = () => {
    status.textContent = 'checking…';
    status.className = 'status busy';
    checkLater();
  };

  const drawForms = () => {
    if (!formsByMode.has(modeIndex)) {
      formsByMode.set(modeIndex, sheetsOf(info, modeIndex).map((s, i) => new SheetForm(s, i, checkSoon)));
    }
    fill(formBox, forms().map((f) => f.render()));
    axes.refresh();
    check();
  };

  const tabs = modes.length > 1 ? h('div', { class: 'tabs', role: 'tablist' }, modes.map((m, i) => h('button', {
    type: 'button', role: 'tab', dataset: { mode: String(modeNumber(m, i)) }, 'aria-selected': String(i === modeIndex),
    title: m.description || '',
    onclick: (e) => {
      modeIndex = i;
      for (const b of e.target.parentNode.children) b.setAttribute('aria-selected', String(b === e.target));
      drawForms();
    },
  }, `mode ${m.name ?? modeNumber(m, i)}`, m.description ? h('small', {}, ' ', m.description) : null))) : null;

  const settingsBox = (info.settings || []).length ? h('fieldset', { class: 'settings' }, h('legend', {}, 'settings of the key figures'),
    (info.settings || []).map((s) => h('label', { title: s.help || '' }, h('span', { class: 'name' }, s.name),
      h('input', { type: 'text', size: 8, value: settings[s.name], dataset: { setting: s.name },
        oninput: (e) => { settings[s.name] = e.target.value; } }),
      h('small', {}, s.help || '')))) : null;

  // Only the settings the user changed: the others keep the host's defaults
  // (as `quenzary run` without the option).
  const defaults = { ...settings };
  const settingsBody = () => Object.fromEntries(Object.entries(settings).filter(([k, v]) => v !== '' && v !== defaults[k]));

  const run = async () => {
    fill(message);
    try {
      const answer = await api('/api/runs', { method: 'POST', body: { ...body(), settings: settingsBody() } });
      window.location.hash = `#/run/${seg(answer.id)}`;
    } catch (e) {
      message.append(errorLine(e.message));
    }
  };

  const download = async (i) => {
    try {
      const b = body();
      if (i > 0) b.which = i + 1;
      const blob = await api(`/api/modules/${seg(info.name)}/sheet`, { method: 'POST', body: b, as: 'blob' });
      saveBlob(blob, forms()[i].sheet.file || 'IN_FM.txt');
    } catch (e) {
      message.append(errorLine(e.message));
    }
  };

  const upload = async (i, file) => {
    fill(message);
    if (!file) return;
    try {
      const bytes = await file.arrayBuffer();
      const mode = modeNumber(modes[modeIndex], modeIndex);
      const parsed = await api(`/api/modules/${seg(info.name)}/parse?mode=${mode}&which=${i + 1}`, { method: 'POST', body: bytes });
      forms()[i].load(parsed);
      fill(formBox, forms().map((f) => f.render()));
      if ((parsed.warnings || []).length) {
        message.append(h('ul', { class: 'warnings' }, parsed.warnings.map((w) => h('li', { class: 'warning' },
          typeof w === 'string' ? w : [w.cell, w.message].filter(Boolean).join(': ')))));
      }
      check();
    } catch (e) {
      message.append(errorLine(`${file.name}: ${e.message}`));
    }
  };

  const sheetButtons = () => sheetsOf(info, modeIndex).map((s, i) => h('span', { class: 'sheet-io' },
    h('button', { type: 'button', class: 'download-sheet', onclick: () => download(i) }, `download ${s.file || 'sheet'}`),
    h('label', { class: 'button' }, `upload ${s.file || 'sheet'}`,
      h('input', { type: 'file', hidden: true, class: 'upload-sheet', dataset: { sheet: String(i) },
        onchange: (e) => { upload(i, e.target.files[0]); e.target.value = ''; } }))));

  const startSweep = async (extra) => {
    fill(message);
    try {
      const request = { ...body(), ...extra };
      let answer;
      try {
        answer = await api('/api/sweeps', { method: 'POST', body: request });
      } catch (e) {
        // More cases than a sweep runs unasked: the user says whether they are meant.
        if (e.status !== 409 || !window.confirm(`${e.message.replace(/; send .*$/, '')}. Run them all?`)) throw e;
        request.yes = true;
        answer = await api('/api/sweeps', { method: 'POST', body: request });
      }
      rememberSweep(answer.id, request);
      window.location.hash = `#/sweep/${seg(answer.id)}`;
    } catch (e) {
      message.append(errorLine(e.message));
    }
  };
  const axes = sweepAxes(() => forms(), (sweep) => startSweep({ settings: settingsBody(), ...sweep }));
  const windowBox = processWindow(info, (options) => startSweep({ window: options }));

  const ioBox = h('span', { class: 'io' });
  fill(main,
    h('h2', {}, info.name, ' ', h('small', {}, info.description || '')),
    tabs,
    h('div', { class: 'actions' },
      h('button', { type: 'button', id: 'run', class: 'primary', onclick: run }, 'Run'),
      h('button', { type: 'button', id: 'reset-example', title: 'every value of this mode back to the example sheet',
        onclick: () => { formsByMode.delete(modeIndex); drawForms(); } }, 'example values'),
      ioBox, status),
    message,
    settingsBox,
    formBox,
    axes.el,
    windowBox);
  const redrawIo = () => fill(ioBox, sheetButtons());
  redrawIo();
  if (tabs) tabs.addEventListener('click', redrawIo);
  drawForms();
}

// The axes of a sweep on the module page: each a parameter (by name or
// cell, as the sweep command takes it) and its values as the sweep command
// line writes them.
function sweepAxes(formsOf, start) {
  const list = h('div', { class: 'axes' });
  const names = h('datalist', { id: 'sweep-parameters' });
  const axes = [];
  const draws = { count: '100', seed: '0' };
  const addAxis = (parameter = '', values = '', kind = 'set') => {
    axes.push({ parameter, values, kind });
    draw();
  };
  const placeholder = (kind) => (kind === 'vary' ? '±0.05, uniform(a,b) or normal(mean,sd)' : '0:1:0.1, lin(a,b,n), log(a,b,n) or 1,2,4');
  const randomBox = h('span', { class: 'draws' });
  const draw = () => {
    fill(list, axes.map((axis, i) => {
      const values = h('input', { type: 'text', placeholder: placeholder(axis.kind), value: axis.values, class: 'axis-values', size: 32,
        oninput: (e) => { axis.values = e.target.value; } });
      return h('div', { class: 'axis' },
        h('select', { class: 'axis-kind', title: 'values: every value a case; random: drawn', onchange: (e) => { axis.kind = e.target.value; draw(); } },
          h('option', { value: 'set', selected: axis.kind === 'set' }, 'values'), h('option', { value: 'vary', selected: axis.kind === 'vary' }, 'random')),
        h('input', { type: 'text', list: 'sweep-parameters', placeholder: 'parameter or cell', value: axis.parameter, class: 'axis-parameter',
          oninput: (e) => { axis.parameter = e.target.value; } }),
        values,
        h('button', { type: 'button', title: 'remove this axis', onclick: () => { axes.splice(i, 1); draw(); } }, '−'));
    }));
    // Random draws: how many, from which seed (the same seed draws the same cases).
    fill(randomBox, axes.some((a) => a.kind === 'vary') ? [
      h('label', {}, ' draws ', h('input', { type: 'text', size: 6, value: draws.count, class: 'draw-count', oninput: (e) => { draws.count = e.target.value; } })),
      h('label', {}, ' seed ', h('input', { type: 'text', size: 6, value: draws.seed, class: 'draw-seed', oninput: (e) => { draws.seed = e.target.value; } }))] : null);
  };
  const request = () => {
    const given = axes.filter((a) => a.parameter && a.values);
    const vary = given.filter((a) => a.kind === 'vary').map((a) => ({ parameter: a.parameter, distribution: a.values }));
    const out = given.filter((a) => a.kind !== 'vary').map(({ parameter, values }) => ({ parameter, values }));
    return vary.length ? { axes: out, random: { count: draws.count, seed: draws.seed, vary } } : { axes: out };
  };
  const el = h('section', { class: 'sweep-setup' },
    h('h3', {}, 'Sweep'),
    h('p', { class: 'hint' }, 'Vary parameters: each axis a parameter (its name or cell) with its values, or drawn at random. The cases are the product of the axes (the random draws as one more factor); the form above is the base sheet.'),
    names, list,
    h('button', { type: 'button', class: 'add-axis', onclick: () => addAxis() }, '+ axis'), randomBox, ' ',
    h('button', { type: 'button', id: 'start-sweep', onclick: () => start(request()) }, 'Start sweep'));
  return {
    el,
    refresh() {
      const params = formsOf().flatMap((f) => f.single.map((p) => p));
      fill(names, params.map((p) => h('option', { value: p.name }, `${p.unit && p.unit !== '-' ? p.unit : ''} ${p.cell || ''}`)));
      if (!axes.length) addAxis();
    },
  };
}

// The process window of a focus sweep, where the module's results hold an
// image: the focus values, the target size and its tolerance, as `quenzary
// window` takes them (filled from the module's own example).
function processWindow(info, start) {
  const analysis = (info.analyses || []).find((a) => a.name === 'window');
  if (!analysis) return null;
  const example = {};
  const ex = analysis.example || [];
  for (let i = 0; i + 1 < ex.length; i += 2) example[ex[i].replace(/^--/, '')] = ex[i + 1];
  const fields = [['focus', `${analysis.focus}=VALUES`, 'the focus parameter and its values'],
    ['target-cd', 'L', 'the target width'], ['cd-tolerance', '10%', 'allowed deviation from the target'],
    ['cd-axis', 'x', 'x: along the centre line, y: the centre column']];
  const values = Object.fromEntries(fields.map(([name]) => [name, example[name] ?? '']));
  return h('section', { class: 'window-setup' },
    h('h3', {}, 'Process window'),
    h('p', { class: 'hint' }, 'A focus sweep of the form above and its window: exposure latitude against depth of focus.'),
    fields.map(([name, placeholder, help]) => h('label', { class: 'window-field' }, h('span', { class: 'name' }, name),
      h('input', { type: 'text', value: values[name], placeholder, dataset: { window: name }, oninput: (e) => { values[name] = e.target.value; } }),
      h('small', {}, help))),
    h('button', { type: 'button', id: 'start-window', onclick: () => start(Object.fromEntries(Object.entries(values).filter(([, v]) => v !== ''))) },
      'Start focus sweep and window'));
}
