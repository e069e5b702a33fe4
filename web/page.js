// The page around the program: the terminal (xterm.js), the keys, the
// scaling, the touch keys and the end. The program itself is
// cupidometron.js/.wasm; this script is its host's page side.
import { Terminal } from './xterm/xterm.js';
import { setUpSharing } from './share.js';
import { startFailed } from './serving.js';
import { keepOffline } from './offline.js';

const Columns = 80;
const Rows = 25;
const CellWidth = 8; // Unifont's cells, in CSS pixels at 16 px
const CellHeight = 16;
const ScreenWidth = Columns * CellWidth;
const ScreenHeight = Rows * CellHeight;
const FontFamily = '"Unifont CP437"';

// The PC's sixteen text colours. The program draws in 24-bit colour with
// these values; the theme holds them too, for the terminal's own defaults.
const Palette = [
  '#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
  '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff',
];
const ThemeNames = [
  'black', 'blue', 'green', 'cyan', 'red', 'magenta', 'yellow', 'white',
  'brightBlack', 'brightBlue', 'brightGreen', 'brightCyan', 'brightRed', 'brightMagenta',
  'brightYellow', 'brightWhite',
];
// xterm.js calls the ANSI colours by their ANSI names, in ANSI order.
const AnsiToPc = [0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15];

// The modifiers of a key handed over as a key, as _cupidometron_key takes
// them.
const Shift = 1;
const Alt = 2;
const Ctrl = 4;

function theme() {
  const colours = { background: Palette[0], foreground: Palette[7], cursor: Palette[7] };
  ThemeNames.forEach((name, ansi) => { colours[name] = Palette[AnsiToPc[ansi]]; });
  return colours;
}

// A key event the page hands over itself: a character as the text it types
// (with Alt, an Esc before it, as a terminal sends it), any other key as
// itself, by its name.
function handKey(host, event) {
  if (Array.from(event.key).length === 1 && !event.ctrlKey) {
    host.typed(event.altKey ? `\x1b${event.key}` : event.key);
    return;
  }
  const modifiers =
    (event.shiftKey ? Shift : 0) | (event.altKey ? Alt : 0) | (event.ctrlKey ? Ctrl : 0);
  host.pressed(event.key, modifiers);
}

// The same test as the style sheet's, which shows the touch keys.
function isTouchDevice() {
  return window.matchMedia('(any-pointer: coarse)').matches;
}

// A phone's text stays readable down to these cells, in CSS pixels.
const MinColumnWidth = 10;
const MinRowHeight = 10;
// A sharp scale is taken when it fills at least this share of the room.
const SharpShare = 0.9;
// A zoomed window's CSS size is rounded: the screen may be this many device
// pixels larger than the room and still fit.
const RoundingSlack = 0.5;

// The largest whole count of `size` that fits in `room` (device pixels).
function wholeFit(room, size) {
  return Math.floor((room + RoundingSlack) / size);
}

// One scale for both axes. Sharp where it fills enough of the room: every
// pixel of the font a square of whole device pixels. Otherwise the largest
// scale whose rows are whole device pixels, so no seam runs between rows.
function uniformScale(width, height, dpr) {
  const fit = Math.min(width / ScreenWidth, height / ScreenHeight);
  const sharp = Math.min(wholeFit(width * dpr, ScreenWidth), wholeFit(height * dpr, ScreenHeight));
  if (sharp >= 1 && sharp / dpr >= SharpShare * fit) return { x: sharp / dpr, y: sharp / dpr };
  const rowPixels = Math.max(1, Math.floor(fit * CellHeight * dpr + RoundingSlack / Rows));
  const scale = rowPixels / (CellHeight * dpr);
  return { x: scale, y: scale };
}

// A phone held sideways: the cells widen to the room (never past square)
// and, where even that leaves rows too low to read (its keyboard is up),
// the rows around the cursor fill the room at a readable height.
function stretchedScale(width, height, dpr) {
  const rowsShown = Math.max(1, Math.min(Rows, Math.floor(height / MinRowHeight)));
  const rowPixels = Math.max(1, wholeFit(height * dpr, rowsShown));
  const rowHeight = rowPixels / dpr;
  const columnWidth = Math.min(width / Columns, rowHeight);
  return { x: columnWidth / CellWidth, y: rowHeight / CellHeight, rowsShown };
}

