// Interactive plots with plotly.js, which the page loads the first time it
// draws one (the bundle is large; a module page does not need it).
import { h } from './dom.js';

let plotly = null;
export function loadPlotly() {
  if (!plotly) {
    plotly = window.Plotly ? Promise.resolve(window.Plotly) : new Promise((resolve, reject) => {
      const script = h('script', { src: 'vendor/plotly.min.js' });
      script.onload = () => resolve(window.Plotly);
      script.onerror = () => { plotly = null; reject(new Error('plotly.min.js did not load')); };
      document.head.append(script);
    });
  }
  return plotly;
}

const CONFIG = { responsive: true, displaylogo: false };
const axisTitle = (a) => (a ? [a.label || a.name, a.unit && a.unit !== '-' ? `[${a.unit}]` : ''].filter(Boolean).join(' ') : '');
const baseLayout = (title) => ({
  title: { text: title || '', font: { size: 14 } },
  margin: { l: 60, r: 20, t: title ? 40 : 20, b: 50 },
  hovermode: 'closest',
});

// Numbers of a JSON column: null / "nan" become gaps.
export function numbers(values) {
  return (values || []).map((v) => (typeof v === 'number' ? v : v === null || v === undefined || v === '' ? null : Number(v)));
}

// Values along x: numbers, or the labels of a category axis when some are text.
const xValues = (values) => (values.some((v) => typeof v === 'string' && Number.isNaN(Number(v))) ? values : numbers(values));

// A range [from, to] (null for an end left free) as plotly takes it: both
// ends, in decades on a log axis; undefined when an end is free.
const axisRange = (range, log) => (range.every((v) => typeof v === 'number' && (!log || v > 0))
  ? range.map((v) => (log ? Math.log10(v) : v)) : undefined);

