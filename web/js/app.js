// The page's router: what follows '#' in the address names what is shown
// (#/, #/module/NAME, #/run/ID, #/sweep/ID, #/history). Everything shown
// comes from the server's API; the page names no module.
import { api, seg, takeTokenFromAddress, token } from './api.js';
import { h, fill, errorLine } from './dom.js';
import { showModule } from './module.js';
import { showRun } from './run.js';
import { showSweep } from './sweep.js';

const main = document.getElementById('main');
let generation = 0;

async function showModules(target) {
  const modules = await api('/api/modules');
  fill(target, h('h2', {}, 'Modules'), h('ul', { class: 'modules', id: 'modules' }, modules.map((m) => h('li', { dataset: { module: m.name } },
    h('a', { href: `#/module/${seg(m.name)}` }, m.name), ' ', h('span', {}, m.description || ''),
    (m.modes || []).length > 1 ? h('ul', { class: 'modes' }, m.modes.map((mode, i) => h('li', {},
      h('a', { href: `#/module/${seg(m.name)}?mode=${seg(mode.mode ?? mode.name ?? i)}` }, `mode ${mode.name ?? mode.mode ?? i}`), ' ',
      mode.description || ''))) : null))));
}

async function showHistory(target) {
  const [runs, sweeps] = await Promise.all([api('/api/runs'), api('/api/sweeps')]);
  const when = (x) => x.started || '';
  fill(target, h('h2', {}, 'History'),
    h('h3', {}, 'Runs'),
    runs.length ? h('table', { class: 'history', id: 'history-runs' },
      h('thead', {}, h('tr', {}, ['run', 'module', 'mode', 'status', 'started'].map((t) => h('th', {}, t)))),
      h('tbody', {}, [...runs].sort((a, b) => String(when(b)).localeCompare(String(when(a)))).map((r) => h('tr', {},
        h('td', {}, h('a', { href: `#/run/${seg(r.id)}` }, r.id)), h('td', {}, r.module), h('td', {}, r.mode ?? ''),
        h('td', { class: `status ${r.status}` }, r.status), h('td', {}, when(r)))))) : h('p', { class: 'hint' }, 'no runs yet'),
    h('h3', {}, 'Sweeps'),
    sweeps.length ? h('table', { class: 'history', id: 'history-sweeps' },
      h('thead', {}, h('tr', {}, ['sweep', 'module', 'status', 'cases', 'started'].map((t) => h('th', {}, t)))),
      h('tbody', {}, [...sweeps].sort((a, b) => String(when(b)).localeCompare(String(when(a)))).map((s) => h('tr', {},
        // A directory whose id another sweep has: shown by its directory, and why it cannot open.
        h('td', {}, s.id ? h('a', { href: `#/sweep/${seg(s.id)}` }, s.id) : h('span', { title: s.message || '' }, s.dir)), h('td', {}, s.module ?? ''),
        h('td', { class: `status ${s.status}` }, s.status ?? ''), h('td', {}, s.total !== undefined ? `${s.done ?? 0} / ${s.total}` : ''),
        h('td', {}, when(s)))))) : h('p', { class: 'hint' }, 'no sweeps yet'));
}

async function route() {
  const mine = ++generation;
  const isCurrent = () => mine === generation;
  const [path, queryText] = (window.location.hash.replace(/^#/, '') || '/').split('?');
  const parts = path.split('/').filter(Boolean).map(decodeURIComponent);
  const query = new URLSearchParams(queryText || '');
  for (const a of document.querySelectorAll('header nav a')) a.classList.toggle('current', a.getAttribute('href') === `#/${parts[0] || ''}`);
  const target = h('div', { class: 'view', dataset: { view: parts[0] || 'modules' } });
  fill(main, target);
  try {
    if (!token()) {
      fill(target, errorLine('No token: open the address that `quenzary serve` printed (it ends in ?token=...).'));
      return;
    }
    if (parts[0] === 'module' && parts[1]) await showModule(target, parts[1], query);
    else if (parts[0] === 'run' && parts[1]) await showRun(target, parts[1], isCurrent);
    else if (parts[0] === 'sweep' && parts[1]) await showSweep(target, parts[1], isCurrent);
    else if (parts[0] === 'history') await showHistory(target);
    else await showModules(target);
    if (isCurrent()) target.dataset.ready = 'true';
  } catch (e) {
    if (isCurrent()) target.append(errorLine(e.message));
  }
}

takeTokenFromAddress();
window.addEventListener('hashchange', route);
route();