// The screen keeps its own 640 x 400 pixels and is placed in the frame by
// its transform alone, which moves no layout: the page never shifts as
// the font, the program or a new zoom arrives.
function fitScreen(frame, screen, cursorRow = 0) {
  const room = frame.getBoundingClientRect();
  const dpr = window.devicePixelRatio || 1;
  let scale = uniformScale(room.width, room.height, dpr);
  let rowsShown = Rows;
  const landscape = room.width * ScreenHeight > room.height * ScreenWidth;
  if (isTouchDevice() && landscape && scale.x * CellWidth < MinColumnWidth) {
    ({ rowsShown, ...scale } = stretchedScale(room.width, room.height, dpr));
  }
  // The rows shown hold the cursor, as high on the screen as they can.
  const firstRow = Math.max(0, Math.min(Rows - rowsShown, cursorRow + 1 - rowsShown));
  const rowHeight = CellHeight * scale.y;
  // On whole device pixels of the window, so the sharp scales stay sharp.
  const snap = (offset, origin) => Math.round((origin + offset) * dpr) / dpr - origin;
  const left = snap((room.width - ScreenWidth * scale.x) / 2, room.left);
  const top = snap((room.height - rowsShown * rowHeight) / 2, room.top) - firstRow * rowHeight;
  screen.style.transform = `translate(${left}px, ${top}px) scale(${scale.x}, ${scale.y})`;
}

// A window moved to another display changes its pixels, not its size.
function watchPixelRatio(refit) {
  const query = window.matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
  query.addEventListener('change', () => {
    refit();
    watchPixelRatio(refit);
  }, { once: true });
}

// The program's waits and the page's events meet here: one thread, so the
// page calls the program only while it waits. What is typed and pressed
// before the program first waits is kept, in order, and handed over then.
class Host {
  constructor(terminal) {
    this.terminal = terminal;
    this.resume = null;
    this.waitTimer = 0;
    this.keyTimer = 0;
    this.module = null;
    this.encoder = new TextEncoder();
    this.running = true;
    this.waiting = false; // the program has waited once: it reads its keys
    this.typeAhead = [];
  }

  // --- called by the program (bridge.cpp) ---
  write(bytes) { this.terminal.write(bytes); }

  wait(ms, resume) {
    this.resume = resume;
    if (ms >= 0) this.waitTimer = setTimeout(() => this.wake(), ms);
    if (!this.waiting) {
      this.waiting = true;
      // Once the program has left the call that waits.
      queueMicrotask(() => this.typeAhead.splice(0).forEach((give) => this.handOver(give)));
    }
  }

  wake() {
    if (this.resume === null) return;
    clearTimeout(this.waitTimer);
    const resume = this.resume;
    this.resume = null;
    resume();
  }

  settleKeysAfter(ms) {
    clearTimeout(this.keyTimer);
    this.keyTimer = setTimeout(() => {
      if (this.running) this.module._cupidometron_settle_keys(performance.now());
    }, ms);
  }

  // --- called by the page ---
  // `text` is what one key event (or one paste, or one answer of the
  // terminal's) gave: whole, so a lone Esc in it is the Esc key at once.
  typed(text) {
    this.handOver(() => this.giveBytes(text));
  }

  // A key by its name (KeyboardEvent.key), with its modifiers: handed over
  // as the key, after everything typed before it.
  pressed(name, modifiers) {
    this.handOver(() => {
      const bytes = this.encoder.encode(name);
      this.module.HEAPU8.set(bytes, this.module._cupidometron_input_chunk());
      this.module._cupidometron_key(bytes.length, modifiers);
    });
  }

  handOver(give) {
    if (!this.running) return;
    if (this.waiting) give();
    else this.typeAhead.push(give);
  }

  giveBytes(text) {
    const now = performance.now();
    const bytes = this.encoder.encode(text);
    const chunk = this.module._cupidometron_input_chunk();
    const size = this.module._cupidometron_input_chunk_size();
    for (let start = 0; start < bytes.length; start += size) {
      const part = bytes.subarray(start, start + size);
      this.module.HEAPU8.set(part, chunk);
      this.module._cupidometron_typed(part.length, now, start + size >= bytes.length);
    }
  }

