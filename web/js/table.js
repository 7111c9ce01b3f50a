// The table of a sweep: every case a row, sortable by any column,
// filterable per column, and fluid with 10^4 rows and more because only the
// rows in view are in the document.
import { h, fill } from './dom.js';
import { formatG } from './format.js';

const ROW_HEIGHT = 24;

// A filter as typed under a column header: "<0.01", ">=5", "0.1..0.5", "=3"
// for numbers, any other text matches where the cell's text contains it.
export function filterOf(text) {
  const t = text.trim();
  if (!t) return null;
  let m = /^(<=|>=|<|>|=)\s*(\S+)$/.exec(t);
  if (m && !Number.isNaN(Number(m[2]))) {
    const v = Number(m[2]);
    const op = m[1];
    return (x) => typeof x === 'number' && (op === '<' ? x < v : op === '>' ? x > v : op === '<=' ? x <= v : op === '>=' ? x >= v : x === v);
  }
  m = /^(\S+)\s*\.\.\s*(\S+)$/.exec(t);
  if (m && !Number.isNaN(Number(m[1])) && !Number.isNaN(Number(m[2]))) {
    const a = Number(m[1]);
    const b = Number(m[2]);
    return (x) => typeof x === 'number' && x >= a && x <= b;
  }
  const needle = t.toLowerCase();
  return (x) => cellText(x).toLowerCase().includes(needle);
}

export function cellText(v) {
  if (v === null || v === undefined) return '';
  return typeof v === 'number' ? formatG(v, 6) : String(v);
}

// Orders rows by a column: numbers before text before empty cells, so that
// the cases without a value gather at the end whichever way one sorts.
function compare(a, b) {
  const ra = a === null || a === undefined || (typeof a === 'number' && Number.isNaN(a)) ? 2 : typeof a === 'number' ? 0 : 1;
  const rb = b === null || b === undefined || (typeof b === 'number' && Number.isNaN(b)) ? 2 : typeof b === 'number' ? 0 : 1;
  if (ra !== rb) return ra - rb;
  if (ra === 0) return a - b;
  if (ra === 1) return String(a).localeCompare(String(b));
  return 0;
}

export class SweepTable {
  // columns: [{name, unit, values}]; onOpen(rowIndex) when a row is clicked.
  constructor(columns, { onOpen, height = 420 } = {}) {
    this.columns = columns;
    this.rows = columns.length ? columns[0].values.length : 0;
    this.filters = columns.map(() => null);
    this.sort = { column: -1, descending: false };
    this.onOpen = onOpen;
    this.order = Uint32Array.from({ length: this.rows }, (_, i) => i);
    this.body = h('tbody');
    this.count = h('span', { class: 'count' });
    this.scroller = h('div', { class: 'table-scroller', style: `height:${height}px` },
      h('table', { class: 'sweep-table' }, this.head(), this.body));
    this.scroller.addEventListener('scroll', () => this.draw());
    this.el = h('div', { class: 'sweep-table-box', id: 'sweep-table' }, this.count, this.scroller);
    this.drawn = '';
  }

  head() {
    const names = h('tr', {}, this.columns.map((c, i) => h('th', {
      dataset: { column: c.name }, title: 'sort', class: 'sortable',
      onclick: (e) => this.sortBy(i, e.currentTarget) }, c.name, c.unit && c.unit !== '-' ? h('small', {}, ` [${c.unit}]`) : '')));
    const filters = h('tr', { class: 'filters' }, this.columns.map((c, i) => h('th', {},
      h('input', { type: 'text', size: 6, placeholder: 'filter', 'aria-label': `filter ${c.name}`,
        oninput: (e) => { this.filters[i] = filterOf(e.target.value); this.refilter(); } }))));
    return h('thead', {}, names, filters);
  }

  sortBy(i, th) {
    this.sort = { column: i, descending: this.sort.column === i ? !this.sort.descending : false };
    for (const el of th.parentNode.children) el.removeAttribute('aria-sort');
    th.setAttribute('aria-sort', this.sort.descending ? 'descending' : 'ascending');
    this.refilter();
  }

  refilter() {
    const keep = [];
    const active = this.filters.map((f, i) => [f, this.columns[i].values]).filter(([f]) => f);
    for (let r = 0; r < this.rows; r++) {
      if (active.every(([f, values]) => f(values[r]))) keep.push(r);
    }
    if (this.sort.column >= 0) {
      const values = this.columns[this.sort.column].values;
      const sign = this.sort.descending ? -1 : 1;
      keep.sort((a, b) => {
        const c = compare(values[a], values[b]);
        // Empty cells stay at the end in both directions.
        const empty = (v) => v === null || v === undefined || (typeof v === 'number' && Number.isNaN(v));
        if (empty(values[a]) !== empty(values[b])) return c;
        return sign * c || a - b;
      });
    }
    this.order = Uint32Array.from(keep);
    this.drawn = '';
    this.scroller.scrollTop = 0;
    this.draw();
  }

  // Draws the rows in view, with a spacer above and below them standing for the rest.
  draw() {
    const n = this.order.length;
    const view = this.scroller.clientHeight || 420;
    const first = Math.max(0, Math.floor(this.scroller.scrollTop / ROW_HEIGHT) - 5);
    const last = Math.min(n, first + Math.ceil(view / ROW_HEIGHT) + 10);
    const key = `${first}:${last}:${n}`;
    if (key === this.drawn) return;
    this.drawn = key;
    const rows = [h('tr', { class: 'spacer', style: `height:${first * ROW_HEIGHT}px` })];
    for (let k = first; k < last; k++) {
      const r = this.order[k];
      rows.push(h('tr', { dataset: { row: String(r) }, onclick: () => this.onOpen && this.onOpen(r) },
        this.columns.map((c) => {
          const v = c.values[r];
          return h('td', { class: typeof v === 'number' ? 'num' : v === 'ok' ? 'ok' : v === 'refused' || v === 'failed' ? 'bad' : '' }, cellText(v));
        })));
    }
    rows.push(h('tr', { class: 'spacer', style: `height:${(n - last) * ROW_HEIGHT}px` }));
    fill(this.body, rows);
    this.count.textContent = `${n} of ${this.rows} cases`;
  }
}
