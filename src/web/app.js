// The browser console of merovin-cli serve --http: the line's boards, round
// after round, and the operator's controls for the chosen board.
//
// The server's Content-Security-Policy allows this file alone as script and
// forbids inline styles: text from the server goes into the page with
// textContent only, and the page's look is switched with classes and the
// hidden attribute, never with style attributes.
'use strict';

// The page's own texts, which the window does not have. Czech is written
// without diacritics, as the window's texts are.
const OWN_TEXTS = {
  cs: {
    title: 'konzole linky',
    line: 'Linka',
    round: 'Kolo',
    shared: 'Sdilena linka',
    signinTitle: 'Prihlaseni',
    signinHelp: 'Vlozte token, ktery vam dal spravce linky.',
    tokenLabel: 'Token',
    signinButton: 'Prihlasit',
    signOut: 'Odhlasit',
    tokenRefused: 'Token nebyl prijat.',
    tooManySignins: 'Prilis mnoho neuspesnych prihlaseni. Zkuste to znovu za {s} s.',
    serverUnreachable: 'Server neodpovida.',
    viewerNote: 'Tento token smi jen prohlizet: ovladani je vypnute.',
    boards: 'Desky na lince',
    stopwatch: 'Stopky',
    running: 'Cas',
    state: 'Rezim',
    out0Value: 'Hodnota 0 az 65535',
    health: 'Spojeni s deskou',
    link: 'Spojeni',
    linkUp: 'v poradku',
    linkWaiting: 'ceka',
    available: 'Dostupna',
    yes: 'ano',
    no: 'ne',
    answersLastMinute: 'Odpovedi za posledni minutu',
    failuresLastMinute: 'Chyby za posledni minutu',
    lastFailures: 'Posledni chyby',
    lastCommands: 'Posledni prikazy',
    none: 'zadne',
    live: 'zive',
    connecting: 'pripojuje se',
    reconnecting: 'znovu za {s} s',
    sending: 'odesila se',
    answered: 'odpovedela',
    refused: 'odmitnuto',
    forbidden: 'tento token nesmi ovladat',
    noBoard: 'na teto adrese neni deska',
    ending: 'sluzba konci',
    failed: 'chyba serveru',
    out0Invalid: 'zadejte cele cislo 0 az 65535',
    maskInvalid: 'maska ma dva znaky',
    reasons: {
      no_answer: 'Chybi odpoved',
      no_address: 'Chybi adresa',
      wrong_address: 'Spatna Adresa',
      no_cr: 'Chybi CR',
      no_crc: 'Chybi CRC',
      bad_crc: 'Vadne CRC',
      device_gone: 'Zarizeni linky chybi',
      busy: 'linka ma plnou frontu',
      expired: 'cekal prilis dlouho, neodeslan',
    },
  },
  en: {
    title: 'line console',
    line: 'Line',
    round: 'Round',
    shared: 'Shared line',
    signinTitle: 'Sign in',
    signinHelp: 'Paste the token the line\'s administrator gave you.',
    tokenLabel: 'Token',
    signinButton: 'Sign in',
    signOut: 'Sign out',
    tokenRefused: 'The token was not accepted.',
    tooManySignins: 'Too many failed sign-ins. Try again in {s} s.',
    serverUnreachable: 'The server does not answer.',
    viewerNote: 'This token may view only: the controls are off.',
    boards: 'Boards on the line',
    stopwatch: 'Stopwatch',
    running: 'Time',
    state: 'State',
    out0Value: 'Value 0 to 65535',
    health: 'Link to the board',
    link: 'Link',
    linkUp: 'up',
    linkWaiting: 'waiting',
    available: 'Available',
    yes: 'yes',
    no: 'no',
    answersLastMinute: 'Answers in the last minute',
    failuresLastMinute: 'Failures in the last minute',
    lastFailures: 'Last failures',
    lastCommands: 'Last commands',
    none: 'none',
    live: 'live',
    connecting: 'connecting',
    reconnecting: 'again in {s} s',
    sending: 'sending',
    answered: 'answered',
    refused: 'refused',
    forbidden: 'this token may not command',
    noBoard: 'no board at this address',
    ending: 'the service is ending',
    failed: 'server error',
    out0Invalid: 'enter a whole number 0 to 65535',
    maskInvalid: 'the mask is two characters',
    reasons: {
      no_answer: 'no answer',
      no_address: 'no address',
      wrong_address: 'wrong address',
      no_cr: 'no CR',
      no_crc: 'no checksum',
      bad_crc: 'bad checksum',
      device_gone: 'the line\'s device is away',
      busy: 'the line\'s queue is full',
      expired: 'waited too long, not sent',
    },
  },
};