  stop() {
    this.running = false;
    clearTimeout(this.keyTimer);
    clearTimeout(this.waitTimer);
    this.module = null;
    this.typeAhead = [];
  }
}

function openTerminal(element) {
  // The name a screen reader gives the keyboard's input.
  Terminal.strings.promptLabel = 'Tastiera di Cupidometron';
  const terminal = new Terminal({
    cols: Columns,
    rows: Rows,
    fontFamily: FontFamily,
    fontSize: CellHeight,
    lineHeight: 1,
    letterSpacing: 0,
    scrollback: 0,
    theme: theme(),
    cursorStyle: 'underline',
    // The terminal's own blink is an endless animation, a frame each time
    // the screen refreshes; blinkCursor flips it on a timer instead.
    cursorBlink: false,
    cursorInactiveStyle: 'underline',
    drawBoldTextInBrightColors: false,
    minimumContrastRatio: 1,
    // Alt makes the key's own sequence, as in a terminal.
    macOptionIsMeta: true,
  });
  terminal.open(element);
  return terminal;
}

// The keys the early script in index.html holds or claims. F1 and F2 are
// the program's, never the browser's, wherever the focus is. So are F5 and
// Ctrl+R: in a terminal they reach the program, and a player who presses
// one by habit must not lose the test or the verdict on screen to a reload
// (the browser's own button still reloads, and the end offers a new start).
// With the focus on the terminal, xterm.js sends every key itself; anywhere
// else (and for the keys held while the page loaded) the page hands the key
// over itself, and the focus goes back to an open field.
function keepKeys(terminal, hand, fields) {
  window.cupidometronKeys.handTo((event, claimed, typing) => {
    if (event.target === terminal.textarea) {
      if (claimed) event.preventDefault();
      return;
    }
    const onButton = event.target?.closest?.('button') != null;
    if (!claimed && (!typing || onButton)) return;
    event.preventDefault?.();
    hand(event);
    if (fields.fieldOpen) terminal.focus();
  });
}

// The focus follows the fields (the program shows the cursor in one): a
// focused input makes the browser blink its caret, which would keep an idle
// page busy, and on a phone the focus is what opens its keyboard. Between
// two fields the cursor may be hidden for a frame: the focus goes only when
// no field follows at once, so no typed key is lost.
function followFields(terminal) {
  const CursorMode = 25;
  const UnfocusDelayMs = 300;
  let unfocusing = 0;
  const state = { fieldOpen: false, opened: 0 };
  const blink = blinkCursor(terminal.element);
  const follow = (shown) => (params) => {
    if (params.includes(CursorMode)) {
      state.fieldOpen = shown;
      clearTimeout(unfocusing);
      if (shown) {
        state.opened += 1;
        terminal.focus();
        blink.start();
      } else {
        blink.stop();
        unfocusing = setTimeout(() => terminal.textarea?.blur(), UnfocusDelayMs);
      }
    }
    return false; // xterm.js still shows or hides its cursor
  };
  // A key typed wakes the blink.
  state.typed = () => {
    if (state.fieldOpen) blink.start();
  };
  terminal.onData(state.typed);
  terminal.parser.registerCsiHandler({ prefix: '?', final: 'h' }, follow(true));
  terminal.parser.registerCsiHandler({ prefix: '?', final: 'l' }, follow(false));
  return state;
}

// The PC's cursor blinks at a steady pace, a change every 16 frames of its
// 70 Hz screen. A class on the cursor's own cell, flipped by a timer, hides
// it: the browser draws a frame four times a second, not every frame. Each
// of those frames costs, so, as many desktops do, the blink rests (the
// cursor stays lit) a few seconds after the field opened or took a key.
function blinkCursor(element) {
  const HalfPeriodMs = 229;
  const BlinkForMs = 3000;
  const OffClass = 'cursor-off';
  let timer = 0;
  let restAt = 0;
  const lit = () => element.querySelector(`.${OffClass}`)?.classList.remove(OffClass);
  const stop = () => {
    clearInterval(timer);
    timer = 0;
    lit();
  };
  const flip = () => {
    if (performance.now() >= restAt) stop();
    else element.querySelector('.xterm-cursor')?.classList.toggle(OffClass);
  };
  return {
    start() {
      restAt = performance.now() + BlinkForMs;
      if (timer === 0) timer = setInterval(flip, HalfPeriodMs);
    },
    stop,
  };
}

