// The cases a sweep's map marks (an unstable loop: largest_pole 1 or more)
// on the grid of two axes, the other axes held.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { markedCells } from '../js/sweep.js';

const column = (name, values) => ({ name, unit: '-', values });

test('the unstable cases of a map, and none without the figure', () => {
  const columns = [
    column('case', [1, 2, 3, 4, 5, 6]),
    column('Kp', [100, 100, 1000, 1000, 1e6, 1e6]),
    column('Kv', [0.4, -0.4, 0.4, -0.4, 0.4, -0.4]),
    column('status', ['ok', 'ok', 'ok', 'ok', 'ok', 'failed']),
    column('largest_pole', [0.97, 1.11, 0.99, 1, 16.8, null]),
  ];
  const mark = { figure: 'largest_pole', atLeast: 1, label: 'unstable' };
  assert.deepEqual(markedCells(columns, 'Kp', 'Kv', mark), { x: [100, 1000, 1e6], y: [-0.4, -0.4, 0.4] });
  assert.deepEqual(markedCells(columns.slice(0, 4), 'Kp', 'Kv', mark), { x: [], y: [] });
});
