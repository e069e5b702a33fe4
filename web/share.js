// A result to send: the link that plays a test's six entries again, and a
// picture of the screen. The link carries the entries in its fragment,
// which no browser sends to a server; opening it types them into the
// program as keys, and nothing of it ever becomes markup.

const LinkVersion = 'v1';
const EntryCount = 6;
const LineCapacity = 255; // the most a field holds
// Keys the program's editor acts on rather than keeps: no entry holds them.
const EditingKeys = /[\b\n\r\x1b\x7f]/;
const StartKey = '\x1bOP'; // F1, as a terminal sends it
const EnterKey = '\r';

const PictureScale = 2; // each of the font's pixels as 2 x 2

const Said = {
  shared: 'Collegamento inviato.',
  copied: 'Collegamento copiato negli appunti.',
  copyByHand: 'Copia questo collegamento:',
  unreadable: 'Questo collegamento non contiene un risultato leggibile: ecco la schermata iniziale.',
  saved: 'Immagine salvata.',
  refused: 'Il programma non accetta una delle voci di questo collegamento: continua tu da qui.',
};

function base64url(bytes) {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return null;
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

// The fragment for six entries, each the text that types it (UTF-8).
export function entriesFragment(entries) {
  const encoder = new TextEncoder();
  return `#${[LinkVersion, ...entries.map((e) => base64url(encoder.encode(e)))].join('.')}`;
}

// The six entries of a fragment, or null when it holds none that a field
// could have taken.
export function fragmentEntries(fragment) {
  const parts = fragment.replace(/^#/, '').split('.');
  if (parts[0] !== LinkVersion || parts.length !== EntryCount + 1) return null;
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const entries = [];
  for (const part of parts.slice(1)) {
    const bytes = fromBase64url(part);
    if (bytes === null) return null;
    let entry;
    try {
      entry = decoder.decode(bytes);
    } catch {
      return null;
    }
    if (EditingKeys.test(entry) || [...entry].length > LineCapacity) return null;
    entries.push(entry);
  }
  return entries;
}

// The screen as it shows, each of its pixels a square of PictureScale.
function drawScreen(screen) {
  const source = screen.picture();
  const canvas = document.createElement('canvas');
  canvas.width = source.width * PictureScale;
  canvas.height = source.height * PictureScale;
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.drawImage(source, 0, 0, canvas.width, canvas.height);
  return canvas;
}

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
}

// What the page says about sharing, as plain text.
function say(bar, text, link = null) {
  const line = bar.querySelector('#share-said');
  line.textContent = text;
  const field = bar.querySelector('#share-address');
  field.hidden = link === null;
  if (link !== null) {
    field.value = link;
    field.focus();
    field.select();
  }
}

async function sendLink(bar, link) {
  if (typeof navigator.share === 'function') {
    try {
      await navigator.share({ title: 'Cupidometron', url: link });
      say(bar, Said.shared);
      return;
    } catch (error) {
      if (error?.name === 'AbortError') return; // the user closed the sheet
    }
  }
  try {
    await navigator.clipboard.writeText(link);
    say(bar, Said.copied);
  } catch {
    say(bar, Said.copyByHand, link);
  }
}

// The page side of sharing. `host` is told of each field's line by the
// program; `screen` is the page's screen (web/screen.js).
export function setUpSharing(screen, host) {
  const bar = document.getElementById('share');
  const notice = document.getElementById('share-notice');
  const lines = []; // by field number, from 1: the line that ended it last
  let fieldOpen = false;
  let ended = false;
  // While a link's entries are typed: the last field they ended. A field
  // the program reads again keeps its number: it refused the entry.
  let replaying = null;

  // A test's entries are its six fields' last lines: a test is never left
  // half-way but by the program's end, so fields come six to a test.
  const entries = () => {
    const last = lines.length - 1;
    if (last < EntryCount || last % EntryCount !== 0) return null;
    return lines.slice(last - EntryCount + 1);
  };
  // Where the touch keys show, the buttons join them rather than cover them.
  const keys = document.getElementById('touch-keys');
  const update = () => {
    const wasHidden = bar.hidden;
    bar.hidden = ended || fieldOpen || entries() === null;
    // What was said of the last result goes with it.
    if (bar.hidden && !wasHidden) say(bar, '');
    // The style sheet shows them only on a touch screen.
    const keysShown = keys !== null && !keys.hidden && getComputedStyle(keys).display !== 'none';
    if (!bar.hidden && keysShown && bar.parentElement !== keys) keys.append(bar);
  };

  // Keys typed ahead may open and end a field between two frames, which
  // then show no cursor for it: the end of a field counts as well.
  const fieldEnded = (field, text) => {
    if (replaying !== null) {
      if (field <= replaying.last) {
        replaying = null;
        showNotice(Said.refused);
      } else {
        replaying.last = field;
        if (field >= EntryCount) replaying = null;
      }
    }
    lines[field] = text;
    lines.length = field + 1;
    update();
  };
  host.fieldEnded = fieldEnded;
  // What is said about a link stays until the player's next key or tap.
  const showNotice = (text) => {
    notice.textContent = text;
    notice.hidden = false;
    const hide = () => {
      notice.hidden = true;
      window.removeEventListener('keydown', hide, true);
      window.removeEventListener('pointerdown', hide, true);
    };
    window.addEventListener('keydown', hide, true);
    window.addEventListener('pointerdown', hide, true);
  };

  bar.querySelector('#share-link').addEventListener('click', () => {
    const shown = entries();
    if (shown === null) return;
    const link = `${location.href.replace(/#.*$/, '')}${entriesFragment(shown)}`;
    sendLink(bar, link);
  });
  bar.querySelector('#save-image').addEventListener('click', () => {
    drawScreen(screen).toBlob((blob) => {
      download(blob, 'cupidometron.png');
      say(bar, Said.saved);
    }, 'image/png');
  });
  // Another result's link opened over this page: it plays from the start.
  window.addEventListener('hashchange', () => {
    if (location.hash.length > 1) location.reload();
  });

  return {
    // Before each run of the program starts, with that run's host: it
    // reports its fields from the first.
    attach(module, runHost) {
      host = runHost;
      host.fieldEnded = fieldEnded;
      lines.length = 0;
      ended = false;
      update();
      module._cupidometron_report_fields();
    },
    // Once the program waits on its title: a link's entries, as typed.
    replay() {
      const fragment = location.hash;
      if (fragment === '' || fragment === '#') return;
      history.replaceState(null, '', location.href.replace(/#.*$/, ''));
      const given = fragmentEntries(fragment);
      if (given === null) {
        showNotice(Said.unreadable);
        return;
      }
      replaying = { last: 0 };
      host.typed(StartKey + given.map((entry) => entry + EnterKey).join(''));
    },
    // The program shows the cursor in a field, or hides it.
    fieldShown(shown) {
      fieldOpen = shown;
      update();
    },
    ended() { ended = true; update(); },
  };
}
