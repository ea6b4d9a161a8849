// What the browser tests, the benchmark and the screenshots share: the board
// simulator with its frame record, merovin-cli serve --http on a free port of
// 127.0.0.1 with an operator's and a viewer's token, and headless Chromium.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

export const HERE = path.dirname(fileURLToPath(import.meta.url));
export const SOURCE_DIR = path.resolve(HERE, '..', '..');
export const WEB_DIR = path.join(SOURCE_DIR, 'src', 'web');
export const CAPTIONS = JSON.parse(fs.readFileSync(path.join(WEB_DIR, 'captions.json'), 'utf8'));

// --cli PATH --sim PATH (and --chromium PATH) from the command line.
export function programArgs(argv = process.argv.slice(2)) {
  const take = (name, fallback) => {
    const i = argv.indexOf(name);
    return i >= 0 && i + 1 < argv.length ? argv[i + 1] : fallback;
  };
  const args = {
    cli: take('--cli', path.join(SOURCE_DIR, 'build', 'merovin-cli')),
    sim: take('--sim', path.join(SOURCE_DIR, 'build', 'boardsim')),
    chromium: take('--chromium', '/usr/bin/chromium'),
  };
  for (const module of ['playwright-core', 'axe-core']) {
    if (!fs.existsSync(path.join(HERE, 'node_modules', module))) {
      throw new Error(`${module} is not installed: run npm ci in ${HERE} (./test does)`);
    }
  }
  for (const [name, file] of Object.entries(args)) {
    if (!fs.existsSync(file)) throw new Error(`--${name}: ${file} is not there`);
  }
  return args;
}

// A port that was free a moment ago: bound to 0 and let go.
export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.unref();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function waitForExit(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => child.once('exit', () => resolve()));
}

async function stopChild(child, graceMs = 5000) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), graceMs);
  await waitForExit(child);
  clearTimeout(timer);
}

// One received frame of boardsim's --record file: "DATE TIME HEX... text="..." ...".
export function parseRecordLine(line) {
  const m = /^\S+ \S+ ((?:[0-9A-F]{2} )+)text="(.*)" checksum=(\w+) address=(\w+)/.exec(line);
  if (!m) return null;
  const bytes = m[1].trim().split(' ').map((h) => parseInt(h, 16));
  return { address: String.fromCharCode(bytes[1]), text: m[2], ok: m[3] === 'ok' && m[4] === 'ok' };
}

// boardsim playing the given boards, with --steady so that each board's
// temperature is 23.00 plus its address.
export async function startSimulator(sim, { addresses = '0,3', dir }) {
  const record = path.join(dir, 'frames.txt');
  const child = spawn(sim, ['--addresses', addresses, '--steady', '--record', record], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const events = [];
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const lines = readline.createInterface({ input: child.stdout });
  const pty = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`boardsim ended (${code}) before naming its device: ${stderr}`)));
  });
  lines.on('line', (l) => events.push(l));
  return {
    child,
    pty,
    events,
    record,
    frames() {
      const text = fs.existsSync(record) ? fs.readFileSync(record, 'utf8') : '';
      return text.split('\n').map(parseRecordLine).filter(Boolean);
    },
    // The frames to one board whose command text is exactly TEXT.
    count(address, text) {
      return this.frames().filter((f) => f.address === String(address) && f.text === text).length;
    },
    stop: () => stopChild(child),
  };
}

// A tokens file of the server: "NAME ROLE TOKEN" lines, mode 0600.
export function writeTokens(dir) {
  const tokens = {
    operator: crypto.randomBytes(24).toString('hex'),
    viewer: crypto.randomBytes(24).toString('hex'),
    // A token may have the characters of base64 and a few more; "+" and "/"
    // must come through the page's address unchanged.
    kiosk: crypto.randomBytes(24).toString('base64') + '+/~',
  };
  const file = path.join(dir, 'tokens');
  fs.writeFileSync(file, `anna operator ${tokens.operator}\nhall viewer ${tokens.viewer}\nkiosk viewer ${tokens.kiosk}\n`, { mode: 0o600 });
  fs.chmodSync(file, 0o600);
  return { file, tokens };
}

