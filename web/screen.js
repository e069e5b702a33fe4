// The PC's text screen on a canvas: 25 x 80 cells of code page 437 glyphs
// (GNU Unifont's 8 x 16 bitmaps) in the PC's sixteen colours, with its
// cursor and blinking text. The program hands over the cells that changed;
// only those are drawn again.
import { Bitmaps, Characters } from './glyphs.js';

export const Columns = 80;
export const Rows = 25;
export const CellWidth = 8;
export const CellHeight = 16;
export const ScreenWidth = Columns * CellWidth;
export const ScreenHeight = Rows * CellHeight;

// The PC's sixteen text colours, as the canvas's pixels hold them (RGBA,
// little-endian: 0xAABBGGRR).
const Palette = [
  0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
  0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
].map((rgb) => (0xff000000 | ((rgb & 0xff) << 16) | (rgb & 0xff00) | (rgb >> 16)) >>> 0);

const ForegroundBits = 0x0f;
const BackgroundBits = 0x70;
const BackgroundShift = 4;
const BlinkBit = 0x80;
const Blank = 0x20;
const DefaultAttribute = 7;

// The PC's cursor in a 16-line cell: lines 13 and 14, under the glyph.
const CursorTop = 13;
const CursorBottom = 14;
// Its blink: a change every 16 frames of the 70 Hz screen, for as long as a
// field is open; blinking text changes at half that pace.
const CursorHalfPeriodMs = 229;
const TextBlinkHalfPeriodMs = 457;

// Past this many rows changed, one piece costs the canvas less than a piece a row.
const ManyRows = 4;

const GlyphRows = Uint8Array.from(atob(Bitmaps), (c) => c.charCodeAt(0));
const CharacterOf = Array.from(Characters);

export class Screen {
  constructor(canvas) {
    this.canvas = canvas;
    // Low latency: a frame that changed a few cells goes to the screen
    // without a pass through the page's own compositing, which in Chromium
    // cost more than the drawing itself (about 1.5 ms of CPU a frame over
    // its processes: a third of the bar's cost). Browsers that do not know
    // the hint draw as before.
    // Unaccelerated (what willReadFrequently asks for), the canvas is drawn
    // into the page's own layer: WebKit, which composites every layer of the
    // whole window at each frame, so has one layer less to composite (a
    // cursor's blink and the bar cost it about 40 % less).
    this.context = canvas.getContext('2d', { alpha: false, desynchronized: true, willReadFrequently: true });
    // The screen at the font's own size, as the PC holds it; the canvas
    // shows it scaled, each font pixel a whole block of device pixels.
    this.source = document.createElement('canvas');
    this.source.width = ScreenWidth;
    this.source.height = ScreenHeight;
    this.sourceContext = this.source.getContext('2d', { alpha: false });
    this.pixels = this.sourceContext.createImageData(ScreenWidth, ScreenHeight);
    this.words = new Uint32Array(this.pixels.data.buffer);
    this.glyphs = new Uint8Array(Rows * Columns).fill(Blank);
    this.attributes = new Uint8Array(Rows * Columns).fill(DefaultAttribute);
    this.blinking = 0; // cells with the blink bit
    this.textLit = true;
    this.cursor = { row: 1, column: 1, shown: false, colour: DefaultAttribute };
    this.cursorLit = true;
    this.cursorTimer = 0;
    this.textTimer = 0;
    // Whether anyone may be looking: the page shown, its window focused.
    this.watched = true;
    // Device pixels per font pixel, and the cells' edges on the canvas.
    this.columnEdges = [];
    this.rowEdges = [];
    this.dirty = new Map(); // row index -> [first, last] column index
    this.onCursor = null; // (shown) => {}: the field opened or closed
    this.blank();
  }

