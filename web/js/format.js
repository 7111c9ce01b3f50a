// Numbers as the host prints them: key figures with C's "%.6g", so that the
// page shows exactly the digits `quenzary run` shows.

// The decimal digits and exponent of |value| rounded to `precision`
// significant digits, ties to even as the C library rounds (JavaScript's own
// toPrecision rounds ties away from zero).
function roundDigits(value, precision) {
  const [mantissa, exp] = Math.abs(value).toPrecision(100).split('e');
  let digits = mantissa.replace('.', '').split('').map(Number);
  let exponent = Number(exp || 0);
  if (!exp) {
    // toPrecision writes numbers below 1e21 without an exponent: find it.
    const text = Math.abs(value).toPrecision(100);
    const point = text.indexOf('.');
    const first = text.search(/[1-9]/);
    exponent = first < point ? point - first - 1 : point - first;
    digits = text.replace('.', '').replace(/^0+/, '').split('').map(Number);
  }
  const kept = digits.slice(0, precision);
  const rest = digits.slice(precision);
  const tie = rest[0] === 5 && rest.slice(1).every((d) => d === 0);
  const up = rest[0] > 5 || (rest[0] === 5 && !tie) || (tie && kept[precision - 1] % 2 === 1);
  if (up) {
    let i = precision - 1;
    while (i >= 0 && kept[i] === 9) kept[i--] = 0;
    if (i < 0) {
      kept.unshift(1);
      kept.pop();
      exponent += 1;
    } else {
      kept[i] += 1;
    }
  }
  return { digits: kept, exponent };
}

// C's printf("%.*g", precision, value).
export function formatG(value, precision = 6) {
  if (Number.isNaN(value)) return 'nan';
  if (value === Infinity) return 'inf';
  if (value === -Infinity) return '-inf';
  const sign = value < 0 || Object.is(value, -0) ? '-' : '';
  if (value === 0) return sign + '0';
  const { digits, exponent } = roundDigits(value, precision);
  const strip = (s) => (s.includes('.') ? s.replace(/0+$/, '').replace(/\.$/, '') : s);
  if (exponent < -4 || exponent >= precision) {
    const mantissa = strip(digits[0] + '.' + digits.slice(1).join(''));
    const e = Math.abs(exponent);
    return `${sign}${mantissa}e${exponent < 0 ? '-' : '+'}${e < 10 ? '0' + e : e}`;
  }
  let text;
  if (exponent >= 0) {
    text = digits.slice(0, exponent + 1).join('') + '.' + digits.slice(exponent + 1).join('');
  } else {
    text = '0.' + '0'.repeat(-exponent - 1) + digits.join('');
  }
  return sign + strip(text);
}

// A key figure's value as it comes in JSON: a number, or null / a word for
// the values JSON cannot carry.
export function figureValue(value) {
  if (value === null || value === undefined) return NaN;
  if (typeof value === 'string') {
    const t = value.trim().toLowerCase();
    if (t === 'inf' || t === '+inf' || t === 'infinity') return Infinity;
    if (t === '-inf' || t === '-infinity') return -Infinity;
    return t === '' ? NaN : Number(t);
  }
  return value;
}

export function figureText(value) {
  return formatG(figureValue(value), 6);
}

// A unit as the host prints it beside a figure: "-" (a pure number) prints as nothing.
export function unitText(unit) {
  return !unit || unit === '-' ? '' : unit;
}
