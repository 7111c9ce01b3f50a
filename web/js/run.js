// The page of one run: progress while it runs, then its key figures (as
// `quenzary run` prints them), its result sheets to download and its plots.
import { api, seg, saveBlob } from './api.js';
import { h, fill, errorLine } from './dom.js';
import { figureText, unitText } from './format.js';
import { drawPlot, plotsOfData, resolvePlot } from './plots.js';

const FINISHED = new Set(['done', 'refused', 'failed']);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function figuresTable(figures) {
  return h('table', { id: 'figures', class: 'figures' },
    h('thead', {}, h('tr', {}, h('th', {}, 'key figure'), h('th', {}, 'value'), h('th', {}, 'unit'))),
    h('tbody', {}, figures.map((f) => h('tr', { dataset: { figure: f.name } },
      h('th', { scope: 'row', title: f.description || '' }, f.name),
      h('td', { class: 'value' }, figureText(f.value)),
      h('td', { class: 'unit' }, unitText(f.unit))))));
}

export async function showRun(main, id, isCurrent) {
  const progress = h('progress', { id: 'run-progress', max: 1 });
  const state = h('span', { id: 'run-status', class: 'status busy' }, 'queued');
  const body = h('div', { id: 'run-body' });
  const title = h('h2', {}, 'Run ', id);
  fill(main, title, h('div', { class: 'actions' }, state, ' ', progress), body);

  let run;
  // The server answers when the run ends or after a second (?wait=1), so the
  // figures show as soon as they exist and the progress still moves.
  for (let wait = 25; ; wait = Math.min(wait * 1.4, 500)) {
    const asked = Date.now();
    run = await api(`/api/runs/${seg(id)}?wait=1`);
    if (!isCurrent()) return;
    state.textContent = run.status;
    state.className = `status ${run.status}`;
    if (typeof run.progress === 'number') progress.value = run.progress;
    else progress.removeAttribute('value');
    if (FINISHED.has(run.status)) break;
    if (Date.now() - asked < 500) await sleep(wait);
  }
  // Done: the bar full; refused or failed: no bar, the reason below says why.
  if (run.status === 'done') progress.value = 1;
  else progress.remove();
  fill(title, h('a', { href: `#/module/${seg(run.module)}${run.mode ? `?mode=${run.mode}` : ''}` }, run.module),
    run.mode ? ` mode ${run.mode}` : '', ' ', h('small', {}, `run ${run.id}`, run.started ? `, ${run.started}` : ''));

  if (run.status === 'refused' && run.refusal) {
    const r = run.refusal;
    body.append(h('div', { id: 'refusal', class: 'refusal error', dataset: { cell: r.cell || '' } },
      h('strong', {}, 'refused: '), r.line || [r.cell, r.parameter, r.message].filter(Boolean).join(': ')));
  } else if (run.status === 'failed') {
    body.append(errorLine(run.error || run.message || 'the run failed'));
  }

  // Figures and sheets in a column on the left, the plots beside them.
  const side = h('div', { class: 'run-side' });
  const plots = h('div', { id: 'plots', class: 'plots' });
  // The heading comes with the first plot: a run without plots has none.
  const plotsHeading = h('h3', { hidden: true }, 'Plots');
  body.append(h('div', { class: 'run-grid' }, side, h('div', { class: 'run-plots' }, plotsHeading, plots)));
  if ((run.figures || []).length) side.append(h('h3', {}, 'Key figures'), figuresTable(run.figures));

  if ((run.files || []).length) {
    const get = async (name, csv) => {
      try {
        const blob = await api(`/api/runs/${seg(run.id)}/files/${seg(name)}${csv ? '?csv=1' : ''}`, { as: 'blob' });
        saveBlob(blob, csv ? name.replace(/\.[^.]*$/, '') + '.csv' : name);
      } catch (e) {
        side.append(errorLine(e.message));
      }
    };
    side.append(h('h3', {}, 'Result sheets'), h('ul', { class: 'files' }, run.files.map((name) => h('li', {},
      h('button', { type: 'button', class: 'link', onclick: () => get(name, false) }, name), ' ',
      h('button', { type: 'button', class: 'link', onclick: () => get(name, true) }, 'CSV')))));
  }

  try {
    const sheets = new Map();
    const dataOf = (name) => {
      if (!sheets.has(name)) sheets.set(name, api(`/api/runs/${seg(run.id)}/data/${seg(name)}`));
      return sheets.get(name);
    };
    // The analyses' plots follow the figures: asked for again until they are in.
    for (let wait = 50; run.plotsPending && isCurrent(); wait = Math.min(wait * 1.5, 500)) {
      await sleep(wait);
      run = await api(`/api/runs/${seg(id)}`);
    }
    if (!isCurrent()) return;
    let list = run.plots || [];
    if (!list.length) {
      for (const name of run.files || []) {
        const data = await dataOf(name).catch(() => null);
        if (data) list = list.concat(plotsOfData(name, data));
      }
    }
    plotsHeading.hidden = !list.length;
    for (const plot of list) {
      if (!isCurrent()) return;
      await drawPlot(plots, await resolvePlot(plot, dataOf));
    }
    plots.dataset.done = String(list.length);
  } catch (e) {
    plots.append(errorLine(e.message));
  }
}
