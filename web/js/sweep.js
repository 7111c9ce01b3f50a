// The page of one sweep: live progress, stop and resume, its table and a
// map of any key figure over two of its axes (a curve over one), with the
// values under the pointer and contour lines. A click on a case runs it.
import { api, seg } from './api.js';
import { h, fill, errorLine } from './dom.js';
import { SweepTable } from './table.js';
import { loadPlotly, drawPlot } from './plots.js';
import { rememberedSweep } from './module.js';

const RUNNING = new Set(['queued', 'preparing', 'running', 'starting']);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const FIXED = new Set(['case', 'status', 'message']);

// The columns of a table split into the sweep's axes and its figures. The
// axes stand between "case" and "status" (parameters, then settings of the
// figures); those that hold one value only are no axes of a map.
export function splitColumns(columns, axisNames) {
  const distinct = (c) => new Set(c.values.filter((v) => typeof v === 'number' && Number.isFinite(v))).size;
  const from = columns.findIndex((c) => c.name === 'case');
  const to = columns.findIndex((c) => c.name === 'status');
  const between = from >= 0 && to > from ? columns.slice(from + 1, to) : [];
  const named = new Set((axisNames || []).map(String));
  let axes = between.filter((c) => distinct(c) > 1);
  if (!axes.length) axes = columns.filter((c) => named.has(c.name));
  const figures = columns.filter((c) => !FIXED.has(c.name) && !between.includes(c) && !named.has(c.name) && distinct(c) > 0);
  // Figures that vary first: the map opens on one that shows something.
  figures.sort((a, b) => (distinct(b) > 1) - (distinct(a) > 1));
  return { axes, figures };
}

// The run request of case row `r`: the sweep's base sheet with the values
// of the case's parameters (the columns between "case" and "status") and
// its settings.
export function caseRequest(base, columns, r) {
  const from = columns.findIndex((c) => c.name === 'case');
  const to = columns.findIndex((c) => c.name === 'status');
  const values = { ...(base.values || {}) };
  const sheet2 = base.sheet2 ? { ...base.sheet2, values: { ...(base.sheet2.values || {}) } } : undefined;
  const settings = {};
  for (const c of from >= 0 && to > from ? columns.slice(from + 1, to) : []) {
    const v = c.values[r];
    if (v === null || v === undefined) continue;
    if (c.name in values) values[c.name] = String(v);
    else if (sheet2 && c.name in sheet2.values) sheet2.values[c.name] = String(v);
    else settings[c.name] = String(v);
  }
  return { module: base.module, mode: base.mode, values, rows: base.rows, ...(sheet2 ? { sheet2 } : {}), settings };
}

// The grid of `figure` over the axes x and y, the other axes held at
// `fixed` (column name -> value): {xs, ys, z, rows} with z[j][i] the value at
// xs[i], ys[j] and rows[j][i] its row, or null where no case has it.
export function gridOf(columns, x, y, figure, fixed = {}) {
  const col = (name) => columns.find((c) => c.name === name);
  const X = col(x).values;
  const Y = y ? col(y).values : null;
  const F = col(figure).values;
  const held = Object.entries(fixed).map(([name, v]) => [col(name).values, v]);
  const xs = [...new Set(X.filter((v) => typeof v === 'number'))].sort((a, b) => a - b);
  const ys = Y ? [...new Set(Y.filter((v) => typeof v === 'number'))].sort((a, b) => a - b) : [0];
  const xi = new Map(xs.map((v, i) => [v, i]));
  const yi = new Map(ys.map((v, i) => [v, i]));
  const z = ys.map(() => xs.map(() => null));
  const rows = ys.map(() => xs.map(() => null));
  for (let r = 0; r < X.length; r++) {
    if (!held.every(([values, v]) => values[r] === v)) continue;
    const i = xi.get(X[r]);
    const j = Y ? yi.get(Y[r]) : 0;
    if (i === undefined || j === undefined) continue;
    const v = F[r];
    z[j][i] = typeof v === 'number' && Number.isFinite(v) ? v : null;
    rows[j][i] = r;
  }
  return { xs, ys, z, rows };
}

const label = (c) => (c ? `${c.name}${c.unit && c.unit !== '-' ? ` [${c.unit}]` : ''}` : '');

// Cases a map marks, by a key figure of theirs, as the modules' descriptors
// mark them for the drawn maps (a stage's loop with its largest pole at 1
// or more is unstable: its margins are not numbers, and a blank or a large
// margin there must not read as safe). The page has the table alone.
const MARKS = [{ figure: 'largest_pole', atLeast: 1, label: 'unstable' }];

