// The browser console of merovin-cli serve --http, in headless Chromium,
// against the board simulator with two boards (0 and 3) on one line.
//   node console.test.mjs --cli build/merovin-cli --sim build/boardsim
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { CAPTIONS, afterRounds, launchChromium, programArgs, readRounds, startLine } from './harness.mjs';

const require = createRequire(import.meta.url);
const AXE_SOURCE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const programs = programArgs();
let line;
let browser;

before(async () => {
  line = await startLine(programs);
  browser = await launchChromium(programs.chromium);
});

after(async () => {
  if (browser) await browser.close();
  if (line) await line.stop();
});

const LOCALES = { cs: 'cs-CZ', en: 'en-GB' };

// A page signed in from the address, in the given language, once it has
// shown its first round.
async function openConsole({ lang = 'cs', token = line.tokens.operator, bypassCSP = false } = {}) {
  const context = await browser.newContext({ locale: LOCALES[lang], bypassCSP, viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  await page.goto(`${line.url}/#token=${token}`);
  await page.waitForSelector('#main[data-round]');
  return { context, page, problems };
}

async function shownRound(page) {
  return Number(await page.getAttribute('#main', 'data-round'));
}

// Waits until the page has shown a round at least N after the one it shows now.
async function pageAfterRounds(page, n) {
  const now = await shownRound(page);
  await page.waitForFunction((r) => Number(document.getElementById('main').dataset.round) >= r, now + n);
}

// Presses a control and waits for the outcome it brings on the page.
async function press(page, selector) {
  const count = () => page.$eval('#outcome', (el) => Number(el.dataset.outcomes || 0));
  const before = await count();
  await page.click(selector);
  await page.waitForFunction((n) => Number(document.getElementById('outcome').dataset.outcomes || 0) > n, before);
  return page.textContent('#outcome');
}

function eventCount(text) {
  return line.sim.events.filter((e) => e === text).length;
}

describe('the line and its boards', () => {
  test('both boards are shown with their own values, and the first is chosen', async () => {
    const { context, page, problems } = await openConsole();
    // With --steady the simulator's board A reads 23.00 + A degrees.
    await page.waitForFunction(() => document.querySelector('#board-3 ~ dl [data-field="temp"]')?.textContent === '26.00');
    assert.equal(await page.textContent('#board-0 ~ dl [data-field="temp"]'), '23.00');
    assert.equal(await page.textContent('#board-3 ~ dl [data-field="temp"]'), '26.00');
    assert.deepEqual(await page.$$eval('.board-pick', (bs) => bs.map((b) => b.dataset.address)), ['0', '3']);
    assert.equal(await page.getAttribute('#board-0', 'aria-pressed'), 'true');
    assert.equal(await page.getAttribute('#board-3', 'aria-pressed'), 'false');
    assert.equal(await page.textContent('#detail-address'), '0');
    assert.equal(await page.textContent('#detail [data-field="temp"]'), '23.00');
    // The line is named by its port as serve was given it.
    assert.equal(await page.textContent('#line-name'), line.sim.pty);
    for (const a of ['0', '3']) {
      assert.match(await page.textContent(`#board-${a} .link-badge`), /v poradku/);
      assert.match(await page.textContent(`#board-${a} ~ dl [data-field="clock"]`), /^\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d$/);
      assert.match(await page.textContent(`#board-${a} ~ dl [data-field="inputs0"]`), /^[01]{4} [01]{4}$/);
    }

    // Choosing board 3 shows its values in the details; the control keeps the focus.
    await page.focus('#board-3');
    await page.keyboard.press('Enter');
    assert.equal(await page.getAttribute('#board-3', 'aria-pressed'), 'true');
    assert.equal(await page.textContent('#detail-address'), '3');
    assert.equal(await page.textContent('#detail [data-field="temp"]'), '26.00');
    await pageAfterRounds(page, 1);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'board-3');
    assert.equal(await page.textContent('#health-link'), 'v poradku');
    assert.equal(await page.textContent('#health-available'), 'ano');
    assert.ok(Number(await page.textContent('#health-answers')) > 0);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('commands from the page', () => {
  test('a press of Start 0 sends exactly one frame and its outcome is shown', async () => {
    const { context, page } = await openConsole();
    const frames0 = line.sim.count(0, '5');
    const frames3 = line.sim.count(3, '5');
    const events = eventCount('board 0: start 0');
    assert.match(await press(page, '#ButtonStart0'), /^Deska 0, start 0: odpovedela \(\d+\.\d+ s\)$/);
    // A screen reader hears it without leaving the button.
    assert.equal(await page.getAttribute('#outcome', 'role'), 'status');
    assert.equal(await page.getAttribute('#outcome', 'aria-live'), 'polite');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'ButtonStart0');
    await pageAfterRounds(page, 2);
    assert.equal(line.sim.count(0, '5') - frames0, 1);
    assert.equal(line.sim.count(3, '5') - frames3, 0);
    assert.equal(eventCount('board 0: start 0') - events, 1);
    // The server's command lines name the command and who sent it.
    assert.match(await page.textContent('#command-lines li:last-child'), /start 0 by anna: answered/);
    await context.close();
  });

  // Each control sends its command to the chosen board (3), as boardsim's
  // event lines show; a value typed first where the control takes one. One
  // page, as an operator would use it.
  describe('each control goes to the chosen board', () => {
    let session;
    before(async () => {
      session = await openConsole({ lang: 'en' });
      await session.page.click('#board-3');
    });
    after(() => session.context.close());
    const cases = [
      { name: 'Lap 12', press: '#ButtonMezi12', before: '#ButtonStart1', event: /^board 3: lap 1 2 \d\d:\d\d\.\d{3}$/ },
      { name: 'Reset 1', press: '#ButtonNuluj1', event: /^board 3: reset 1$/ },
      { name: 'display mode C', press: '#RadioGroupModZobr-C', event: /^board 3: mode C$/ },
      { name: 'display mode O', press: '#RadioGroupModZobr-O', event: /^board 3: mode O$/ },
      { name: 'text', fill: ['#EditText', 'Ahoj hale'], press: '#CheckBoxText', event: /^board 3: text Ahoj hale$/ },
      { name: 'mask', fill: ['#MaskEditMaska', 'A7'], press: '#CheckBoxMaska', event: /^board 3: mask A7$/ },
      { name: 'OUT0', fill: ['#EditOut0', '4660'], press: '#CheckBoxOut0', event: /^board 3: out0 1234$/ },
      { name: 'set clock', press: '#CheckBoxNastavCas', event: /^board 3: clock set \d\d\.\d\d\.\d\d \d\d:\d\d:\d\d$/ },
    ];
    for (const c of cases) {
      test(c.name, async () => {
        const { page } = session;
        if (c.before) assert.match(await press(page, c.before), /: answered/);
        if (c.fill) await page.fill(c.fill[0], c.fill[1]);
        const from = line.sim.events.length;
        assert.match(await press(page, c.press), /^Board 3, .*: answered \(\d+\.\d{3} s\)$/);
        await pageAfterRounds(page, 1);
        const sent = line.sim.events.slice(from);
        assert.equal(sent.filter((e) => c.event.test(e)).length, 1, sent.join('\n'));
        assert.deepEqual(sent.filter((e) => e.startsWith('board 0:')), []);
      });
    }
  });

  // Outcomes the steady simulator does not give, each as the server words it,
  // handed to the page in place of the server's answer.
  test('each outcome and refusal is shown in the page\'s words', async () => {
    const { context, page } = await openConsole({ lang: 'cs' });
    const cases = [
      [200, { command: 'start 0', outcome: 'no_answer', answer: '', seconds: 0.2 }, 'Deska 0, start 0: Chybi odpoved'],
      [200, { command: 'start 0', outcome: 'bad_crc', answer: '', seconds: 0.1 }, 'Deska 0, start 0: Vadne CRC'],
      [503, { command: 'start 0', outcome: 'device_gone', answer: '', seconds: 0, reason: 'the line\'s device is away' },
        'Deska 0, start 0: Zarizeni linky chybi'],
      [503, { error: 'the service is ending' }, 'Deska 0, start 0: sluzba konci'],
      [422, { command: 'start 0', outcome: 'refused', reason: 'no board' }, 'Deska 0, start 0: odmitnuto (no board)'],
      [403, { error: 'this token may view but not send' }, 'Deska 0, start 0: tento token nesmi ovladat'],
      [404, { error: 'no board at this address on the line' }, 'Deska 0, start 0: na teto adrese neni deska'],
      [504, { error: 'no outcome in time' }, 'Deska 0, start 0: chyba serveru (504)'],
    ];
    for (const [status, body, shown] of cases) {
      await page.route('**/api/boards/*/commands', (route) => route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(body) }));
      assert.equal(await press(page, '#ButtonStart0'), shown);
      await page.unroute('**/api/boards/*/commands');
    }
    // A 401 means the token is no longer known here: back to signing in.
    await page.route('**/api/boards/*/commands', (route) => route.fulfill({ status: 401, contentType: 'application/json', body: '{"error":"x"}' }));
    await page.click('#ButtonStart0');
    await page.waitForSelector('#signin-form');
    assert.equal(await page.textContent('#signin-message'), 'Token nebyl prijat.');
    await context.close();
  });

  test('what the board cannot take is refused on the page, and a wrong value is not sent', async () => {
    const { context, page } = await openConsole({ lang: 'en' });
    const from = line.sim.frames().length;
    // The display takes at most 123 characters: the server refuses more.
    await page.fill('#EditText', 'x'.repeat(124));
    assert.match(await press(page, '#CheckBoxText'), /^Board 0, text x+: refused/);
    // Values the page itself knows to be wrong never leave it.
    for (const [field, value, button, words] of [
      ['#EditOut0', '65536', '#CheckBoxOut0', /out0: enter a whole number 0 to 65535/],
      ['#EditOut0', '', '#CheckBoxOut0', /out0: enter a whole number/],
      ['#MaskEditMaska', 'A', '#CheckBoxMaska', /mask: the mask is two characters/],
    ]) {
      await page.fill(field, value);
      assert.match(await press(page, button), words);
    }
    await pageAfterRounds(page, 1);
    const commands = line.sim.frames().slice(from).filter((f) => !['4', '1', '3', 'H', 'I'].includes(f.text));
    assert.deepEqual(commands, []);
    await context.close();
  });
});

describe('two pages', () => {
  test('a change made from one page shows on both within a round', async () => {
    const a = await openConsole({ lang: 'cs' });
    const b = await openConsole({ lang: 'en', token: line.tokens.viewer });
    for (const p of [a.page, b.page]) await p.click('#board-3');
    // Stopwatch 0 of board 3 is not running: nothing in this file starts it.
    assert.equal(await a.page.textContent('#detail [data-field="state0"]'), CAPTIONS.cs['RadioGroupStop.items'][0]);
    const rounds = [];
    const stream = readRounds(line.url, line.tokens.viewer, (r) => rounds.push(r));
    assert.match(await press(a.page, '#ButtonStart0'), /start 0: odpovedela/);
    // The first round that carries the change, as the server sent it, and the
    // end of the round after it.
    const changedIn = () => rounds.find((r) => r.boards.find((x) => x.address === 3).state.state0 !== 'STOP');
    while (!changedIn() || !rounds.some((r) => r.round === changedIn().round + 1)) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    await stream.stop();
    const changed = changedIn();
    const nextEnd = rounds.find((r) => r.round === changed.round + 1).ended_at_ms;
    for (const [p, lang] of [[a.page, 'cs'], [b.page, 'en']]) {
      await p.waitForFunction((r) => Number(document.getElementById('main').dataset.round) >= r, changed.round + 1);
      const shown = await p.evaluate((r) => window.merovinRenders.find((x) => x.round === r), changed.round);
      assert.ok(shown, `round ${changed.round} was not shown`);
      assert.ok(shown.shownMs <= nextEnd, `round ${changed.round} was shown after the next round had ended`);
      assert.notEqual(await p.textContent('#detail [data-field="state0"]'), CAPTIONS[lang]['RadioGroupStop.items'][0]);
      assert.notEqual(await p.textContent('#board-3 ~ dl [data-field="stopwatch0"]'), '00:00.000');
    }
    await a.context.close();
    await b.context.close();
  });
});

describe('languages', () => {
  const pageTexts = { cs: { boards: 'Desky na lince', signOut: 'Odhlasit' }, en: { boards: 'Boards on the line', signOut: 'Sign out' } };
  for (const lang of ['cs', 'en']) {
    test(`in ${lang} the controls carry the window's captions`, async () => {
      const { context, page } = await openConsole({ lang });
      const c = CAPTIONS[lang];
      assert.equal(await page.getAttribute('html', 'lang'), lang);
      for (const id of ['ButtonStart0', 'ButtonMezi00', 'ButtonMezi13', 'ButtonNuluj1', 'CheckBoxNastavCas',
        'CheckBoxText', 'CheckBoxMaska', 'CheckBoxOut0']) {
        assert.equal(await page.textContent(`#${id}`), c[id], id);
      }
      for (const id of ['GroupBox3', 'GroupBoxCas', 'RadioGroupModZobr', 'GroupBox5', 'GroupBox6', 'GroupBox7']) {
        assert.equal(await page.textContent(`#${id} > legend`), c[id], id);
      }
      const modes = await page.$$eval('#mode-buttons button', (bs) => bs.map((b) => b.textContent));
      assert.deepEqual(modes, c['RadioGroupModZobr.items'].map((s) => s.replace(/\s+/g, ' ').trim()));
      assert.equal(await page.textContent('#boards-title'), pageTexts[lang].boards);
      assert.equal(await page.textContent('#sign-out'), pageTexts[lang].signOut);
      // The accessible names are those captions too.
      assert.equal(await page.getByRole('button', { name: c.ButtonNuluj0, exact: true }).count(), 1);
      assert.equal(await page.getByRole('textbox', { name: c.GroupBox6, exact: true }).count(), 1);
      await context.close();
    });
  }
});

describe('access', () => {
  // Every refused request: the status, and no frame of the command.
  test('the API sends nothing without a token, with an unknown one, a viewer\'s, or a forged Origin', async () => {
    const cases = [
      { name: 'no token', headers: {}, status: 401 },
      { name: 'unknown token', headers: { Authorization: 'Bearer 00' + line.tokens.operator.slice(2) }, status: 401 },
      { name: 'viewer', headers: { Authorization: 'Bearer ' + line.tokens.viewer }, status: 403 },
      { name: 'forged Origin', headers: { Authorization: 'Bearer ' + line.tokens.operator, Origin: 'http://evil.example' }, status: 403 },
      { name: 'Origin of another port', headers: { Authorization: 'Bearer ' + line.tokens.operator, Origin: `http://127.0.0.1:${line.serve.port + 1}` }, status: 403 },
    ];
    const before = line.sim.count(0, 'F');
    for (const c of cases) {
      const res = await fetch(`${line.url}/api/boards/0/commands`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', ...c.headers },
        body: JSON.stringify({ command: 'reset', args: '0' }),
      });
      assert.equal(res.status, c.status, c.name);
      const body = await res.json();
      assert.equal(typeof body.error, 'string', c.name);
    }
    // The same request with the operator's token and the server's own Origin is
    // carried out: the count above would have seen it.
    const own = await fetch(`${line.url}/api/boards/3/commands`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + line.tokens.operator, Origin: line.url },
      body: JSON.stringify({ command: 'reset', args: '0' }),
    });
    assert.equal(own.status, 200);
    assert.equal((await own.json()).outcome, 'answered');
    await afterRounds(line.url, line.tokens.viewer, 2);
    assert.equal(line.sim.count(0, 'F'), before);
    assert.equal(line.sim.count(3, 'F') > 0, true);
    for (const [what, path, headers, status] of [
      ['the line without a token', '/api/line', {}, 401],
      ['the events without a token', '/api/events', {}, 401],
    ]) {
      const res = await fetch(line.url + path, { headers });
      assert.equal(res.status, status, what);
      await res.body?.cancel();
    }
  });

  test('a viewer\'s page shows the controls off and sends nothing', async () => {
    const { context, page } = await openConsole({ token: line.tokens.viewer });
    assert.equal(await page.isVisible('#viewer-note'), true);
    assert.match(await page.textContent('#viewer-note'), /jen prohlizet/);
    const enabled = await page.$$eval('#detail button[data-command], #detail input',
      (els) => els.filter((e) => !e.matches(':disabled')).map((e) => e.id));
    assert.deepEqual(enabled, []);
    const frames = line.sim.frames().length;
    await page.click('#ButtonStart0', { force: true });
    await page.click('#RadioGroupModZobr-B', { force: true });
    // Even the page's own request with the viewer's token is refused.
    const status = await page.evaluate(async () => {
      const res = await fetch('/api/boards/0/commands', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + sessionStorage.getItem('merovin.token') },
        body: JSON.stringify({ command: 'start', args: '0' }),
      });
      return res.status;
    });
    assert.equal(status, 403);
    await pageAfterRounds(page, 2);
    const commands = line.sim.frames().slice(frames).filter((f) => !['4', '1', '3', 'H', 'I'].includes(f.text));
    assert.deepEqual(commands, []);
    await context.close();
  });

  test('the token is taken from the address, kept for the tab and out of the address bar', async () => {
    const { context, page } = await openConsole();
    assert.equal(page.url(), `${line.url}/`);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('merovin.token')), line.tokens.operator);
    assert.equal(await page.textContent('#user-name'), 'anna (operator)');
    await page.reload();
    await page.waitForSelector('#main[data-round]');
    assert.equal(await page.isVisible('#ButtonStart0'), true);
    // Signing out forgets it.
    await page.click('#sign-out');
    assert.equal(await page.isVisible('#signin-form'), true);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('merovin.token')), null);
    // A token with "+", "/" and "=" as it stands in the address, and %-encoded,
    // given to the page already open (the browser only changes the fragment).
    for (const written of [line.tokens.kiosk, encodeURIComponent(line.tokens.kiosk)]) {
      await page.goto(`${line.url}/#token=${written}`);
      await page.waitForFunction(() => document.getElementById('user-name').textContent === 'kiosk (viewer)');
      assert.equal(page.url(), `${line.url}/`);
      assert.equal(await page.evaluate(() => sessionStorage.getItem('merovin.token')), line.tokens.kiosk);
      await page.click('#sign-out');
    }
    await context.close();
  });

  test('without a token the page asks for one; a wrong one is refused, the right one signs in', async () => {
    const context = await browser.newContext({ locale: 'en-GB' });
    const page = await context.newPage();
    await page.goto(line.url + '/');
    await page.waitForSelector('#signin-form');
    assert.equal(await page.isVisible('#console'), false);
    await page.getByLabel('Token').fill('not-a-token');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.waitForFunction(() => document.getElementById('signin-message').textContent !== '');
    assert.equal(await page.textContent('#signin-message'), 'The token was not accepted.');
    await page.getByLabel('Token').fill(line.tokens.operator);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.waitForSelector('#main[data-round]');
    assert.equal(await page.isVisible('#console'), true);
    assert.equal(await page.isVisible('#signin'), false);
    await context.close();
  });
});

