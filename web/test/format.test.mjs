// The key figures' text on the page against C's "%.6g" (Python's % formats a
// double as glibc's printf does: from its exact value, ties to even).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { formatG, figureText } from '../js/format.js';

// Values where a naive formatter goes wrong: exact ties (JavaScript rounds
// them up), the switch between fixed and exponent notation, carries into a
// new digit, subnormals, the extremes, signed zero.
const edges = [0, -0, 1, -1, 0.5, 1234565, 1234575, 123456.5, 999999.5, 9.999995, 99999.95, 0.0001, 0.00001, 0.000099999995,
  100000, 999999, 1000000, 1e21, 1e-300, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, -5e-05, 0.020001,
  2480.10511399459, 12345.65, 0.1 + 0.2, 1 / 3, -2 / 3, 2 ** 53, 2 ** 53 + 2];

function draws(n) {
  // A fixed linear congruential sequence: the same doubles at every run,
  // spread over many decades and signs.
  const out = [];
  let s = 12345;
  for (let i = 0; i < n; i++) {
    s = (s * 1103515245 + 12345) % 2147483648;
    const m = s / 2147483648;
    s = (s * 1103515245 + 12345) % 2147483648;
    const e = (s % 80) - 40;
    out.push((i % 2 ? -1 : 1) * m * 10 ** e);
  }
  return out;
}

function printed(values) {
  const script = 'import sys\nfor line in sys.stdin: print("%.6g" % float(line))';
  return execFileSync('python3', ['-c', script], { input: values.map((v) => (Object.is(v, -0) ? '-0.0' : v.toPrecision(17))).join('\n') + '\n', encoding: 'utf8' })
    .trim().split('\n');
}

test('%.6g as the C library prints it', () => {
  const values = edges.concat(draws(2000));
  const want = printed(values);
  values.forEach((v, i) => assert.equal(formatG(v), want[i], `value ${v.toPrecision(17)}`));
});

test('values JSON cannot carry', () => {
  const cases = [[null, 'nan'], ['nan', 'nan'], ['inf', 'inf'], ['-inf', '-inf'], [NaN, 'nan'], [Infinity, 'inf'], [2.5, '2.5']];
  for (const [value, text] of cases) assert.equal(figureText(value), text, String(value));
});