  // --- from the program (bridge.cpp): four bytes a cell ---
  draw(cells, row, column, shown, colour) {
    for (let at = 0; at < cells.length; at += 4) {
      const index = cells[at] | (cells[at + 1] << 8);
      this.blinking += ((cells[at + 3] & BlinkBit) !== 0) - ((this.attributes[index] & BlinkBit) !== 0);
      this.glyphs[index] = cells[at + 2];
      this.attributes[index] = cells[at + 3];
      this.paint(index);
    }
    this.moveCursor({ row, column, shown: shown !== 0 && shown !== false, colour });
    this.followBlink();
    this.flush();
  }

  // --- the handle (window.cupidometron.screen) ---
  // Row 1 to 25: its 80 characters as Unicode.
  text(row) {
    const start = (row - 1) * Columns;
    let line = '';
    for (let i = start; i < start + Columns; ++i) line += CharacterOf[this.glyphs[i]];
    return line;
  }

  cell(row, column) {
    const index = (row - 1) * Columns + column - 1;
    const attribute = this.attributes[index];
    return {
      glyph: CharacterOf[this.glyphs[index]],
      foreground: attribute & ForegroundBits,
      background: (attribute & BackgroundBits) >> BackgroundShift,
      blink: (attribute & BlinkBit) !== 0,
    };
  }

  // A new start: the PC's blank screen again.
  clear() {
    this.glyphs.fill(Blank);
    this.attributes.fill(DefaultAttribute);
    this.blinking = 0;
    this.moveCursor({ row: 1, column: 1, shown: false, colour: DefaultAttribute });
    this.followBlink();
    this.blank();
  }

  // Blanks in the default colour are black pixels, nothing to paint cell by cell.
  blank() {
    this.words.fill(Palette[(DefaultAttribute & BackgroundBits) >> BackgroundShift]);
    this.putAll();
  }

  // The canvas `width` x `height` device pixels, the screen drawn on it at
  // `scaleX` x `scaleY` device pixels per font pixel.
  resize(width, height, scaleX, scaleY) {
    const edges = (count, size, scale) =>
      Array.from({ length: count + 1 }, (_, i) => Math.round(i * size * scale));
    this.columnEdges = edges(Columns, CellWidth, scaleX);
    this.rowEdges = edges(Rows, CellHeight, scaleY);
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    this.context.imageSmoothingEnabled = false;
    this.show(0, 0, Columns - 1, Rows - 1);
  }

  // The screen at the font's own size, for a picture of it.
  picture() {
    return this.source;
  }

  // --- drawing ---
  // One cell into the font-size pixels, as it shows now.
  paint(index) {
    const attribute = this.attributes[index];
    const background = Palette[(attribute & BackgroundBits) >> BackgroundShift];
    const hidden = (attribute & BlinkBit) !== 0 && !this.textLit;
    const foreground = hidden ? background : Palette[attribute & ForegroundBits];
    const glyph = this.glyphs[index] * CellHeight;
    const row = Math.floor(index / Columns);
    const column = index % Columns;
    const { cursor } = this;
    const cursorHere = cursor.shown && this.cursorLit &&
      cursor.row - 1 === row && cursor.column - 1 === column;
    let at = row * CellHeight * ScreenWidth + column * CellWidth;
    for (let line = 0; line < CellHeight; ++line, at += ScreenWidth) {
      if (cursorHere && line >= CursorTop && line <= CursorBottom) {
        this.words.fill(Palette[cursor.colour & ForegroundBits], at, at + CellWidth);
        continue;
      }
      const bits = GlyphRows[glyph + line];
      if (bits === 0) {
        this.words.fill(background, at, at + CellWidth);
        continue;
      }
      for (let x = 0; x < CellWidth; ++x) this.words[at + x] = (bits & (0x80 >> x)) ? foreground : background;
    }
    const span = this.dirty.get(row);
    if (span === undefined) this.dirty.set(row, [column, column]);
    else this.dirty.set(row, [Math.min(span[0], column), Math.max(span[1], column)]);
  }

  // What was painted, onto the canvas: one piece a row, or, for a frame
  // that changed much of the screen, the screen in one piece.
  flush() {
    if (this.dirty.size > ManyRows) {
      this.putAll();
      return;
    }
    for (const [row, [first, last]] of this.dirty) {
      this.sourceContext.putImageData(this.pixels, 0, 0, first * CellWidth, row * CellHeight,
        (last - first + 1) * CellWidth, CellHeight);
      this.show(first, row, last, row);
    }
    this.dirty.clear();
  }