// xterm.js shows each write whole, and at the end of a synchronized update
// it repaints every row: with the mode, each frame of the bar would cost a
// whole screen. Told that the mode is unknown, the program writes plain
// frames, which arrive one write each and so still show whole.
function declineSynchronizedUpdate(terminal) {
  const SynchronizedUpdateMode = 2026;
  const NotRecognised = 0;
  terminal.parser.registerCsiHandler({ prefix: '?', intermediates: '$', final: 'p' }, (params) => {
    if (params.length !== 1 || params[0] !== SynchronizedUpdateMode) return false;
    terminal.input(`\x1b[?${SynchronizedUpdateMode};${NotRecognised}$y`, false);
    return true;
  });
}

// Tab leaves the screen, as it leaves any part of a page, so that the page
// never holds the keyboard: forward or back, out of a frame too. It never
// reaches the terminal (Ctrl+I still types the tab character in a field).
function letTabLeave() {
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey)
      event.stopImmediatePropagation(); // the browser's own move of the focus stays
  }, { capture: true });
}

// The screen's text as lines to be heard: blank rows left out, and a run of
// one sign (the bar, the scale) said once.
function screenLines(terminal) {
  const buffer = terminal.buffer.active;
  const lines = [];
  for (let row = 0; row < terminal.rows; ++row) {
    const text = buffer.getLine(buffer.viewportY + row)?.translateToString(true).trim() ?? '';
    if (text !== '') lines.push(text.replace(/(\p{S})\1{2,}/gu, '$1'));
  }
  return lines;
}

// What the screen says reaches a screen reader through a live region of
// the page: each new screen once, when it has settled (the bar has run, a
// field has opened); what is typed into a field is the reader's own to echo.
function announceScreens(terminal, fields, region) {
  const SettleMs = 250;
  let timer = 0;
  let said = '';
  let fieldSaid = -1;
  const announce = () => {
    if (fields.fieldOpen && fields.opened === fieldSaid) return;
    fieldSaid = fields.opened;
    const lines = screenLines(terminal);
    if (lines.join('\n') === said) return;
    said = lines.join('\n');
    region.replaceChildren(...lines.map((line) => {
      const paragraph = document.createElement('p');
      paragraph.textContent = line;
      return paragraph;
    }));
  };
  terminal.onWriteParsed(() => {
    clearTimeout(timer);
    timer = setTimeout(announce, SettleMs);
  });
}

// On a touch device: keys for what its keyboard lacks.
function setUpTouch(terminal, keys, fields, press) {
  // A tapped key must not take the focus from the field, or the keyboard closes.
  keys.addEventListener('pointerdown', (event) => event.preventDefault());
  keys.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-key]');
    if (!button) return;
    press(button.dataset.key);
    fields.typed();
    if (fields.fieldOpen) terminal.focus();
  });
}

// The program compiled once for the page's life: a new start instantiates it
// again in the same page, so restarting costs no new page, terminal or
// compilation, and no memory that only a reload would give back.
let compiledProgram = null;

function compileProgram() {
  compiledProgram ??= fetch('cupidometron.wasm', { credentials: 'same-origin' }).then(async (response) => {
    if (!response.ok) throw new Error(`cupidometron.wasm: ${response.status}`);
    // Compiled while it arrives where the host names its type; some hosts
    // send it as anything, and then it is compiled from the whole file.
    const type = response.headers.get('Content-Type') ?? '';
    if (type.startsWith('application/wasm') && WebAssembly.compileStreaming)
      return WebAssembly.compileStreaming(response);
    return WebAssembly.compile(await response.arrayBuffer());
  });
  return compiledProgram;
}

// One memory for every run: the first run's, as the program's loader made
// it, given cleared to every later one, whose instantiation lays its data
// out again.
let programMemory = null;

function clearedMemory() {
  if (programMemory !== null) new Uint8Array(programMemory.buffer).fill(0);
  return programMemory ?? undefined;
}

function memoryIn(imports) {
  return Object.values(imports).flatMap((module) => Object.values(module))
    .find((value) => value instanceof WebAssembly.Memory);
}

