// The page around the program: the screen (a canvas, web/screen.js), the
// keys, the scaling, the touch keys and the end. The program itself is
// cupidometron.js/.wasm; this script is its host's page side.
import { Screen, Rows, Columns, CellWidth, CellHeight, ScreenWidth, ScreenHeight } from './screen.js';
import { setUpSharing } from './share.js';
import { startFailed } from './serving.js';
import { keepOffline } from './offline.js';
import { screenLines } from './reading.js';

// The modifiers of a key handed over as a key, as _cupidometron_key takes
// them.
const Shift = 1;
const Alt = 2;
const Ctrl = 4;

// A marked paste: the program reads what is between the marks as text,
// never as keys.
const PasteStart = '\x1b[200~';
const PasteEnd = '\x1b[201~';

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

// The canvas holds the screen in device pixels, each font pixel a whole
// block of them where the scale is sharp, and is placed in the frame by its
// transform alone, which moves no layout: the page never shifts as the
// program or a new zoom arrives.
function fitScreen(frame, canvas, screen, cursorRow = 0) {
  const room = frame.getBoundingClientRect();
  const dpr = window.devicePixelRatio || 1;
  let scale = uniformScale(room.width, room.height, dpr);
  let rowsShown = Rows;
  const landscape = room.width * ScreenHeight > room.height * ScreenWidth;
  if (isTouchDevice() && landscape && scale.x * CellWidth < MinColumnWidth) {
    ({ rowsShown, ...scale } = stretchedScale(room.width, room.height, dpr));
  }
  const width = Math.round(ScreenWidth * scale.x * dpr);
  const height = Math.round(ScreenHeight * scale.y * dpr);
  screen.resize(width, height, scale.x * dpr, scale.y * dpr);
  canvas.style.width = `${width / dpr}px`;
  canvas.style.height = `${height / dpr}px`;
  // The rows shown hold the cursor, as high on the screen as they can.
  const firstRow = Math.max(0, Math.min(Rows - rowsShown, cursorRow + 1 - rowsShown));
  const rowHeight = CellHeight * scale.y;
  // On whole device pixels of the window, so the sharp scales stay sharp.
  const snap = (offset, origin) => Math.round((origin + offset) * dpr) / dpr - origin;
  const left = snap((room.width - width / dpr) / 2, room.left);
  const top = snap((room.height - rowsShown * rowHeight) / 2, room.top) - firstRow * rowHeight;
  canvas.style.transform = `translate(${left}px, ${top}px)`;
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
  constructor(screen, problem) {
    this.screen = screen;
    this.problem = problem;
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
  draw(cells, row, column, shown, colour) { this.screen.draw(cells, row, column, shown, colour); }

  // A line the program leaves as it ends (it ran out of memory).
  report(text) {
    this.problem.textContent = text.trim();
    this.problem.hidden = false;
  }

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
  // `text` is what one key event (or one paste, or one composition) gave:
  // whole, so a lone Esc in it is the Esc key at once.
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

// The keys the early script in index.html holds or claims. F1 and F2 are
// the program's, never the browser's, wherever the focus is. So are F5 and
// Ctrl+R: in a terminal they reach the program, and a player who presses
// one by habit must not lose the test or the verdict on screen to a reload
// (the browser's own button still reloads, and the end offers a new start).
// The page hands every key over itself; in the page's own input, Ctrl with a
// letter types its control code too, as in a terminal (Ctrl+V still
// pastes), and what a dead key, an input method or a phone's keyboard
// composes comes as text (takeText). Tab is never taken: it moves the focus
// on, out of the screen, as anywhere in a page.
function keepKeys(input, hand, fields) {
  const composing = (event) => event.isComposing || event.key === 'Process' ||
    event.key === 'Dead' || event.key === 'Unidentified';
  const controlLetter = (event) => event.ctrlKey && !event.altKey && !event.metaKey &&
    /^[a-z]$/i.test(event.key) && event.key.toLowerCase() !== 'v';
  window.cupidometronKeys.handTo((event, claimed, typing) => {
    const inInput = event.target === input;
    if (inInput && !claimed && composing(event)) return;
    const onButton = event.target?.closest?.('button') != null;
    if (!claimed && !(inInput && controlLetter(event)) && (!typing || onButton)) return;
    event.preventDefault?.();
    hand(event);
    if (fields.fieldOpen && !inInput) input.focus();
  });
}

// The page's input holds one unseen character, selected: what is typed
// replaces it, and a phone's Backspace deletes it. With a selection and no
// caret, the browser has no caret to blink, and an open field left alone
// costs it nothing.
const Placeholder = '\u200b';

function holdPlaceholder(input) {
  input.value = Placeholder;
  input.select();
}

// What the page's input gathers as text (a composition's end, a phone's
// keyboard, a key the keydown left to it) goes to the program, and the
// input holds its placeholder again; a paste (which the browser makes, as
// in any field) goes as a marked paste, which the program reads as text.
function takeText(input, host, fields) {
  const take = (pasted = false) => {
    const text = input.value;
    if (text === Placeholder) return;
    holdPlaceholder(input);
    const typed = text.replaceAll(Placeholder, '');
    if (text === '') host.pressed('Backspace', 0);
    else host.typed(pasted ? `${PasteStart}${typed}${PasteEnd}` : typed);
    fields.typed();
  };
  input.addEventListener('focus', () => holdPlaceholder(input));
  input.addEventListener('compositionend', () => take());
  input.addEventListener('input', (event) => {
    if (!event.isComposing) take(event.inputType === 'insertFromPaste');
  });
}

// The focus follows the fields (the program shows the cursor in one): on a
// phone the focus is what opens its keyboard. Between two fields the cursor
// may be hidden for a frame: the focus goes only when no field follows at
// once, so no typed key is lost.
function followFields(screen, input, sharing) {
  const UnfocusDelayMs = 300;
  let unfocusing = 0;
  const state = { fieldOpen: false, opened: 0, ended: false };
  screen.onCursor = (shown) => {
    state.fieldOpen = shown && !state.ended;
    clearTimeout(unfocusing);
    sharing.fieldShown(state.fieldOpen);
    if (state.fieldOpen) {
      state.opened += 1;
      input.focus({ preventScroll: true });
      holdPlaceholder(input);
    } else {
      unfocusing = setTimeout(() => {
        if (document.activeElement === input) input.blur();
      }, UnfocusDelayMs);
    }
  };
  // A key typed shows the cursor at once.
  state.typed = () => screen.relight();
  return state;
}

// The screen blinks only while it may be seen: the page shown and its
// window (or frame) holding the focus.
function followAttention(screen) {
  const look = () => screen.watch(document.visibilityState === 'visible' && document.hasFocus());
  document.addEventListener('visibilitychange', look);
  window.addEventListener('focus', look);
  window.addEventListener('blur', look);
  look();
}

// What the screen says reaches a screen reader through a live region of
// the page: each new screen once, when it has settled (the bar has run, a
// field has opened); what is typed into a field is the reader's own to echo.
function announceScreens(screen, fields, region) {
  const SettleMs = 250;
  let timer = 0;
  let said = '';
  let fieldSaid = -1;
  const announce = () => {
    if (fields.fieldOpen && fields.opened === fieldSaid) return;
    fieldSaid = fields.opened;
    const lines = screenLines((row) => screen.text(row));
    if (lines.join('\n') === said) return;
    said = lines.join('\n');
    region.replaceChildren(...lines.map((line) => {
      const paragraph = document.createElement('p');
      paragraph.textContent = line;
      return paragraph;
    }));
  };
  // One timer for a run of frames (the bar draws some fifty), not a new one each.
  let drawnAt = 0;
  const settle = () => {
    const left = drawnAt + SettleMs - performance.now();
    if (left > 0) {
      timer = setTimeout(settle, left);
      return;
    }
    timer = 0;
    announce();
  };
  return () => {
    drawnAt = performance.now();
    if (timer === 0) timer = setTimeout(settle, SettleMs);
  };
}

// On a touch device: keys for what its keyboard lacks.
function setUpTouch(input, keys, fields, press) {
  // A tapped key must not take the focus from the field, or the keyboard closes.
  keys.addEventListener('pointerdown', (event) => event.preventDefault());
  keys.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-key]');
    if (!button) return;
    press(button.dataset.key);
    fields.typed();
    if (fields.fieldOpen) input.focus({ preventScroll: true });
  });
}