// The cells of the map of x and y that `mark` covers: {x: [...], y: [...]}.
export function markedCells(columns, x, y, mark, fixed = {}) {
  const cells = { x: [], y: [] };
  if (!columns.some((c) => c.name === mark.figure)) return cells;
  const g = gridOf(columns, x, y, mark.figure, fixed);
  g.z.forEach((row, j) => row.forEach((v, i) => {
    if (v !== null && v >= mark.atLeast) cells.x.push(g.xs[i]), cells.y.push(g.ys[j]);
  }));
  return cells;
}

// The map of a sweep's table: pickers for the axes and the figure, and the plot.
export class SweepMap {
  constructor(columns, axes, figures, onOpen) {
    this.columns = columns;
    this.axes = axes;
    this.figures = figures;
    this.onOpen = onOpen;
    this.x = axes[0] ? axes[0].name : null;
    this.y = axes[1] ? axes[1].name : null;
    this.figure = figures[0] ? figures[0].name : null;
    this.fixed = {};
    for (const a of axes.slice(2)) this.fixed[a.name] = a.values.find((v) => typeof v === 'number');
    this.plot = h('div', { class: 'plot sweep-map', id: 'sweep-map' });
    const pick = (options, value, set, allowNone) => h('select', { onchange: (e) => { set(e.target.value || null); this.draw(); } },
      allowNone ? h('option', { value: '' }, '—') : null,
      options.map((c) => h('option', { value: c.name, selected: c.name === value }, label(c))));
    this.view = 'map';
    const views = [['map', 'map over x and y'], ['curves', 'curves over x, one per y'], ['histogram', 'histogram']];
    this.controls = h('div', { class: 'map-controls' },
      h('label', {}, 'show ', h('select', { class: 'map-view', onchange: (e) => { this.view = e.target.value; this.draw(); } },
        views.map(([v, text]) => h('option', { value: v }, text)))), ' ',
      h('label', {}, 'figure ', pick(figures, this.figure, (v) => { this.figure = v; })), ' ',
      h('label', {}, 'x ', pick(axes, this.x, (v) => { this.x = v; this.refixed(); })), ' ',
      axes.length > 1 ? h('label', {}, 'y ', pick(axes, this.y, (v) => { this.y = v; this.refixed(); }, true)) : null,
      this.heldBox = h('span', { class: 'held' }));
    this.el = h('div', { class: 'sweep-map-box' }, this.controls, this.plot);
    this.refixed(false);
  }

  // The axes on neither side of the map are held at one of their values each.
  refixed() {
    const held = this.axes.filter((a) => a.name !== this.x && a.name !== this.y);
    const fixed = {};
    for (const a of held) fixed[a.name] = this.fixed[a.name] ?? a.values.find((v) => typeof v === 'number');
    this.fixed = fixed;
    fill(this.heldBox, held.map((a) => {
      const values = [...new Set(a.values.filter((v) => typeof v === 'number'))].sort((p, q) => p - q);
      return h('label', {}, ` ${a.name} = `, h('select', { onchange: (e) => { this.fixed[a.name] = Number(e.target.value); this.draw(); } },
        values.map((v) => h('option', { value: v, selected: v === fixed[a.name] }, String(v)))));
    }));
  }

