// Speed of the page in headless Chromium (figures, not a test):
//   node bench.mjs QUENZARY
// - a module page: from the address to a form that answers (drawn, checked);
// - a run from the page: the click on Run to the key figures shown, beside
//   `quenzary run` of the same example;
// - a sweep of 10^4 cases: its table and its map drawn by the page's own
//   code from made-up data (100 x 100 grid), then a sort and a scroll.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startServer } from './server.mjs';

const [quenzary] = process.argv.slice(2);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const server = await startServer(quenzary);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
const scratch = mkdtempSync(path.join(tmpdir(), 'quenzary-bench-'));
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  const modules = (await (await fetch(`${server.origin}/api/modules`, { headers: { 'X-Quenzary-Token': new URL(server.url).searchParams.get('token') } })).json());
  const settled = () => page.waitForFunction(() => {
    const s = document.getElementById('check-status');
    return s && !s.classList.contains('busy') && s.textContent;
  });
  for (const m of modules) {
    const times = [];
    for (let i = 0; i < 5; i++) {
      const t0 = Date.now();
      await page.goto(`${server.url.replace(/#.*$/, '')}#/module/${m.name}`);
      await page.waitForSelector('.view[data-ready="true"]');
      await settled();
      times.push(Date.now() - t0);
    }
    console.log(`module page ${m.name}: interactive in ${median(times)} ms (median of 5, from the address to the checked form)`);
  }

  const name = modules.some((m) => m.name === 'projection') ? 'projection' : modules[0].name;
  const pageRuns = [];
  for (let i = 0; i < 5; i++) {
    await page.goto(`${server.url.replace(/#.*$/, '')}#/module/${name}`);
    await page.waitForSelector('.view[data-ready="true"]');
    await settled();
    const t0 = Date.now();
    await page.click('#run');
    await page.waitForSelector('#figures');
    pageRuns.push(Date.now() - t0);
  }
  const cliRuns = [];
  for (let i = 0; i < 5; i++) {
    const t0 = Date.now();
    execFileSync(quenzary, ['run', name, '-o', path.join(scratch, `cli-${i}`)]);
    cliRuns.push(Date.now() - t0);
  }
  console.log(`run of the ${name} example: ${median(pageRuns)} ms from Run to the key figures on the page, ${median(cliRuns)} ms for quenzary run (medians of 5)`);

  // 10^4 cases of made-up data through the page's table and map.
  await page.goto(`${server.url.replace(/#.*$/, '')}#/history`);
  await page.waitForSelector('.view[data-ready="true"]');
  const t = await page.evaluate(async () => {
    const { SweepTable } = await import('/js/table.js');
    const { SweepMap, splitColumns } = await import('/js/sweep.js');
    const { loadPlotly } = await import('/js/plots.js');
    await loadPlotly();
    const n = 100;
    const col = (name, unit, f) => ({ name, unit, values: Array.from({ length: n * n }, (_, r) => f(Math.floor(r / n), r % n, r)) });
    const columns = [col('case', '', (i, j, r) => r + 1), col('Kp', 'A/mm', (i) => 50 + 2 * i), col('Kv', 'A/(mm/s)', (i, j) => 0.1 + 0.01 * j),
      col('status', '', () => 'ok'), col('message', '', () => null),
      col('settling_time', 's', (i, j) => 0.005 + 0.001 * Math.sin(i / 9) * Math.cos(j / 13)),
      col('overshoot', 'mm', (i, j) => 0.1 * Math.exp(-((i - 50) ** 2 + (j - 50) ** 2) / 800)),
      col('gain_margin', 'dB', (i, j) => 20 + i / 10 - j / 20)];
    const host = document.getElementById('main');
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const t0 = performance.now();
    const { axes, figures } = splitColumns(columns, ['Kp', 'Kv']);
    const table = new SweepTable(columns, {});
    const map = new SweepMap(columns, axes, figures, null);
    host.replaceChildren(map.el, table.el);
    table.draw();
    await map.draw();
    await frame();
    const drawn = performance.now() - t0;
    const s0 = performance.now();
    table.sortBy(6, table.el.querySelectorAll('thead th')[6]);
    await frame();
    const sorted = performance.now() - s0;
    const c0 = performance.now();
    table.scroller.scrollTop = 24 * 5000;
    table.draw();
    await frame();
    const scrolled = performance.now() - c0;
    const f0 = performance.now();
    table.filters[5] = (x) => x > 0.005;
    table.refilter();
    await frame();
    const filtered = performance.now() - f0;
    return { drawn, sorted, scrolled, filtered, rows: table.body.children.length };
  });
  console.log(`sweep of 10^4 cases: table and map drawn in ${t.drawn.toFixed(0)} ms (${t.rows} rows in the document); `
    + `sort ${t.sorted.toFixed(0)} ms, scroll to the middle ${t.scrolled.toFixed(0)} ms, filter ${t.filtered.toFixed(0)} ms`);
} finally {
  await browser.close();
  await server.stop();
  rmSync(scratch, { recursive: true, force: true });
}
