// The page of `quenzary serve` in a real browser (Debian's Chromium through
// playwright-core) against a real server:
//   node browser.mjs QUENZARY SCREENSHOT_DIR
// For every module and mode: the form has a field per parameter row, the
// example runs, and the key figures shown are exactly those `quenzary run`
// prints; a refused value shows its cell beside its field and at the run; a
// small sweep started from the page completes and its map is drawn; the
// server refuses requests without the token, for another Host, or with a
// path in a name. Exit status 77 (skipped) where there is no Chromium.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, TOKEN } from './server.mjs';

const [quenzary, shots] = process.argv.slice(2);
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
if (!existsSync(chromiumPath)) {
  console.log(`skipped: no Chromium at ${chromiumPath}`);
  process.exit(77);
}
const { chromium } = await import('playwright-core');
mkdirSync(shots, { recursive: true });

let passed = 0;
const failures = [];
function check(ok, what, detail = '') {
  if (ok) passed++;
  else failures.push(`${what}${detail ? `: ${detail}` : ''}`);
  if (!ok) console.log(`FAIL ${what} ${detail}`);
}

// `quenzary run` of a mode's example: its key figures as printed, name -> [value, unit].
function referenceFigures(module, mode, dir) {
  const out = execFileSync(quenzary, ['run', module, ...(mode ? ['--mode', String(mode)] : []), '-o', dir], { encoding: 'utf8' });
  const figures = [];
  for (const line of out.split('\n')) {
    const m = /^ {2}(\S+)\s+(\S+)\s*(.*)$/.exec(line);
    if (m) figures.push([m[1], m[2], m[3].trim()]);
  }
  return figures;
}