  async draw() {
    if (!this.x || !this.figure) {
      fill(this.plot, h('p', { class: 'hint' }, 'no axis or figure to map'));
      return;
    }
    const Plotly = await loadPlotly();
    const col = (name) => this.columns.find((c) => c.name === name);
    const g = gridOf(this.columns, this.x, this.y, this.figure, this.fixed);
    const fig = col(this.figure);
    const layout = {
      margin: { l: 70, r: 20, t: 30, b: 50 }, hovermode: 'closest',
      title: { text: label(fig), font: { size: 14 } },
      xaxis: { title: { text: label(col(this.x)) } },
      yaxis: { title: { text: this.y ? label(col(this.y)) : label(fig) } },
    };
    let data;
    this.pointRow = (p) => (Array.isArray(p.pointNumber) ? g.rows[p.pointNumber[0]][p.pointNumber[1]] : p.customdata);
    if (this.view === 'histogram') {
      // Every case with a finite value, whatever its axes.
      data = [{ type: 'histogram', x: fig.values.filter((v) => typeof v === 'number' && Number.isFinite(v)), name: this.figure }];
      layout.xaxis.title.text = label(fig);
      layout.yaxis.title.text = 'cases';
      this.pointRow = () => null;
    } else if (this.view === 'curves') {
      // The figure over x, a curve for each value of y (Bossung curves of a
      // focus-exposure matrix: width over focus, one per dose).
      data = g.ys.map((yv, j) => ({ type: 'scatter', mode: 'lines+markers', x: g.xs, y: g.z[j], customdata: g.rows[j],
        name: this.y ? `${this.y} = ${yv}` : this.figure, connectgaps: false }));
      layout.yaxis.title.text = label(fig);
      this.pointRow = (p) => p.customdata;
    } else if (this.y && g.ys.length > 1 && g.xs.length > 1 && g.xs.length * g.ys.length <= 4 * this.columns[0].values.length) {
      data = [{ type: 'contour', x: g.xs, y: g.ys, z: g.z, customdata: g.rows, colorscale: 'Viridis', connectgaps: false,
        contours: { coloring: 'heatmap', showlabels: true, labelfont: { color: 'white' } },
        colorbar: { title: { text: fig.unit && fig.unit !== '-' ? fig.unit : '' } },
        hovertemplate: `${this.x} = %{x}<br>${this.y} = %{y}<br>${this.figure} = %{z}<extra></extra>` }];
      for (const mark of MARKS) {
        const cells = markedCells(this.columns, this.x, this.y, mark, this.fixed);
        if (cells.x.length) {
          data.push({ type: 'scatter', mode: 'markers', x: cells.x, y: cells.y, name: `${mark.label} (${mark.figure} ≥ ${mark.atLeast})`,
            marker: { symbol: 'x-thin-open', size: 12, color: 'black', line: { width: 2 } }, hoverinfo: 'name' });
          layout.showlegend = true;
          layout.legend = { orientation: 'h', y: -0.2 };
        }
      }
    } else if (this.y) {
      // Scattered cases (random draws): each a point coloured by the figure.
      const X = col(this.x).values;
      const Y = col(this.y).values;
      data = [{ type: 'scattergl', mode: 'markers', x: X, y: Y, customdata: X.map((_, r) => r),
        marker: { color: fig.values, colorscale: 'Viridis', showscale: true, size: 6 },
        hovertemplate: `${this.x} = %{x}<br>${this.y} = %{y}<br>${this.figure} = %{marker.color}<extra></extra>` }];
    } else {
      data = [{ type: 'scatter', mode: 'lines+markers', x: g.xs, y: g.z[0], customdata: g.rows[0], name: this.figure }];
      layout.yaxis.title.text = label(fig);
    }
    await Plotly.react(this.plot, data, layout, { responsive: true, displaylogo: false });
    if (!this.clickBound) {
      this.clickBound = true;
      this.plot.on('plotly_click', (ev) => {
        const p = ev.points && ev.points[0];
        const r = p ? this.pointRow(p) : null;
        if (r !== null && r !== undefined && this.onOpen) this.onOpen(r);
      });
    }
    this.plot.dataset.drawn = String(Date.now());
  }
}