describe('accessibility', () => {
  const cases = [
    { lang: 'cs', role: 'operator' },
    { lang: 'en', role: 'operator' },
    { lang: 'cs', role: 'viewer' },
    { lang: 'en', role: 'viewer' },
    { lang: 'cs', role: null },
  ];
  for (const c of cases) {
    test(`axe finds nothing serious: ${c.lang}, ${c.role ?? 'signed out'}`, async () => {
      // axe is put in through the test's channel; the page's own policy stays as
      // the server sends it.
      const context = await browser.newContext({ locale: LOCALES[c.lang] });
      const page = await context.newPage();
      await page.goto(c.role ? `${line.url}/#token=${line.tokens[c.role]}` : `${line.url}/`);
      await page.waitForSelector(c.role ? '#main[data-round]' : '#signin-form');
      if (c.role) await page.click('#board-3');
      await page.evaluate(AXE_SOURCE);
      const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
      const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`);
      assert.deepEqual(bad, []);
      // The run looked at the page's controls: their names' rules were checked and held.
      const passed = result.passes.map((p) => p.id);
      for (const rule of c.role ? ['button-name', 'label', 'color-contrast'] : ['label']) assert.ok(passed.includes(rule), rule);
      await context.close();
    });
  }
});

describe('the event stream', () => {
  // Runs last: it ends the server under the page.
  test('a page whose server went away shows it and takes up the rounds again when it is back', async () => {
    const { context, page } = await openConsole({ lang: 'en' });
    await page.waitForFunction(() => document.getElementById('stream-state').textContent === 'live');
    const before = line.serve.child.pid;
    const oldRound = await shownRound(page);
    const stopping = line.restartServe();
    await page.waitForFunction(() => /^again in \d+ s$/.test(document.getElementById('stream-state').textContent));
    await stopping;
    assert.notEqual(line.serve.child.pid, before);
    await page.waitForFunction(() => document.getElementById('stream-state').textContent === 'live');
    // The new server counts its rounds from the start, and the page follows it.
    const fresh = await afterRounds(line.url, line.tokens.viewer, 1);
    await page.waitForFunction((r) => Number(document.getElementById('main').dataset.round) >= r, fresh.round);
    assert.ok(await shownRound(page) < oldRound, `round ${await shownRound(page)} after ${oldRound}`);
    assert.equal(await page.isVisible('#console'), true);
    assert.equal(await page.textContent('#board-3 ~ dl [data-field="temp"]'), '26.00');
    await context.close();
  });
});