// Figure {data, layout} of one plot description (see the API's "plots").
export function figureOf(plot) {
  const layout = baseLayout(plot.title || plot.name);
  layout.xaxis = { title: { text: axisTitle(plot.x) }, type: plot.xlog ? 'log' : undefined };
  layout.yaxis = { title: { text: axisTitle(plot.y) }, type: plot.ylog ? 'log' : undefined };
  switch (plot.kind) {
    case 'heatmap': {
      const z = plot.z || [];
      const data = [{ type: 'heatmap', x: plot.x && plot.x.values, y: plot.y && plot.y.values, z, colorscale: 'Viridis',
        colorbar: { title: { text: axisTitle(plot.z && plot.z.label ? plot.z : { label: plot.zlabel, unit: plot.zunit }) } } }];
      if (plot.zlog) {
        // A log colour scale: colours by the decade, the values themselves on hover; no colour where a
        // value is not above 0, as in the picture.
        data[0].z = z.map((row) => row.map((v) => (typeof v === 'number' && v > 0 ? Math.log10(v) : null)));
        data[0].customdata = z;
        data[0].hovertemplate = 'x %{x}<br>y %{y}<br>%{customdata:.4g}<extra></extra>';
        Object.assign(data[0].colorbar, { tickprefix: '1e', dtick: 1 });
      }
      if (plot.equalAxes !== false) {
        // Equal axes that shrink the plot to the image rather than pad it.
        layout.yaxis.scaleanchor = 'x';
        layout.xaxis.constrain = 'domain';
        layout.yaxis.constrain = 'domain';
      }
      layout.xaxis.zeroline = false;
      layout.yaxis.zeroline = false;
      return { data, layout };
    }
    case 'scatter': {
      const data = (plot.series || []).map((s) => ({ type: 'scattergl', mode: 'markers', name: s.name, x: numbers(s.x), y: numbers(s.y),
        marker: { size: 4 } }));
      if (plot.equalAxes) {
        layout.yaxis.scaleanchor = 'x';
        layout.yaxis.scaleratio = 1;
        layout.xaxis.constrain = 'domain';
        layout.yaxis.constrain = 'domain';
      }
      return { data, layout };
    }
    case 'contour': {
      const data = [{ type: 'contour', x: plot.x && plot.x.values, y: plot.y && plot.y.values, z: plot.z,
        contours: { coloring: 'heatmap', showlabels: true }, colorscale: 'Viridis' }];
      return { data, layout };
    }
    default: {
      const x = plot.x && plot.x.values ? numbers(plot.x.values) : undefined;
      const series = plot.series || [];
      const data = series.map((s) => ({ type: s.type || 'scatter', mode: s.type ? undefined : s.mode || 'lines',
        name: [s.name, s.unit && s.unit !== '-' ? `[${s.unit}]` : ''].filter(Boolean).join(' '),
        x: s.x ? xValues(s.x) : x, y: numbers(s.values || s.y), line: s.shape ? { shape: s.shape } : undefined, yaxis: s.yaxis,
        showlegend: s.name === '' ? false : undefined }));
      if (plot.equalAxes) layout.yaxis.scaleanchor = 'x';
      if (plot.xrange) layout.xaxis.range = axisRange(plot.xrange, plot.xlog);
      if (plot.yrange) layout.yaxis.range = axisRange(plot.yrange, plot.ylog);
      if (plot.note) layout.annotations = [{ text: plot.note, xref: 'paper', yref: 'paper', x: 0.5, y: 0.5, showarrow: false }];
      // The script's arrows as lines and its labels where it puts them: on
      // the axes, or as a share of the graph. A label on a log axis is
      // placed by the logarithm of its position, a line by the position.
      const ref = (system, axis) => (system === 'graph' ? 'paper' : axis);
      const at = (value, system, log) => (system !== 'graph' && log ? Math.log10(value) : value);
      if (plot.arrows) {
        layout.shapes = plot.arrows.map((a) => ({ type: 'line', xref: ref(a.xref, 'x'), yref: ref(a.yref, 'y'),
          x0: a.x0, x1: a.x1, y0: a.y0, y1: a.y1, line: { dash: 'dot', width: 1, color: 'gray' } }));
      }
      if (plot.labels) {
        layout.annotations = plot.labels.map((l) => ({ text: l.text, showarrow: false, xanchor: l.align,
          xref: ref(l.xref, 'x'), yref: ref(l.yref, 'y'), x: at(l.x, l.xref, plot.xlog), y: at(l.y, l.yref, plot.ylog),
          font: { size: 11 } }));
      }
      if (plot.y2) layout.yaxis2 = { title: { text: axisTitle(plot.y2) }, overlaying: 'y', side: 'right' };
      const units = new Set(series.map((s) => s.unit || ''));
      if (series.length > 1 && units.size > 1) {
        // Quantities of different units each on an axis of their own, one
        // above the other over the shared x axis.
        const n = series.length;
        const gap = 0.06 / n;
        data.forEach((trace, i) => {
          const key = i ? `yaxis${i + 1}` : 'yaxis';
          trace.yaxis = i ? `y${i + 1}` : 'y';
          layout[key] = { domain: [1 - (i + 1) / n + gap, 1 - i / n - gap], anchor: 'x', type: plot.ylog ? 'log' : undefined,
            title: { text: axisTitle({ label: series[i].name, unit: series[i].unit }), font: { size: 11 } } };
        });
        layout.xaxis.anchor = n > 1 ? `y${n}` : 'y';
        layout.showlegend = false;
        return { data, layout, height: Math.max(400, 130 * n) };
      }
      return { data, layout };
    }
  }
}

// The centre lines of an image: the row and the column through its middle.
export function centreLines(plot) {
  const z = plot.z || [];
  const ny = z.length;
  const nx = ny ? z[0].length : 0;
  if (!nx || !ny) return [];
  const xs = plot.x && plot.x.values ? plot.x.values : [...Array(nx).keys()];
  const ys = plot.y && plot.y.values ? plot.y.values : [...Array(ny).keys()];
  const row = Math.floor(ny / 2);
  const col = Math.floor(nx / 2);
  return [
    { kind: 'lines', name: `${plot.name}-x`, title: `${plot.title || plot.name}: centre line y = ${ys[row]}`, x: { ...plot.x, values: xs },
      y: { label: plot.zlabel || 'value' }, series: [{ name: 'row', values: z[row] }] },
    { kind: 'lines', name: `${plot.name}-y`, title: `${plot.title || plot.name}: centre column x = ${xs[col]}`, x: { ...plot.y, values: ys },
      y: { label: plot.zlabel || 'value' }, series: [{ name: 'column', values: z.map((r) => r[col]) }] },
  ];
}