// A name inside a quoted attribute selector.
const quoted = (name) => name.replace(/["\\]/g, '\\$&');

// A raw request, so that the Host header is ours to set.
function request(origin, pathName, { headers = {}, method = 'GET' } = {}) {
  const { hostname, port } = new URL(origin);
  return new Promise((resolve, reject) => {
    const req = http.request({ hostname, port, path: pathName, method, headers }, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

const server = await startServer(quenzary);
const browser = await chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox'] });
const scratch = mkdtempSync(path.join(tmpdir(), 'quenzary-web-ref-'));
const started = Date.now();
try {
  const host = new URL(server.origin).host;
  const api = async (p) => JSON.parse((await request(server.origin, p, { headers: { 'X-Quenzary-Token': TOKEN, Host: host } })).body);

  // The server's refusals, each with what it must answer.
  const refusals = [
    ['no token', '/api/modules', {}, [403]],
    ['a wrong token', '/api/modules', { 'X-Quenzary-Token': 'f'.repeat(32) }, [403]],
    ['the token in a cookie only', '/api/modules', { Cookie: `token=${TOKEN}` }, [403]],
    ['another Host', '/api/modules', { 'X-Quenzary-Token': TOKEN, Host: 'attacker.example' }, [403]],
    ['another Host with our port', '/api/modules', { 'X-Quenzary-Token': TOKEN, Host: `attacker.example:${new URL(server.origin).port}` }, [403]],
    ['a path as a module', '/api/modules/..%2F..%2Fetc%2Fpasswd', { 'X-Quenzary-Token': TOKEN }, [400, 404]],
    ['a path as a run', '/api/runs/..%2F..%2F..%2Fetc/files/passwd', { 'X-Quenzary-Token': TOKEN }, [400, 404]],
    ['a path as a result sheet', '/api/runs/x/files/..%2F..%2F..%2F..%2Fetc%2Fpasswd', { 'X-Quenzary-Token': TOKEN }, [400, 404]],
    ['a path as a sweep', '/api/sweeps/..%2F..%2Fetc', { 'X-Quenzary-Token': TOKEN }, [400, 404]],
    ['a dot-dot as a module', '/api/modules/..', { 'X-Quenzary-Token': TOKEN }, [400, 404]],
  ];
  for (const [what, p, headers, expected] of refusals) {
    const r = await request(server.origin, p, { headers: { Host: host, ...headers } });
    check(expected.includes(r.status) && !r.body.includes('root:'), `refuses ${what}`, `${p} -> ${r.status} ${r.body.slice(0, 80)}`);
  }
  const page0 = await request(server.origin, '/', { headers: { Host: host } });
  check(page0.status === 200 && page0.body.includes('js/app.js'), 'serves the page without a token');

  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  // Generous: the machine may be busy with builds and other tests.
  page.setDefaultTimeout(90000);
  page.on('pageerror', (e) => check(false, 'no error in the page', e.message));
  await page.goto(server.url);
  await page.waitForSelector('#modules');
  const modules = await api('/api/modules');
  check(modules.length > 0 && (await page.locator('#modules > li').count()) === modules.length, 'lists every module');
  await page.screenshot({ path: path.join(shots, 'modules.png') });

  const view = async (hash) => {
    await page.evaluate((h) => { window.location.hash = h; }, hash);
    await page.waitForSelector(`.view[data-ready="true"]`, { timeout: 90000 });
  };
  const settled = () => page.waitForFunction(() => {
    const s = document.getElementById('check-status');
    return s && !s.classList.contains('busy');
  });

  let refusalShown = false;
  for (const m of modules) {
    const info = await api(`/api/modules/${m.name}`);
    for (const mode of info.modes) {
      const label = `${m.name}${info.modes.length > 1 ? ` mode ${mode.mode}` : ''}`;
      await view(`#/module/${m.name}?mode=${mode.mode}`);
      await settled();
      // A field per parameter row of each sheet of the mode.
      const sheets = [mode.sheet, mode.sheet2].filter(Boolean);
      for (const [si, sheet] of sheets.entries()) {
        const want = sheet.parameters.map((p) => p.name).concat(sheet.groups.flatMap((g) => g.columns.map((c) => c.name))).sort();
        const got = (await page.$$eval(`section.sheet[data-sheet="${si}"] [data-param]`, (els) => els.map((e) => e.dataset.param))).sort();
        check(JSON.stringify(got) === JSON.stringify(want), `${label}: a field per parameter row of ${sheet.file}`, `${got.length} fields for ${want.length} rows`);
        // Fill the example, field by field, as a user types it.
        for (const p of sheet.parameters) {
          await page.fill(`section.sheet[data-sheet="${si}"] input[data-param="${quoted(p.name)}"]`, p.example);
        }
      }
      // The sheet downloaded from the form is the sheet `template` writes, byte for byte.
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('.download-sheet')]);
      const got = readFileSync(await download.path());
      const template = execFileSync(quenzary, ['template', m.name, ...(info.modes.length > 1 ? ['--mode', String(mode.mode)] : [])]);
      check(Buffer.compare(got, template) === 0, `${label}: the downloaded ${download.suggestedFilename()} is the template's bytes`,
        `${got.length} bytes against ${template.length}`);
      console.log(`${label} filled: ${((Date.now() - started) / 1000).toFixed(1)} s`);
      await settled();
      const problems = await page.$$eval('.problem.error', (els) => els.map((e) => e.textContent));
      check(problems.length === 0, `${label}: the example has no refused cell`, problems.join('; '));
      await page.screenshot({ path: path.join(shots, `${m.name}-${mode.mode}-form.png`), fullPage: false });

      await page.click('#run');
      await page.waitForFunction(() => window.location.hash.startsWith('#/run/'));
      await page.waitForSelector('.view[data-ready="true"]', { timeout: 90000 });
      await page.waitForSelector('#plots[data-done]', { timeout: 90000 });
      const shown = await page.$$eval('#figures tbody tr', (rows) => rows.map((r) => [r.dataset.figure, r.querySelector('.value').textContent, r.querySelector('.unit').textContent]));
      const want = referenceFigures(m.name, info.modes.length > 1 ? mode.mode : 0, path.join(scratch, `${m.name}-${mode.mode}`));
      const differ = want.filter((f, i) => JSON.stringify(f) !== JSON.stringify(shown[i])).map((f) => `${f.join(' ')} vs ${(shown[want.indexOf(f)] || []).join(' ')}`);
      check(want.length > 0 && shown.length === want.length && differ.length === 0, `${label}: the key figures are those of quenzary run`,
        `${shown.length} shown, ${want.length} printed; ${differ.slice(0, 3).join('; ')}`);
      const plots = await page.locator('#plots .plot .main-svg').count();
      check(plots > 0, `${label}: its plots are drawn`);
      // Every picture `quenzary plot` draws is a plot of the page, drawn from
      // its script: a log axis of the script is a log axis of the page.
      const refDir = path.join(scratch, `${m.name}-${mode.mode}`);
      execFileSync(quenzary, ['plot', refDir, '--scripts']);
      const scripts = readdirSync(refDir).filter((f) => f.endsWith('.gp'));
      const drawn = await page.$$eval('#plots .plot', (els) => els.map((e) => ({ name: e.dataset.plot,
        xlog: !!(e._fullLayout && e._fullLayout.xaxis.type === 'log'),
        lines: e._fullLayout && e._fullLayout.shapes ? e._fullLayout.shapes.length : 0,
        zlog: !!(e._fullData && e._fullData[0] && e._fullData[0].colorbar && e._fullData[0].colorbar.tickprefix === '1e') })));
      const missing = scripts.filter((f) => !drawn.some((d) => d.name === f.slice(0, -3)));
      check(scripts.length > 0 && missing.length === 0 && plots >= scripts.length,
        `${label}: a plot on the page for each of quenzary plot's pictures`, `${plots} plots; missing ${missing.join(', ')}`);
      for (const f of scripts) {
        const text = readFileSync(path.join(refDir, f), 'utf8');
        const logx = /^set logscale x/m.test(text.split(/^plot /m)[0]);
        const first = drawn.find((d) => d.name === f.slice(0, -3));
        if (logx && first) check(first.xlog, `${label}: ${f} has a log x axis on the page`);
        if (/^set logscale cb/m.test(text.split(/^plot /m)[0]) && first) check(first.zlog, `${label}: ${f} has a log colour scale on the page`);
        // Its markers (the margins' frequencies, the surfaces) as lines.
        const arrows = (text.split(/^plot /m)[0].match(/^set arrow .*graph 0 to .*graph 1/gm) || []).length;
        if (arrows && first) check(first.lines === arrows, `${label}: ${f} marks its ${arrows} positions on the page`, `${first.lines} lines`);
      }
      await page.screenshot({ path: path.join(shots, `${m.name}-${mode.mode}-run.png`) });
      console.log(`${label}: ${((Date.now() - started) / 1000).toFixed(1)} s`);

      // A refused value: the first parameter of the first sheet for which 0
      // is refused (those whose rules refuse a value first).
      if (!refusalShown) {
        await view(`#/module/${m.name}?mode=${mode.mode}`);
        await settled();
        const params = [...mode.sheet.parameters].sort((a, b) => b.rules.some((r) => r.refuses) - a.rules.some((r) => r.refuses));
        for (const p of params) {
          const field = `section.sheet[data-sheet="0"] input[data-param="${quoted(p.name)}"]`;
          await page.fill(field, '0');
          await settled();
          const beside = await page.$$eval(`section.sheet[data-sheet="0"] tr[data-row="${quoted(p.name)}"] .problem.error`, (els) => els.map((e) => e.textContent));
          if (!beside.length) {
            await page.fill(field, p.example);
            continue;
          }
          check(beside.some((t) => t.startsWith(`${p.cell}:`)), `${label}: a refused ${p.name} shows its cell ${p.cell} beside the field`, beside.join('; '));
          await page.screenshot({ path: path.join(shots, `${m.name}-${mode.mode}-refused.png`) });
          await page.click('#run');
          await page.waitForFunction(() => window.location.hash.startsWith('#/run/'));
          await page.waitForSelector('.view[data-ready="true"]', { timeout: 90000 });
          const line = await page.textContent('#refusal').catch(() => '');
          check(line.includes(p.cell), `${label}: the refused run names the cell ${p.cell}`, line);
          // Nothing of a run that did not happen: no full progress bar, no heading over no plots.
          await page.waitForSelector('#plots[data-done]', { state: 'attached', timeout: 90000 });
          check(await page.locator('#run-progress').count() === 0, `${label}: the refused run shows no progress bar`);
          check(!(await page.locator('.run-plots h3').isVisible()), `${label}: the refused run shows no empty Plots heading`);
          refusalShown = true;
          break;
        }
        console.log(`${label} refusal: ${((Date.now() - started) / 1000).toFixed(1)} s`);
      }
    }
  }
  check(refusalShown, 'some module refuses a value of 0 and the page shows it');

  // An uploaded sheet fills the form, its warnings shown: the first module's
  // template with a decimal comma in its last parameter.
  {
    const info = await api(`/api/modules/${modules[0].name}`);
    const p = info.modes[0].sheet.parameters.filter((q) => q.kind !== 'text').pop();
    const lines = execFileSync(quenzary, ['template', info.name]).toString('latin1').split('\r\n');
    const at = lines.findIndex((l) => l.startsWith(`${p.name}\t`));
    const cells = lines[at].split('\t');
    cells[cells.length - 1] = '1,5';
    lines[at] = cells.join('\t');
    await view(`#/module/${info.name}`);
    await page.setInputFiles('.upload-sheet[data-sheet="0"]', { name: 'IN_FM.txt', mimeType: 'text/plain', buffer: Buffer.from(lines.join('\r\n'), 'latin1') });
    await page.waitForFunction((name) => document.querySelector(`input[data-param="${name}"]`)?.value === '1,5', p.name, { timeout: 90000 }).catch(() => {});
    await settled();
    const value = await page.inputValue(`input[data-param="${quoted(p.name)}"]`);
    const warned = await page.$$eval('.warning', (els) => els.map((e) => e.textContent).join('; '));
    check(value === '1,5' && warned.includes(p.cell), `${info.name}: an uploaded sheet fills the form and its decimal comma at ${p.cell} is warned of`,
      `value ${value}; ${warned}`);
  }

  // A small sweep from the page: the axes of the first example sweep a
  // module declares, each with the first two values its example gives.
  const withSweep = [];
  for (const m of modules) {
    const info = await api(`/api/modules/${m.name}`);
    const ex = (info.analyses || []).find((a) => a.name === 'sweep');
    if (ex) withSweep.push([info, ex.examples[0]]);
  }
  check(withSweep.length > 0, 'some module declares an example sweep');
  if (withSweep.length) {
    const [info, example] = withSweep[0];
    await view(`#/module/${info.name}`);
    const axes = example.sets.slice(0, 2).map((s) => [s.split('=')[0], s.split('=')[1].match(/-?\d+(\.\d*)?(e-?\d+)?/g).slice(0, 2).join(',')]);
    for (const [i, [name, values]] of axes.entries()) {
      if (i > 0) await page.click('.add-axis');
      await page.locator('.axis-parameter').nth(i).fill(name);
      await page.locator('.axis-values').nth(i).fill(values);
    }
    const names = axes;
    await page.click('#start-sweep');
    await page.waitForFunction(() => window.location.hash.startsWith('#/sweep/'));
    await page.waitForSelector('.view[data-ready="true"]', { timeout: 90000 });
    const status = await page.textContent('#sweep-status');
    const cases = 2 ** names.length;
    check(status === 'done', `${info.name}: the sweep from the page completes`, status);
    await page.waitForSelector('#sweep-map[data-drawn] .main-svg', { timeout: 90000 });
    check((await page.locator('#sweep-map .contour, #sweep-map .heatmaplayer, #sweep-map .scatterlayer .trace, #sweep-map canvas').count()) > 0,
      `${info.name}: the sweep's map is drawn`);
    const count = await page.textContent('#sweep-table .count');
    check(count === `${cases} of ${cases} cases`, `${info.name}: the sweep's table holds every case`, count);
    await page.screenshot({ path: path.join(shots, 'sweep.png'), fullPage: true });
    // A case of the table opens as a run of its own.
    await page.click('#sweep-table tbody tr[data-row="0"]');
    await page.waitForFunction(() => window.location.hash.startsWith('#/run/'), null, { timeout: 90000 }).catch(() => {});
    const opened = await page.evaluate(() => window.location.hash);
    check(opened.startsWith('#/run/'), `${info.name}: a case of the sweep opens as a run`, opened);
  }

  // A long sweep stopped from its page part way, then resumed.
  if (withSweep.length) {
    const [info, example] = withSweep[0];
    await view(`#/module/${info.name}`);
    const names = example.sets.slice(0, 2).map((s) => s.split('=')[0]);
    for (const [i, name] of names.entries()) {
      const v = Number(info.modes[0].sheet.parameters.find((q) => q.name === name || q.cell === name).example);
      if (i > 0) await page.click('.add-axis');
      await page.locator('.axis-parameter').nth(i).fill(name);
      await page.locator('.axis-values').nth(i).fill(`lin(${v * 0.5},${v * 1.5},${i ? 40 : 100})`);
    }
    await page.click('#start-sweep');
    await page.waitForFunction(() => window.location.hash.startsWith('#/sweep/'));
    // Stopped once it runs and has recorded some cases, live.
    await page.waitForFunction(() => document.getElementById('sweep-status')?.textContent === 'running'
      && Number(document.getElementById('sweep-counts')?.textContent.split(' ')[0]) > 0, null, { timeout: 90000 });
    await page.click('#sweep-stop');
    await page.waitForFunction(() => document.getElementById('sweep-status')?.textContent === 'stopped', null, { timeout: 90000 }).catch(() => {});
    const stopped = await page.textContent('#sweep-status');
    const counts = await page.textContent('#sweep-counts');
    const done = Number(counts.split(' ')[0]);
    check(stopped === 'stopped' && done > 0 && done < 4000, `${info.name}: a sweep shows its progress and stops from its page part way`, `${stopped}, ${counts}`);
    await page.click('#sweep-resume');
    await page.waitForFunction(() => ['running', 'preparing', 'done'].includes(document.getElementById('sweep-status')?.textContent), null, { timeout: 90000 }).catch(() => {});
    const resumed = await page.textContent('#sweep-status');
    check(['running', 'preparing', 'done'].includes(resumed), `${info.name}: the stopped sweep resumes`, resumed);
    if (resumed !== 'done') await page.click('#sweep-stop').catch(() => {});
  }

  // A sweep over a parameter the sheet lacks: failed, saying why, with nothing to resume.
  if (withSweep.length) {
    const [info] = withSweep[0];
    await view(`#/module/${info.name}`);
    await page.locator('.axis-parameter').nth(0).fill('nosuchparameter');
    await page.locator('.axis-values').nth(0).fill('1,2');
    await page.click('#start-sweep');
    await page.waitForFunction(() => window.location.hash.startsWith('#/sweep/'));
    await page.waitForFunction(() => document.getElementById('sweep-status')?.textContent === 'failed', null, { timeout: 90000 }).catch(() => {});
    const reason = await page.textContent('#sweep-message').catch(() => '');
    check(reason.includes('nosuchparameter'), `${info.name}: a sweep refused before its first case shows why`, reason);
    check(await page.isDisabled('#sweep-resume'), `${info.name}: a sweep refused before its first case offers no Resume`);
  }

  // More than 10^4 cases: the page asks first; declined, nothing starts; accepted, the sweep runs.
  if (withSweep.length) {
    const [info, example] = withSweep[0];
    const name = example.sets[0].split('=')[0];
    const v = Number(info.modes[0].sheet.parameters.find((q) => q.name === name || q.cell === name).example);
    const before = (await api('/api/sweeps')).length;
    await view(`#/module/${info.name}`);
    await page.locator('.axis-parameter').nth(0).fill(name);
    await page.locator('.axis-values').nth(0).fill(`lin(${v * 0.5},${v * 1.5},20001)`);
    let asked = '';
    page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
    await page.click('#start-sweep');
    await page.waitForFunction(() => document.querySelector('.view .error'), null, { timeout: 90000 }).catch(() => {});
    check(asked.includes('20001') && (await api('/api/sweeps')).length === before,
      `${info.name}: a sweep of 20001 cases is asked about first, and not started when declined`, asked);
    page.once('dialog', (d) => d.accept());
    await page.click('#start-sweep');
    await page.waitForFunction(() => window.location.hash.startsWith('#/sweep/'), null, { timeout: 90000 }).catch(() => {});
    const started = await page.evaluate(() => window.location.hash);
    check(started.startsWith('#/sweep/'), `${info.name}: a sweep of 20001 cases starts once it is confirmed`, started);
    if (started.startsWith('#/sweep/')) {
      await page.waitForFunction(() => document.getElementById('sweep-status')?.textContent === 'running', null, { timeout: 90000 }).catch(() => {});
      await page.click('#sweep-stop').catch(() => {});
      await page.waitForFunction(() => document.getElementById('sweep-status')?.textContent === 'stopped', null, { timeout: 90000 }).catch(() => {});
    }
  }

  await view('#/history');
  check((await page.locator('#history-runs tbody tr').count()) > 0 && (await page.locator('#history-sweeps tbody tr').count()) > 0,
    'the history lists the runs and the sweep');
  const sweepStarts = await page.$$eval('#history-sweeps tbody tr', (rows) => rows.map((r) => r.cells[4].textContent));
  check(sweepStarts.every((t) => /^\d{4}-\d\d-\d\dT/.test(t)), 'the history shows when each sweep started', sweepStarts.join(', '));
  await page.screenshot({ path: path.join(shots, 'history.png'), fullPage: true });
} catch (e) {
  check(false, 'the browser test ran to its end', e.stack || e.message);
} finally {
  await browser.close();
  await server.stop();
  rmSync(scratch, { recursive: true, force: true });
}
console.log(`web_browser: ${((Date.now() - started) / 1000).toFixed(1)} s, screenshots in ${shots}`);
console.log(`${passed} passed, ${failures.length} failed`);
process.exit(failures.length ? 1 : 0);