// The window's rule: English for an English desktop, else Czech.
function pageLanguage() {
  const first = (navigator.languages && navigator.languages[0]) || navigator.language || '';
  return first.toLowerCase().startsWith('en') ? 'en' : 'cs';
}

const lang = pageLanguage();
const own = OWN_TEXTS[lang];
let captions = {};
const TOKEN_KEY = 'merovin.token';

const view = {
  token: null,
  role: null,
  boards: new Map(),   // address -> {card elements, last state}
  chosen: null,        // the chosen board's address
  lastRound: null,     // the last round object rendered
  serverOffsetMs: 0,   // the server's wall clock minus this one's, from the last round
  stream: null,        // the running event stream's AbortController
};

// What the page rendered, for the benchmark and the tests: each round's
// number, its end on the server's clock and when this page showed it.
const renders = [];
window.merovinRenders = renders;

function fill(template, values) {
  return template.replace(/\{(\w+)\}/g, (_, k) => String(values[k] ?? ''));
}

function setText(el, text) {
  if (el && el.textContent !== text) el.textContent = text;
}

// ---- Texts ----------------------------------------------------------------

function applyTexts(root) {
  for (const el of root.querySelectorAll('[data-text]')) setText(el, own[el.dataset.text] ?? el.dataset.text);
  for (const el of root.querySelectorAll('[data-caption]')) {
    const c = captions[el.dataset.caption];
    setText(el, typeof c === 'string' ? c : el.dataset.caption);
  }
}

async function loadCaptions() {
  try {
    const res = await fetch('/captions.json', { cache: 'no-cache' });
    if (res.ok) {
      const all = await res.json();
      if (all && typeof all[lang] === 'object') captions = all[lang];
    }
  } catch {
    // The captions come from the program that serves this page, so this is
    // a server going away as the page loads: the controls are then named by
    // the window's control names, and the console still works.
  }
}

// The window's mode items are padded with spaces for its fixed font.
function modeItems() {
  const items = Array.isArray(captions['RadioGroupModZobr.items']) ? captions['RadioGroupModZobr.items'] : [];
  const letters = 'ABCDEFGHIJKLMNO';
  return [...letters].map((letter, i) => {
    const item = typeof items[i] === 'string' ? items[i].replace(/\s+/g, ' ').trim() : letter;
    return { letter, item };
  });
}

function buildModeButtons() {
  const box = document.getElementById('mode-buttons');
  for (const { letter, item } of modeItems()) {
    const b = document.createElement('button');
    b.type = 'button';
    b.id = 'RadioGroupModZobr-' + letter;
    b.dataset.name = 'RadioGroupModZobr.items';
    b.dataset.command = 'mode';
    b.dataset.args = letter;
    b.textContent = item;
    box.appendChild(b);
  }
}

// ---- Values ---------------------------------------------------------------

// The readings come as merovin-cli --json read all gives them: times in
// seconds, bit patterns as numbers, states and the clock as text. A value the
// board garbled comes as the window's text and is shown as it is.
function showTime(v) {
  if (typeof v !== 'number') return typeof v === 'string' ? v : '-';
  const ms = Math.round(v * 1000);
  const m = Math.floor(ms / 60000);
  const s = Math.floor(ms / 1000) % 60;
  return `${String(m).padStart(2, '0')}:${String(s).padStart(2, '0')}.${String(ms % 1000).padStart(3, '0')}`;
}

// Input ports have eight bits, the mask and state bits four; shown as
// merovin-cli and the window show them ("1100 0001").
function showBits(v, width) {
  if (typeof v !== 'number') return typeof v === 'string' ? v : '-';
  const b = v.toString(2).padStart(width, '0');
  return b.length === 8 ? `${b.slice(0, 4)} ${b.slice(4)}` : b;
}

