// The screen's text as a person reads it aloud: blank rows left out, the
// prompt's arrows left out and a run of one sign (a frame's line) said once,
// the scale under the bar as its numbers, and the score at the bar's end as
// a score.
const Rows = 25;

const ScaleRow = /^0\^+1o\^+2o\^+3o\^+4o\^+50$/;
const Scale = 'Scala: 0 10 20 30 40 50';
const Arrows = /^>{2,}\s*/;
// The bar's blocks and shades, and the score printed over its end.
const Bar = /^[\u2580-\u259f]*\s*(\d+)?\s*$/u;
const Score = 'Punteggio:';

function spoken(line) {
  if (ScaleRow.test(line)) return Scale;
  const bar = Bar.exec(line);
  if (bar !== null) return bar[1] === undefined ? '' : `${Score} ${bar[1]}`;
  return line.replace(Arrows, '').replace(/(\p{S})\1{2,}/gu, '$1');
}

// `textOf(row)`: row 1 to 25 as Unicode text.
export function screenLines(textOf) {
  const lines = [];
  for (let row = 1; row <= Rows; ++row) {
    const text = spoken(textOf(row).trim());
    if (text !== '') lines.push(text);
  }
  return lines;
}