  putAll() {
    this.dirty.clear();
    this.sourceContext.putImageData(this.pixels, 0, 0);
    this.show(0, 0, Columns - 1, Rows - 1);
  }

  // Cells first..last of rows top..bottom (from 0), scaled onto whole
  // device pixels: each cell's edges rounded, so none smears into the next.
  show(first, top, last, bottom) {
    if (this.columnEdges.length === 0) return;
    const x = this.columnEdges[first];
    const y = this.rowEdges[top];
    this.context.drawImage(this.source, first * CellWidth, top * CellHeight,
      (last - first + 1) * CellWidth, (bottom - top + 1) * CellHeight,
      x, y, this.columnEdges[last + 1] - x, this.rowEdges[bottom + 1] - y);
  }

  moveCursor(next) {
    const before = this.cursor;
    if (before.row === next.row && before.column === next.column && before.shown === next.shown &&
      before.colour === next.colour) return;
    this.cursor = next;
    // Lit as it moves or opens, as the PC's shows where typing goes.
    this.restartCursorBlink();
    if (before.shown) this.paint(this.indexOf(before));
    if (next.shown) this.paint(this.indexOf(next));
    if (before.shown !== next.shown && this.onCursor !== null) this.onCursor(next.shown);
  }

  indexOf(cursor) {
    return (cursor.row - 1) * Columns + cursor.column - 1;
  }

  // A typed key: the cursor shows at once, and blinks again from there.
  relight() {
    if (!this.cursor.shown) return;
    const wasLit = this.cursorLit;
    this.restartCursorBlink();
    this.followBlink();
    if (wasLit) return;
    this.paint(this.indexOf(this.cursor));
    this.flush();
  }

  restartCursorBlink() {
    clearInterval(this.cursorTimer);
    this.cursorTimer = 0;
    this.cursorLit = true;
  }

  flipCursor() {
    this.cursorLit = !this.cursorLit;
    this.paint(this.indexOf(this.cursor));
    this.flush();
  }

  // The page shown and its window focused, or not. Unwatched, nothing
  // blinks: the cursor and blinking text stand lit, as a terminal's cursor
  // stands in a window in the background, and the page costs nothing.
  watch(watched) {
    if (watched === this.watched) return;
    this.watched = watched;
    this.followBlink();
    this.flush();
  }

  // A timer runs only while something blinks where it may be seen.
  followBlink() {
    const cursorBlinks = this.cursor.shown && this.watched;
    if (cursorBlinks && this.cursorTimer === 0) {
      this.cursorTimer = setInterval(() => this.flipCursor(), CursorHalfPeriodMs);
    }
    if (!cursorBlinks && this.cursorTimer !== 0) {
      this.restartCursorBlink();
      if (this.cursor.shown) this.paint(this.indexOf(this.cursor));
    }
    const textBlinks = this.blinking > 0 && this.watched;
    if (textBlinks && this.textTimer === 0) {
      this.textTimer = setInterval(() => this.flipBlinkingText(), TextBlinkHalfPeriodMs);
    }
    if (!textBlinks && this.textTimer !== 0) {
      clearInterval(this.textTimer);
      this.textTimer = 0;
      if (!this.textLit) this.flipBlinkingText();
    }
  }

  flipBlinkingText() {
    this.textLit = !this.textLit;
    for (let i = 0; i < Rows * Columns; ++i) {
      if ((this.attributes[i] & BlinkBit) !== 0) this.paint(i);
    }
    this.flush();
  }

  // The end: nothing blinks on a program that is gone.
  stop() {
    clearInterval(this.cursorTimer);
    clearInterval(this.textTimer);
    this.cursorTimer = 0;
    this.textTimer = 0;
    if (!this.textLit) this.flipBlinkingText();
  }
}