// merovin-cli serve --http on a free port, ready once its page is served.
// With fixedPort, on that port (a server started again where its pages are).
export async function startServe(cli, { pty, addresses = '0,3', tokensFile, extraArgs = [], fixedPort = 0 }) {
  for (let attempt = 0; ; ++attempt) {
    const port = fixedPort || await freePort();
    const child = spawn(cli, ['--port', pty, 'serve', '--addresses', addresses, ...extraArgs,
      '--http', `127.0.0.1:${port}`, '--http-tokens', tokensFile], { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    const url = `http://127.0.0.1:${port}`;
    const exited = waitForExit(child).then(() => 'exited');
    // Up to ten seconds for the first answer; a port taken in between by
    // someone else ends the program at once and another port is tried.
    for (let i = 0; i < 100; ++i) {
      const ok = await fetch(url + '/').then((r) => r.ok, () => false);
      if (ok) return { child, url, port, output: () => output, stop: () => stopChild(child) };
      if (await Promise.race([exited, new Promise((r) => setTimeout(() => r(''), 100))]) === 'exited') break;
    }
    await stopChild(child);
    if (attempt >= 2) throw new Error(`serve --http did not come up: ${output}`);
  }
}

export function tempDir(prefix = 'merovin-web-') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  fs.chmodSync(dir, 0o700);
  return dir;
}

// The line, its server and the two tokens, and their ending.
export async function startLine(programs, { addresses = '0,3', extraServeArgs = [] } = {}) {
  const dir = tempDir();
  const sim = await startSimulator(programs.sim, { addresses, dir });
  const { file, tokens } = writeTokens(dir);
  let serve;
  try {
    serve = await startServe(programs.cli, { pty: sim.pty, addresses, tokensFile: file, extraArgs: extraServeArgs });
  } catch (e) {
    await sim.stop();
    throw e;
  }
  return {
    dir,
    sim,
    serve,
    url: serve.url,
    tokens,
    // Ends serve and starts it again on the same port and line.
    async restartServe() {
      await this.serve.stop();
      this.serve = await startServe(programs.cli, { pty: sim.pty, addresses, tokensFile: file, extraArgs: extraServeArgs,
        fixedPort: this.serve.port });
    },
    async stop() {
      await this.serve.stop();
      await sim.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The server's event stream read as the page reads it; calls onRound with
// each round object until the returned stop() is called.
export function readRounds(url, token, onRound) {
  const control = new AbortController();
  const done = (async () => {
    const res = await fetch(url + '/api/events', {
      headers: { Authorization: 'Bearer ' + token, Accept: 'text/event-stream' },
      signal: control.signal,
    });
    if (!res.ok) throw new Error(`/api/events: ${res.status}`);
    const decoder = new TextDecoder();
    let buffer = '';
    let name = '';
    let data = [];
    for await (const chunk of res.body) {
      buffer += decoder.decode(chunk, { stream: true });
      let end;
      while ((end = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, end).replace(/\r$/, '');
        buffer = buffer.slice(end + 1);
        if (line === '') {
          if (name === 'round' && data.length) onRound(JSON.parse(data.join('\n')));
          name = '';
          data = [];
        } else if (line.startsWith('event:')) name = line.slice(6).trim();
        else if (line.startsWith('data:')) data.push(line.slice(5).replace(/^ /, ''));
      }
    }
  })().catch((e) => { if (!control.signal.aborted) throw e; });
  return { stop: () => { control.abort(); return done; }, done };
}

// Resolves once N more rounds than the current one have ended (read from
// the event stream), with the last round's object.
export async function afterRounds(url, token, n) {
  let first = null;
  let resolveRound;
  const reached = new Promise((r) => { resolveRound = r; });
  const stream = readRounds(url, token, (round) => {
    if (first === null) first = round.round;
    else if (round.round >= first + n) resolveRound(round);
  });
  const round = await Promise.race([reached, stream.done.then(() => { throw new Error('the event stream ended'); })]);
  await stream.stop();
  return round;
}

export async function launchChromium(executablePath) {
  const { chromium } = await import('playwright-core');
  return chromium.launch({ executablePath, args: ['--no-sandbox'] });
}