export async function showSweep(main, id, isCurrent) {
  const progress = h('progress', { id: 'sweep-progress', max: 1 });
  const state = h('span', { id: 'sweep-status', class: 'status busy' }, '…');
  const counts = h('span', { id: 'sweep-counts' });
  const message = h('div');
  const reason = h('div', { id: 'sweep-message' });
  const stop = h('button', { type: 'button', id: 'sweep-stop', onclick: () => act('stop') }, 'Stop');
  const resume = h('button', { type: 'button', id: 'sweep-resume', onclick: () => act('resume') }, 'Resume');
  const results = h('div', { id: 'sweep-results' });
  const title = h('h2', {}, 'Sweep ', id);
  fill(main, title, h('div', { class: 'actions' }, state, ' ', progress, ' ', counts, ' ', stop, ' ', resume), reason, message, results);

  let sweep = null;
  let tableDone = -1;
  let drawing = null;
  let lastTable = 0;
  let pollGen = 0;  // a newer poll (after Stop or Resume) ends the older one
  // After Resume the sweep may still read as stopped for a moment: the page
  // goes on asking until it runs (or ten seconds pass).
  let resumeUntil = 0;
  async function act(what) {
    fill(message);
    try {
      await api(`/api/sweeps/${seg(id)}/${what}`, { method: 'POST' });
      resumeUntil = what === 'resume' ? Date.now() + 10000 : 0;
      poll();
    } catch (e) {
      message.append(errorLine(e.message));
    }
  }

  // A case opens as a run of its own: the server makes its sheet; where it
  // cannot, a sweep this tab started runs from its base sheet with the
  // case's values of the axes.
  const openCase = async (columns, r) => {
    const caseCol = columns.find((c) => c.name === 'case');
    if (!caseCol) return;
    fill(message);
    try {
      let answer;
      try {
        answer = await api(`/api/sweeps/${seg(id)}/cases/${seg(caseCol.values[r])}/run`, { method: 'POST' });
      } catch (e) {
        const base = rememberedSweep(id);
        if (e.status !== 404 || !base) throw e;
        answer = await api('/api/runs', { method: 'POST', body: caseRequest(base, columns, r) });
      }
      window.location.hash = `#/run/${seg(answer.id)}`;
    } catch (e) {
      message.append(errorLine(e.message));
    }
  };

  // The table, and once the sweep has ended its map and window (drawing
  // plots while it runs would hold up the page's progress).
  const drawTable = async (final) => {
    const table = await api(`/api/sweeps/${seg(id)}/table`).catch(() => null);
    if (!table || !isCurrent()) return;
    const columns = table.columns || [];
    const { axes, figures } = splitColumns(columns, (sweep.axes || []).map((a) => (typeof a === 'string' ? a : a.parameter || a.name)));
    const onOpen = (r) => openCase(columns, r);
    const map = new SweepMap(columns, axes, figures, onOpen);
    const tbl = new SweepTable(columns, { onOpen });
    const windowBox = h('div', { id: 'sweep-window', class: 'plots' });
    fill(results, final && sweep.window ? [h('h3', {}, 'Process window'), windowBox] : null,
      final ? [h('h3', {}, 'Map'), map.el] : null, h('h3', {}, 'Table'), tbl.el);
    tbl.draw();
    if (!final) return;
    if (sweep.window) await drawWindow(windowBox);
    await map.draw();
  };

  // The window over focus: the dose interval at each focus value, and the
  // exposure latitude against the depth of focus.
  const drawWindow = async (box) => {
    const w = await api(`/api/sweeps/${seg(id)}/window`).catch(() => null);
    if (!w || !isCurrent()) return;
    const cols = w.columns || [];
    if (cols.length > 1) {
      const [focus, ...rest] = cols;
      await drawPlot(box, { kind: 'lines', name: 'window', title: 'dose interval over focus', x: { label: focus.name, unit: focus.unit, values: focus.values },
        y: { label: 'dose' }, series: rest.filter((c) => /^dose/.test(c.name)).map((c) => ({ name: c.name, unit: c.unit, values: c.values, mode: 'lines+markers' })) });
    }
    const el = w.el_dof || [];
    if (el.length > 1) {
      await drawPlot(box, { kind: 'lines', name: 'el_dof', title: 'exposure latitude against depth of focus', x: { label: el[0].name, unit: el[0].unit, values: el[0].values },
        y: { label: el[1].name, unit: el[1].unit }, series: [{ name: el[1].name, unit: el[1].unit, values: el[1].values }] });
    }
  };

  async function poll() {
    const mine = ++pollGen;
    const mineCurrent = () => isCurrent() && mine === pollGen;
    try {
      for (let wait = 200; mineCurrent(); wait = Math.min(wait * 1.3, 1000)) {
        sweep = await api(`/api/sweeps/${seg(id)}`);
        if (!mineCurrent()) return;
        fill(title, h('a', { href: `#/module/${seg(sweep.module)}` }, sweep.module), ' ', h('small', {}, `sweep ${sweep.id}`));
        state.textContent = sweep.status;
        state.className = `status ${sweep.status}`;
        const total = sweep.total || 0;
        progress.value = total ? (sweep.done || 0) / total : 0;
        counts.textContent = `${sweep.done ?? 0} of ${total} cases${sweep.failed ? `, ${sweep.failed} failed` : ''}`;
        const running = RUNNING.has(sweep.status) || (sweep.status === 'stopped' && Date.now() < resumeUntil);
        if (RUNNING.has(sweep.status)) resumeUntil = 0;
        stop.disabled = sweep.status !== 'running';
        // A sweep refused before it was prepared has nothing to resume: it is started again from its module.
        resume.disabled = running || (total > 0 && sweep.done >= total) || sweep.prepared === false;
        // Why it failed, as the sweep said it.
        fill(reason, sweep.status === 'failed' && sweep.message ? errorLine(sweep.message) : null);
        if (!running) {
          // The final table, after any drawing of an earlier one.
          if (drawing) await drawing;
          if (mineCurrent()) await drawTable(true);
          break;
        }
        // While it runs, the table and map are drawn again every few
        // seconds beside the polling, which they never hold up.
        const now = Date.now();
        if (!drawing && sweep.done > 0 && sweep.done !== tableDone && now - lastTable > 3000) {
          tableDone = sweep.done;
          lastTable = now;
          drawing = drawTable(false).catch(() => {}).finally(() => { drawing = null; });
        }
        await sleep(wait);
      }
    } catch (e) {
      message.append(errorLine(e.message));
    }
  }
  await poll();
}