function loadProgram(host) {
  let failed;
  const failure = new Promise((_, reject) => { failed = reject; });
  const ready = window.createCupidometron({
    cupidometronPage: host,
    wasmMemory: clearedMemory(),
    instantiateWasm(imports, receive) {
      programMemory ??= memoryIn(imports) ?? null;
      compileProgram()
        .then((compiled) => WebAssembly.instantiate(compiled, imports)
          .then((instance) => receive(instance, compiled)))
        .catch(failed);
      return {}; // the exports come to receive()
    },
  });
  return Promise.race([ready, failure]);
}

// One run of the program on the page's terminal, to its end.
async function runProgram(page) {
  const { host } = page;
  if (isTouchDevice()) page.keys.hidden = false;
  host.module = await loadProgram(host);
  page.sharing.attach(host.module, host);
  const ended = host.module.ccall('main', 'number', ['number', 'number'], [0, 0], { async: true })
    .catch((error) => {
      // The program's end unwinds the wasm stack as an ExitStatus.
      if (error && error.name === 'ExitStatus') return error.status;
      throw error;
    })
    .finally(() => {
      host.stop();
      page.sharing.ended();
      page.keys.hidden = true;
      page.notice.hidden = false;
      page.again.focus();
      page.refit();
    });
  window.cupidometron = { terminal: page.terminal, screen: screenHandle(page.terminal), ended };
}

// The screen as cells, for tests and an embedding page: row and column from
// 1, colours as the PC's numbers, whatever the terminal keeps them as.
function screenHandle(terminal) {
  const pcColour = (cell, front) => {
    if (front ? cell.isFgRGB() : cell.isBgRGB()) {
      const rgb = `#${(front ? cell.getFgColor() : cell.getBgColor()).toString(16).padStart(6, '0')}`;
      return Palette.indexOf(rgb);
    }
    if (front ? cell.isFgPalette() : cell.isBgPalette())
      return AnsiToPc[front ? cell.getFgColor() : cell.getBgColor()];
    return front ? 7 : 0;
  };
  const line = (row) => terminal.buffer.active.getLine(terminal.buffer.active.viewportY + row - 1);
  return {
    text: (row) => {
      const cells = line(row);
      let text = '';
      for (let column = 0; column < Columns; ++column) text += cells?.getCell(column)?.getChars() || ' ';
      return text;
    },
    cell: (row, column) => {
      const cell = line(row).getCell(column - 1);
      const [front, back] = [pcColour(cell, true), pcColour(cell, false)];
      const inverse = cell.isInverse() !== 0;
      return {
        glyph: cell.getChars() || ' ',
        foreground: inverse ? back : front,
        background: inverse ? front : back,
        blink: cell.isBlink() !== 0,
      };
    },
  };
}

// "Ricomincia": the program again from its start, on the same terminal.
function restart(page) {
  page.notice.hidden = true;
  page.terminal.reset();
  page.refit();
  page.host = new Host(page.terminal);
  runProgram(page);
}

async function start() {
  compileProgram();
  const frame = document.getElementById('frame');
  const screen = document.getElementById('screen');
  // The cells are measured from the font: it must be there first.
  await document.fonts.load(`${CellHeight}px ${FontFamily}`, '\u2588');
  const terminal = openTerminal(screen);
  const page = {
    terminal,
    host: new Host(terminal),
    keys: document.getElementById('touch-keys'),
    notice: document.getElementById('ended'),
    again: document.getElementById('again'),
    refit: () => fitScreen(frame, screen, terminal.buffer.active.cursorY),
  };
  terminal.onData((text) => page.host.typed(text));
  letTabLeave();
  declineSynchronizedUpdate(terminal);
  const fields = followFields(terminal);
  keepKeys(terminal, (event) => handKey(page.host, event), fields);
  announceScreens(terminal, fields, document.getElementById('screen-text'));
  const press = (name) => page.host.pressed(name, 0);
  if (isTouchDevice()) setUpTouch(terminal, page.keys, fields, press);
  page.sharing = setUpSharing(terminal, page.host);
  page.again.addEventListener('click', () => restart(page));
  new ResizeObserver(page.refit).observe(frame);
  window.addEventListener('resize', page.refit);
  watchPixelRatio(page.refit);
  page.refit();
  await runProgram(page);
  // Only the page's first run plays a link's entries.
  page.sharing.replay();
  keepOffline();
}

start().catch(startFailed);