function showTemp(v) {
  if (typeof v === 'number') return v.toFixed(2);
  return typeof v === 'string' ? v : '-';
}

function showState(v) {
  if (typeof v !== 'string') return '-';
  const sent = ['STOP', 'MEZICASY', 'HOTOVO'];  // as serve names them, in the window's order
  const items = captions['RadioGroupStop.items'];
  const i = sent.indexOf(v);
  return i >= 0 && Array.isArray(items) && typeof items[i] === 'string' ? items[i] : v;
}

function showField(name, state) {
  const v = state[name];
  if (v === undefined || v === null) return '-';
  if (name === 'temp') return showTemp(v);
  if (/^(stopwatch|lap)/.test(name)) return showTime(v);
  if (/^inputs/.test(name)) return showBits(v, 8);
  if (/^(mask|bits)/.test(name)) return showBits(v, 4);
  if (/^state/.test(name)) return showState(v);
  return String(v);
}

function linkText(state) {
  return state.link === 'up' ? own.linkUp : own.linkWaiting;
}

function pad2(n) { return String(n).padStart(2, '0'); }

// In the board clock's own form ("17.12.26 05:27:23"), so the two read alike.
function clockText(ms) {
  const d = new Date(ms);
  const date = `${pad2(d.getDate())}.${pad2(d.getMonth() + 1)}.${pad2(d.getFullYear() % 100)}`;
  return `${date} ${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

// ---- Boards ---------------------------------------------------------------

function boardName(address) {
  return `${captions.Label2 || 'Deska'} ${address}`;
}

function makeCard(address) {
  const node = document.getElementById('board-card').content.firstElementChild.cloneNode(true);
  applyTexts(node);
  const pick = node.querySelector('.board-pick');
  pick.id = `board-${address}`;
  pick.dataset.address = String(address);
  setText(node.querySelector('.board-name'), boardName(address));
  pick.addEventListener('click', () => choose(address));
  const fields = new Map();
  for (const el of node.querySelectorAll('[data-field]')) fields.set(el, el.dataset.field);
  return { node, pick, badge: node.querySelector('.link-badge'), fields, board: null };
}

// The list is made again only when the line's boards change; otherwise
// every text is set in place.
function syncBoardList(boards) {
  const addresses = boards.map((b) => b.address);
  const same = addresses.length === view.boards.size && addresses.every((a) => view.boards.has(a));
  if (!same) {
    const list = document.getElementById('board-list');
    const keep = new Map();
    for (const a of addresses) keep.set(a, view.boards.get(a) || makeCard(a));
    list.replaceChildren(...addresses.map((a) => keep.get(a).node));
    view.boards = keep;
    if (!keep.has(view.chosen)) view.chosen = addresses.length ? addresses[0] : null;
    markChosen();
  }
  for (const b of boards) {
    const card = view.boards.get(b.address);
    card.board = b;
    const state = b.state || {};
    for (const [el, name] of card.fields) {
      setText(el, name === 'answers_last_minute' ? String(state.answers_last_minute ?? '-') : showField(name, state));
    }
    setText(card.badge, linkText(state));
    card.badge.classList.toggle('up', state.link === 'up');
    card.badge.classList.toggle('waiting', state.link !== 'up');
  }
}

function markChosen() {
  for (const [a, card] of view.boards) card.pick.setAttribute('aria-pressed', String(a === view.chosen));
  setText(document.getElementById('detail-address'), view.chosen === null ? '' : String(view.chosen));
}

function choose(address) {
  if (view.chosen === address) return;
  view.chosen = address;
  markChosen();
  setText(document.getElementById('outcome'), '');
  renderDetail();
}

function fillLines(list, lines) {
  const wanted = Array.isArray(lines) && lines.length ? lines.map(String) : [own.none];
  while (list.children.length > wanted.length) list.lastElementChild.remove();
  while (list.children.length < wanted.length) list.appendChild(document.createElement('li'));
  wanted.forEach((line, i) => setText(list.children[i], line));
  list.classList.toggle('empty', !(Array.isArray(lines) && lines.length));
}

function renderDetail() {
  const card = view.boards.get(view.chosen);
  const board = card && card.board;
  const state = (board && board.state) || {};
  for (const el of document.querySelectorAll('#detail [data-field]')) setText(el, showField(el.dataset.field, state));
  setText(document.getElementById('health-link'), board ? linkText(state) : '-');
  setText(document.getElementById('health-available'), board ? (state.available ? own.yes : own.no) : '-');
  setText(document.getElementById('health-answers'), String(state.answers_last_minute ?? '-'));

  const failures = document.getElementById('health-failures');
  const counts = state.failures_last_minute && typeof state.failures_last_minute === 'object' ? state.failures_last_minute : {};
  const reasons = Object.keys(counts);
  if (failures.dataset.reasons !== reasons.join(',')) {
    failures.replaceChildren();
    for (const r of reasons) {
      const row = document.createElement('div');
      const dt = document.createElement('dt');
      const dd = document.createElement('dd');
      dt.textContent = own.reasons[r] || r;
      dd.dataset.reason = r;
      row.append(dt, dd);
      failures.appendChild(row);
    }
    failures.dataset.reasons = reasons.join(',');
  }
  for (const dd of failures.querySelectorAll('dd')) {
    const n = counts[dd.dataset.reason];
    setText(dd, String(n ?? 0));
    dd.classList.toggle('nonzero', Number(n) > 0);
  }
  fillLines(document.getElementById('failure-lines'), board && board.failures);
  fillLines(document.getElementById('command-lines'), board && board.commands);
}

function renderPcClock() {
  setText(document.getElementById('pc-clock'), clockText(Date.now() + view.serverOffsetMs));
}

// Who is on the shared line, when serve shares it: its clients by name
// (user and pid, or address), and what they have asked.
function renderShared(share) {
  const box = document.getElementById('line-shared');
  box.hidden = !share;
  if (!share) return;
  const clients = Array.isArray(share.clients) ? share.clients.map(String) : [];
  setText(document.getElementById('line-shared-clients'),
    `${clients.length ? clients.join(', ') : own.none} (${Number(share.sent) || 0}/${Number(share.received) || 0})`);
}

function renderRound(round) {
  // Before serve's first round has ended the line has no boards yet.
  if (typeof round.round !== 'number') return;
  view.lastRound = round;
  setText(document.getElementById('line-name'), String(round.line ?? '-'));
  setText(document.getElementById('line-round'), String(round.round ?? '-'));
  if (typeof round.ended_at_ms === 'number') view.serverOffsetMs = round.ended_at_ms - Date.now();
  syncBoardList(Array.isArray(round.boards) ? round.boards : []);
  renderShared(round.doors && round.doors.share);
  renderDetail();
  renderPcClock();
  const shown = Date.now();
  const main = document.getElementById('main');
  main.dataset.round = String(round.round);
  main.dataset.shownMs = String(shown);
  renders.push({ round: round.round, endedAtMs: round.ended_at_ms, shownMs: shown });
  if (renders.length > 5000) renders.splice(0, renders.length - 5000);
}

// ---- Signing in -----------------------------------------------------------

function authHeaders(extra) {
  return Object.assign({ Authorization: 'Bearer ' + view.token }, extra || {});
}

function showSignin(message) {
  stopStream();
  view.token = null;
  view.role = null;
  sessionStorage.removeItem(TOKEN_KEY);
  document.getElementById('console').hidden = true;
  document.getElementById('sign-out').hidden = true;
  setText(document.getElementById('user-name'), '');
  setText(document.getElementById('stream-state'), '');
  document.getElementById('signin').hidden = false;
  setText(document.getElementById('signin-message'), message || '');
  document.getElementById('signin-token').value = '';
}

function setRole(role) {
  view.role = role;
  const viewer = role !== 'operator';
  document.getElementById('viewer-note').hidden = !viewer;
  for (const box of document.querySelectorAll('[data-control]')) box.disabled = viewer;
}

async function signIn(token) {
  view.token = token;
  let res;
  try {
    res = await fetch('/api/line', { headers: authHeaders(), cache: 'no-store' });
  } catch {
    showSignin(own.serverUnreachable);
    return;
  }
  if (res.status === 401) {
    showSignin(own.tokenRefused);
    return;
  }
  if (res.status === 429) {
    showSignin(fill(own.tooManySignins, { s: res.headers.get('Retry-After') || '?' }));
    return;
  }
  if (!res.ok) {
    showSignin(`${own.failed} (${res.status})`);
    return;
  }
  const line = await res.json();
  sessionStorage.setItem(TOKEN_KEY, token);
  document.getElementById('signin').hidden = true;
  document.getElementById('console').hidden = false;
  document.getElementById('sign-out').hidden = false;
  const user = line.user || {};
  setText(document.getElementById('user-name'), `${user.name ?? ''} (${user.role ?? ''})`);
  setRole(user.role);
  renderRound(line);
  startStream();
}

// ---- The event stream -------------------------------------------------------

// EventSource cannot send the Authorization header, so the stream is read
// through fetch and its lines parsed here.
function stopStream() {
  if (view.stream) view.stream.abort();
  view.stream = null;
}

function startStream() {
  stopStream();
  const control = new AbortController();
  view.stream = control;
  runStream(control).catch(() => {});
}

// A stream that goes silent (no event and no keep-alive comment) for this
// long is taken as dead and opened again.
const SILENCE_MS = 45000;

async function runStream(control) {
  let backoffMs = 1000;
  while (!control.signal.aborted) {
    setText(document.getElementById('stream-state'), own.connecting);
    let gotEvent = false;
    let watchdog = null;
    const reading = new AbortController();
    const onAbort = () => reading.abort();
    control.signal.addEventListener('abort', onAbort);
    const bark = () => {
      clearTimeout(watchdog);
      watchdog = setTimeout(() => reading.abort(), SILENCE_MS);
    };
    try {
      bark();
      const res = await fetch('/api/events', {
        headers: authHeaders({ Accept: 'text/event-stream' }),
        cache: 'no-store',
        signal: reading.signal,
      });
      if (res.status === 401) {
        showSignin(own.tokenRefused);
        return;
      }
      if (res.ok && res.body) {
        await readEvents(res.body, bark, (name, data) => {
          if (name !== 'round') return;
          let round;
          try { round = JSON.parse(data); } catch { return; }
          if (!gotEvent) setText(document.getElementById('stream-state'), own.live);
          gotEvent = true;
          renderRound(round);
        });
      }
    } catch {
      // A broken connection or the watchdog: try again below.
    } finally {
      clearTimeout(watchdog);
      control.signal.removeEventListener('abort', onAbort);
    }
    if (control.signal.aborted) return;
    if (gotEvent) backoffMs = 1000;
    setText(document.getElementById('stream-state'), fill(own.reconnecting, { s: Math.round(backoffMs / 1000) }));
    await new Promise((resolve) => setTimeout(resolve, backoffMs));
    backoffMs = Math.min(backoffMs * 2, 30000);
  }
}

// Server-Sent Events: "field: value" lines, an event ending at a blank line,
// lines starting with ":" are comments (the server's keep-alives).
async function readEvents(body, onActivity, onEvent) {
  const reader = body.pipeThrough(new TextDecoderStream()).getReader();
  let buffer = '';
  let name = '';
  let data = [];
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    onActivity();
    buffer += value;
    let end;
    while ((end = buffer.search(/\r\n|\r|\n/)) >= 0) {
      const line = buffer.slice(0, end);
      buffer = buffer.slice(end + (buffer.startsWith('\r\n', end) ? 2 : 1));
      if (line === '') {
        if (data.length) onEvent(name || 'message', data.join('\n'));
        name = '';
        data = [];
        continue;
      }
      if (line.startsWith(':')) continue;
      const colon = line.indexOf(':');
      const field = colon < 0 ? line : line.slice(0, colon);
      let v = colon < 0 ? '' : line.slice(colon + 1);
      if (v.startsWith(' ')) v = v.slice(1);
      if (field === 'event') name = v;
      else if (field === 'data') data.push(v);
    }
  }
}

// ---- Commands -----------------------------------------------------------------

// The status line under the board's name; each final outcome also counts
// up data-outcomes, so that a test can tell two equal outcomes apart.
function say(text, final = true) {
  const el = document.getElementById('outcome');
  setText(el, text);
  if (final) el.dataset.outcomes = String(Number(el.dataset.outcomes || 0) + 1);
}

function outcomeText(command, res, body) {
  const shown = (body && typeof body.command === 'string' && body.command) || command;
  if (res.status === 200 && body) {
    if (body.outcome === 'answered') {
      const s = typeof body.seconds === 'number' ? body.seconds.toFixed(3) : body.seconds;
      const seconds = s !== undefined && s !== null ? ` (${s} s)` : '';
      return `${shown}: ${own.answered}${seconds}`;
    }
    return `${shown}: ${own.reasons[body.outcome] || body.outcome}`;
  }
  if (res.status === 422) return `${shown}: ${own.refused}${body && body.reason ? ' (' + body.reason + ')' : ''}`;
  if (res.status === 403) return `${shown}: ${own.forbidden}`;
  if (res.status === 404) return `${shown}: ${own.noBoard}`;
  // 503: the line's device is away (the outcome says so), or serve is ending.
  if (res.status === 503) return `${shown}: ${body && body.outcome ? own.reasons[body.outcome] || body.outcome : own.ending}`;
  return `${shown}: ${own.failed} (${res.status})`;
}

async function send(command, args) {
  if (view.role !== 'operator' || view.chosen === null) return;
  const address = view.chosen;
  const text = args ? `${command} ${args}` : command;
  say(`${text}: ${own.sending}`, false);
  let res;
  let body = null;
  try {
    res = await fetch(`/api/boards/${address}/commands`, {
      method: 'POST',
      headers: authHeaders({ 'Content-Type': 'application/json' }),
      body: JSON.stringify({ command, args }),
      cache: 'no-store',
    });
    body = await res.json().catch(() => null);
  } catch {
    say(`${text}: ${own.serverUnreachable}`);
    return;
  }
  if (res.status === 401) {
    showSignin(own.tokenRefused);
    return;
  }
  say(`${boardName(address)}, ${outcomeText(text, res, body)}`);
}

function wireControls() {
  document.getElementById('detail').addEventListener('click', (e) => {
    const b = e.target.closest('button[data-command]');
    if (!b || b.matches(':disabled')) return;
    send(b.dataset.command, b.dataset.args || '');
  });
  for (const form of document.querySelectorAll('form[data-form]')) {
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      const kind = form.dataset.form;
      if (kind === 'text') {
        send('text', document.getElementById('EditText').value);
      } else if (kind === 'mask') {
        const mask = document.getElementById('MaskEditMaska').value;
        if ([...mask].length !== 2) say(`mask: ${own.maskInvalid}`);
        else send('mask', mask);
      } else if (kind === 'out0') {
        const v = document.getElementById('EditOut0').value.trim();
        if (!/^\d{1,5}$/.test(v) || Number(v) > 65535) say(`out0: ${own.out0Invalid}`);
        else send('out0', String(Number(v)));
      }
    });
  }
  document.getElementById('signin-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const token = document.getElementById('signin-token').value.trim();
    if (token) signIn(token);
  });
  document.getElementById('sign-out').addEventListener('click', () => showSignin(''));
}

// ---- Start ----------------------------------------------------------------------

// A token handed over in the address (/#token=...) is kept for this tab
// only and taken out of the address bar and the history at once.
// Read by hand rather than with URLSearchParams, which would turn a "+" of
// the token (a character tokens may have) into a space.
function takeTokenFromAddress() {
  const m = /(?:^#|&)token=([^&]*)/.exec(location.hash);
  if (!m) return null;
  history.replaceState(null, '', location.pathname + location.search);
  let token = m[1];
  try { token = decodeURIComponent(token); } catch { /* not %-encoded: as it stands */ }
  return token.trim() || null;
}

async function start() {
  document.documentElement.lang = lang;
  const fromAddress = takeTokenFromAddress();
  if (fromAddress) sessionStorage.setItem(TOKEN_KEY, fromAddress);
  await loadCaptions();
  applyTexts(document);
  document.title = `merovin - ${own.title}`;
  buildModeButtons();
  wireControls();
  setInterval(renderPcClock, 1000);
  // A new #token=... given to the page already open (the browser then only
  // changes the fragment) signs in with it.
  window.addEventListener('hashchange', () => {
    const token = takeTokenFromAddress();
    if (!token) return;
    sessionStorage.setItem(TOKEN_KEY, token);
    signIn(token);
  });
  const token = sessionStorage.getItem(TOKEN_KEY);
  if (token) await signIn(token);
  else showSignin('');
}

start();