// The program compiled once for the page's life: a new start instantiates it
// again in the same page, so restarting costs no new page, screen or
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

// One run of the program on the page's screen, to its end.
async function runProgram(page) {
  const { host } = page;
  page.fields.ended = false;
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
      page.screen.stop();
      // Whatever the last frame showed, no field is open now.
      page.fields.ended = true;
      page.screen.onCursor(false);
      page.sharing.ended();
      page.keys.hidden = true;
      page.notice.hidden = false;
      page.again.focus();
      page.refit();
    });
  window.cupidometron = {
    screen: {
      text: (row) => page.screen.text(row),
      cell: (row, column) => page.screen.cell(row, column),
    },
    ended,
  };
}

// "Ricomincia": the program again from its start, on the same screen.
function restart(page) {
  page.notice.hidden = true;
  page.screen.clear();
  page.refit();
  page.host = new Host(page.screen, page.problem);
  runProgram(page);
}

async function start() {
  compileProgram();
  const frame = document.getElementById('frame');
  const canvas = document.getElementById('screen');
  const input = document.getElementById('keyboard');
  const screen = new Screen(canvas);
  const problem = document.getElementById('problem');
  const page = {
    screen,
    problem,
    host: new Host(screen, problem),
    keys: document.getElementById('touch-keys'),
    notice: document.getElementById('ended'),
    again: document.getElementById('again'),
    refit: () => fitScreen(frame, canvas, screen, screen.cursor.row - 1),
  };
  page.sharing = setUpSharing(screen, page.host);
  const fields = followFields(screen, input, page.sharing);
  followAttention(screen);
  page.fields = fields;
  const settled = announceScreens(screen, fields, document.getElementById('screen-text'));
  const draw = screen.draw.bind(screen);
  screen.draw = (...frame) => {
    draw(...frame);
    settled();
  };
  keepKeys(input, (event) => {
    handKey(page.host, event);
    fields.typed();
  }, fields);
  takeText(input, {
    typed: (text) => page.host.typed(text),
    pressed: (name, modifiers) => page.host.pressed(name, modifiers),
  }, fields);
  // A tap or click on the screen gives an open field the keyboard.
  frame.addEventListener('pointerdown', () => {
    if (fields.fieldOpen) input.focus({ preventScroll: true });
  });
  const press = (name) => page.host.pressed(name, 0);
  if (isTouchDevice()) setUpTouch(input, page.keys, fields, press);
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