// Draws `plot` into a new element appended to `container`.
export async function drawPlot(container, plot) {
  const Plotly = await loadPlotly();
  const box = h('div', { class: `plot plot-${plot.kind || 'lines'}`, dataset: { plot: plot.name || '' } });
  container.append(box);
  const { data, layout, height } = figureOf(plot);
  if (height) box.style.height = `${height}px`;
  await Plotly.newPlot(box, data, layout, CONFIG);
  if (plot.kind === 'heatmap') {
    // The centre lines beside the image, and dashed over it.
    const lines = centreLines(plot);
    if (lines.length) {
      const xs = lines[0].x.values;
      const ys = lines[1].x.values;
      const yc = ys[Math.floor(ys.length / 2)];
      const xc = xs[Math.floor(xs.length / 2)];
      await Plotly.relayout(box, { shapes: [
        { type: 'line', x0: xs[0], x1: xs[xs.length - 1], y0: yc, y1: yc, line: { color: 'white', dash: 'dash', width: 1 } },
        { type: 'line', y0: ys[0], y1: ys[ys.length - 1], x0: xc, x1: xc, line: { color: 'white', dash: 'dash', width: 1 } },
      ] });
      const pair = h('div', { class: 'plot-pair' });
      container.append(pair);
      for (const l of lines) {
        const b = h('div', { class: 'plot plot-lines small', dataset: { plot: l.name } });
        pair.append(b);
        const f = figureOf(l);
        await Plotly.newPlot(b, f.data, f.layout, CONFIG);
      }
    }
  }
  return box;
}

// A plot that names its data ({"file","block","kind","x","y":[names]}) with
// the data filled in from its result sheet; a plot that carries its data is
// returned as it is.
export async function resolvePlot(plot, dataOf) {
  if (!plot.file) return plot;
  const sheet = await dataOf(plot.file);
  const blocks = sheet.blocks || [];
  const block = blocks[plot.block ?? 0] || {};
  const title = plot.title || block.title || plot.file;
  const name = `${plot.file}-${plot.block ?? 0}`;
  if (block.kind === 'image' || plot.kind === 'heatmap') {
    return { kind: 'heatmap', name, title, x: { label: plot.xlabel || 'x', values: block.x }, y: { label: plot.ylabel || 'y', values: block.y },
      z: block.z, zlabel: plot.zlabel };
  }
  const cols = block.columns || [];
  const col = (n) => cols.find((c) => c.name === n) || (typeof n === 'number' ? cols[n] : undefined);
  const x = col(plot.x) || cols[0];
  const ys = (Array.isArray(plot.y) ? plot.y : plot.y ? [plot.y] : cols.slice(1).map((c) => c.name)).map(col).filter(Boolean);
  if (plot.kind === 'scatter') {
    return { kind: 'scatter', name, title, equalAxes: plot.equalAxes !== false, x: { label: x.name, unit: x.unit }, y: { label: ys[0] && ys[0].name, unit: ys[0] && ys[0].unit },
      series: [{ name: title, x: x.values, y: ys[0] ? ys[0].values : [] }] };
  }
  return { kind: 'lines', name, title, xlog: plot.xlog, ylog: plot.ylog, x: { label: x.name, unit: x.unit, values: x.values },
    y: { label: ys.length === 1 ? ys[0].name : '', unit: ys.length === 1 ? ys[0].unit : '' },
    series: ys.map((c) => ({ name: c.name, unit: c.unit, values: c.values })) };
}

// Plots for a result sheet's columns as /data/NAME gives them, when the run
// names no plots of its own: an image as a heat map, else the first column
// against the others.
export function plotsOfData(name, data) {
  if (Array.isArray(data.blocks) && data.blocks.length) {
    return data.blocks.map((b, i) => ({ file: name, block: i, kind: b.kind === 'image' ? 'heatmap' : 'lines' }));
  }
  if (data.image || data.z) {
    const img = data.image || data;
    return [{ kind: 'heatmap', name, title: name, x: img.x, y: img.y, z: img.z || img.values, zlabel: img.label, zunit: img.unit }];
  }
  const cols = (data.columns || []).filter((c) => (c.values || []).some((v) => typeof v === 'number'));
  if (cols.length < 2) return [];
  const [x, ...ys] = cols;
  return [{ kind: 'lines', name, title: name, x: { label: x.name, unit: x.unit, values: x.values },
    y: { label: ys.length === 1 ? ys[0].name : '', unit: ys.length === 1 ? ys[0].unit : '' },
    series: ys.map((c) => ({ name: c.name, unit: c.unit, values: c.values })) }];
}
