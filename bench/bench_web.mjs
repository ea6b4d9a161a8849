// serve's browser console under load, against the board simulator's two
// boards (0 and 3), run by hand:
//   node bench/bench_web.mjs --cli build/merovin-cli --sim build/boardsim [--rounds 200] [--clients 50] [--idle 1000]
//     [--held-only]
//
// Four phases, the four twice (A B C D A B C D), so that a change of the
// machine's load during the run shows as a difference between the passes:
//   A  one page in headless Chromium;
//   H  the page, and IDLE silent connections held, measured only while none
//      is opened or closed (heldPhase below; not counted in the four);
//   B  the page, and IDLE connections held that send nothing, from as many
//      loopback addresses as the per-address cap needs; one the server
//      closes (its head's deadline) is opened again at once;
//   C  the same, but each connection sends its request head one byte a second;
//   D  the page and CLIENTS-1 readers of the event stream in this process,
//      each doing what the page does with a round (read the stream, split its
//      lines, parse the round's JSON), from four loopback addresses.
// In each phase:
// 1. serve's processor time per round: the sum of the first field of
//    /proc/PID/task/*/schedstat over the phase, by the rounds the page showed.
//    Each phase starts once the server's threads are quiet (see settle below).
// 2. The time from a round's end on the server (ended_at_ms) until the page
//    had shown it (the page's own record of each round it rendered): median
//    and 99th percentile over ROUNDS rounds.
// 3. The operator's request time: GET /api/line from 127.0.0.1 every 250 ms,
//    its median.
// Figures are ratios of one run, as the performance notes give them.
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { launchChromium, programArgs, startLine } from '../tests/browser/harness.mjs';

const argv = process.argv.slice(2);
const number = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 ? Number(argv[i + 1]) : fallback;
};
const ROUNDS = number('--rounds', 200);
const CLIENTS = number('--clients', 50);
const IDLE = number('--idle', 1000);
const HELD_ONLY = argv.includes('--held-only');  // phases A and H only
const PER_ADDRESS = 30;  // under the server's cap of 32 connections per address
const programs = programArgs(argv);

function taskCpuNs(pid) {
  const dir = `/proc/${pid}/task`;
  let sum = 0n;
  let tasks = 0;
  for (const t of fs.readdirSync(dir)) {
    try {
      sum += BigInt(fs.readFileSync(path.join(dir, t, 'schedstat'), 'utf8').split(' ')[0]);
      ++tasks;
    } catch {
      // A thread that ended between the listing and the read.
    }
  }
  return { ns: sum, tasks };
}

function perTaskNs(pid) {
  const dir = `/proc/${pid}/task`;
  const out = new Map();
  for (const t of fs.readdirSync(dir)) {
    try {
      out.set(t, Number(fs.readFileSync(path.join(dir, t, 'schedstat'), 'utf8').split(' ')[0]));
    } catch {
      // ended meanwhile
    }
  }
  return out;
}

// serve has two threads, the line's and the server's: a phase starts once
// at most those two used more than a millisecond in each of two seconds in a
// row, so that whatever another thread of a phase left (none is expected) is
// not billed to the next. Returns the seconds waited (at most a minute).
async function settle(pid) {
  let quiet = 0;
  for (let s = 1; s <= 60; ++s) {
    const a = perTaskNs(pid);
    await new Promise((r) => setTimeout(r, 1000));
    const b = perTaskNs(pid);
    const busy = [...b].filter(([t, ns]) => ns - (a.get(t) ?? 0) > 1e6).length;
    quiet = busy <= 2 ? quiet + 1 : 0;
    if (quiet >= 2) return s;
  }
  return 60;
}

function percentile(sorted, p) {
  if (!sorted.length) return NaN;
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[i];
}

// A reader of the event stream from a loopback address of its own choosing.
function readRoundsFrom(url, token, localAddress, onRound) {
  const { port } = new URL(url);
  let request;
  const done = new Promise((resolve) => {
    request = http.get({ host: '127.0.0.1', port, path: '/api/events', localAddress, agent: false,
      headers: { Authorization: 'Bearer ' + token, Accept: 'text/event-stream' } }, (res) => {
      let buffer = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => {
        buffer += chunk;
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const event = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const data = event.indexOf('data: ');
          if (event.startsWith('event: round\n') && data >= 0) onRound(JSON.parse(event.slice(data + 6)));
        }
      });
      res.on('end', resolve);
      res.on('error', resolve);
    });
    request.on('error', resolve);
  });
  return { stop: () => { request.destroy(); return done; } };
}

// IDLE connections, silent or sending a request head one byte a second; one
// that the server closes is opened again at once, unless reopen is false.
function holdIdle(url, count, drip, reopen = true) {
  const { port } = new URL(url);
  const head = 'GET /api/line HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer x\r\n\r\n';
  const sockets = new Set();
  let stopped = false;
  let reopened = 0;
  let connected = 0;
  let closed = 0;
  let step = 0;
  const open = (i) => {
    const localAddress = `127.0.2.${1 + Math.floor(i / PER_ADDRESS)}`;
    const s = net.connect({ host: '127.0.0.1', port, localAddress });
    s.on('error', () => {});
    s.on('connect', () => { ++connected; });
    s.on('close', () => {
      sockets.delete(s);
      ++closed;
      if (!stopped && reopen) { ++reopened; setTimeout(() => open(i), 10); }
    });
    sockets.add(s);
  };
  for (let i = 0; i < count; ++i) open(i);
  const dripping = drip ? setInterval(() => {
    const next = head[step++ % head.length];
    for (const s of sockets) if (!s.connecting) s.write(next);
  }, 1000) : null;
  return {
    reopened: () => reopened,
    open: () => sockets.size,
    connected: () => connected,
    closed: () => closed,
    stop: () => { stopped = true; clearInterval(dripping); for (const s of sockets) s.destroy(); },
  };
}

// The operator's GET /api/line from 127.0.0.1, every 250 ms until stopped: the times in ms.
function timeOperator(url, token) {
  const { port } = new URL(url);
  const times = [];
  let stopped = false;
  const once = () => new Promise((resolve) => {
    const t0 = process.hrtime.bigint();
    const req = http.get({ host: '127.0.0.1', port, path: '/api/line', agent: false,
      headers: { Authorization: 'Bearer ' + token } }, (res) => {
      res.resume();
      res.on('end', () => { if (res.statusCode === 200) times.push(Number(process.hrtime.bigint() - t0) / 1e6); resolve(); });
    });
    req.on('error', resolve);
  });
  const done = (async () => {
    while (!stopped) {
      await once();
      await new Promise((r) => setTimeout(r, 250));
    }
  })();
  return { stop: async () => { stopped = true; await done; return times.sort((a, b) => a - b); } };
}

async function shownRound(page) {
  return Number(await page.getAttribute('#main', 'data-round'));
}

// One phase: ROUNDS rounds as the page shows them, serve's processor time
// over them, and the page's delays for those rounds.
async function phase(name, page, pid, url, token) {
  const settledAfter = await settle(pid);
  const operator = timeOperator(url, token);
  const first = await shownRound(page);
  await page.waitForFunction((r) => Number(document.getElementById('main').dataset.round) > r, first);
  const start = await shownRound(page);
  const cpu0 = taskCpuNs(pid);
  await page.waitForFunction((r) => Number(document.getElementById('main').dataset.round) >= r, start + ROUNDS,
    { timeout: 0, polling: 100 });
  const cpu1 = taskCpuNs(pid);
  const end = await shownRound(page);
  const renders = await page.evaluate(([a, b]) => window.merovinRenders.filter((r) => r.round > a && r.round <= b), [start, end]);
  const delays = renders.map((r) => r.shownMs - r.endedAtMs).sort((x, y) => x - y);
  const rounds = end - start;
  const operatorMs = await operator.stop();
  return {
    operatorMs: percentile(operatorMs, 50),
    operatorAsked: operatorMs.length,
    name,
    rounds,
    shown: renders.length,
    cpuPerRoundUs: Number(cpu1.ns - cpu0.ns) / 1000 / rounds,
    tasks: `${cpu0.tasks}..${cpu1.tasks}`,
    medianMs: percentile(delays, 50),
    p99Ms: percentile(delays, 99),
    settledAfter,
    roundMs: renders.length > 1 ? (renders.at(-1).endedAtMs - renders[0].endedAtMs) / (renders.length - 1) : NaN,
  };
}

// The same figure as a phase's, for IDLE silent connections held: none is
// opened or closed while it is measured. The server closes a connection whose
// head has not come within its deadline (10 s), so the connections are opened
// together, measured from the first round shown after all are connected until
// the last round shown before 8.5 s after their opening, and then closed by
// us; again until ROUNDS rounds are measured.
async function heldPhase(name, page, pid, url, token) {
  let rounds = 0;
  let ns = 0n;
  let windows = 0;
  let closedWithin = 0;
  const settledAfter = await settle(pid);
  const operator = timeOperator(url, token);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const nextRound = async () => {
    const r = await shownRound(page);
    await page.waitForFunction((x) => Number(document.getElementById('main').dataset.round) > x, r, { polling: 'raf' });
    return { round: await shownRound(page), cpu: taskCpuNs(pid).ns };
  };
  while (rounds < ROUNDS) {
    const openedAt = Date.now();
    const idle = holdIdle(url, IDLE, false, false);
    while (idle.connected() < IDLE && Date.now() - openedAt < 5000) await sleep(20);
    if (idle.connected() < IDLE) throw new Error(`only ${idle.connected()} of ${IDLE} connections were made`);
    const first = await nextRound();
    let last = first;
    while (Date.now() - openedAt < 8500 - 500) last = await nextRound();
    closedWithin += idle.closed();
    idle.stop();
    rounds += last.round - first.round;
    ns += last.cpu - first.cpu;
    ++windows;
    await settle(pid);
  }
  const operatorMs = await operator.stop();
  return { name, rounds, windows, closedWithin, settledAfter, cpuPerRoundUs: Number(ns) / 1000 / rounds,
    operatorMs: percentile(operatorMs, 50) };
}

const line = await startLine(programs);
let browser;
const readers = [];
try {
  browser = await launchChromium(programs.chromium);
  const context = await browser.newContext({ locale: 'en-GB', viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(`${line.url}/#token=${line.tokens.viewer}`);
  await page.waitForSelector('#main[data-round]');
  const pid = line.serve.child.pid;

  const operatorToken = line.tokens.operator;
  const results = [];
  const readRates = [];
  const idleHeld = [];
  const held = [];
  for (let pass = 0; pass < 2; ++pass) {
    results.push({ kind: 'one', ...await phase('1 page', page, pid, line.url, operatorToken) });
    held.push(await heldPhase(`1 page + ${IDLE} silent, held`, page, pid, line.url, operatorToken));
    if (HELD_ONLY) continue;

    for (const drip of [false, true]) {
      const idle = holdIdle(line.url, IDLE, drip);
      await new Promise((r) => setTimeout(r, 2000));
      const reopenedBefore = idle.reopened();
      const name = `1 page + ${IDLE} ${drip ? 'dripping' : 'silent'}`;
      results.push({ kind: drip ? 'dripping' : 'idle', ...await phase(name, page, pid, line.url, operatorToken) });
      idleHeld.push(`${name}: ${idle.open()} open at the end, ${idle.reopened() - reopenedBefore} opened again in the phase`);
      idle.stop();
    }

    let parsed = 0;
    for (let i = 1; i < CLIENTS; ++i) {
      readers.push(readRoundsFrom(line.url, i % 2 ? line.tokens.viewer : line.tokens.operator, `127.0.3.${1 + (i % 4)}`,
        () => { ++parsed; }));
    }
    // Every reader has had its first round before the window opens.
    while (parsed < CLIENTS - 1) await new Promise((r) => setTimeout(r, 20));
    const before = parsed;
    const loaded = await phase(`${CLIENTS} clients (1 page + ${CLIENTS - 1} stream readers)`, page, pid, line.url, operatorToken);
    results.push({ kind: 'many', ...loaded });
    readRates.push((parsed - before) / (CLIENTS - 1) / loaded.rounds);
    await Promise.all(readers.splice(0).map((r) => r.stop()));
  }

  const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
  const one = results.filter((r) => r.kind === 'one');
  const idle = results.filter((r) => r.kind === 'idle');
  const dripping = results.filter((r) => r.kind === 'dripping');
  const many = results.filter((r) => r.kind === 'many');
  const base = mean(one.map((r) => r.cpuPerRoundUs));
  console.log(`serve --http, boards 0 and 3, ${ROUNDS} rounds a phase`);
  console.log('phase                                    settled s  rounds  shown  cpu/round us  ratio  threads  round ms  delay median ms  p99 ms  operator ms (n)');
  for (const r of results) {
    console.log(`${r.name.padEnd(40)} ${String(r.settledAfter).padStart(9)} ${String(r.rounds).padStart(6)} ${String(r.shown).padStart(6)} `
      + `${r.cpuPerRoundUs.toFixed(1).padStart(13)} ${(r.cpuPerRoundUs / base).toFixed(2).padStart(6)} `
      + `${r.tasks.padStart(8)} ${r.roundMs.toFixed(1).padStart(9)} ${String(r.medianMs).padStart(16)} ${String(r.p99Ms).padStart(7)}`
      + `  ${r.operatorMs.toFixed(2)} (${r.operatorAsked})`);
  }
  const ratios = (rs) => `${(mean(rs.map((r) => r.cpuPerRoundUs)) / base).toFixed(2)} (passes: ${rs.map((r, i) => (r.cpuPerRoundUs / one[i].cpuPerRoundUs).toFixed(2)).join(', ')})`;
  for (const [i, h] of held.entries()) {
    console.log(`${h.name}: ${h.rounds} rounds in ${h.windows} windows, ${h.cpuPerRoundUs.toFixed(1)} us a round, `
      + `${(h.cpuPerRoundUs / one[i].cpuPerRoundUs).toFixed(2)} against the page alone of its pass; `
      + `operator's GET median ${h.operatorMs.toFixed(2)} ms; `
      + `connections closed within the windows: ${h.closedWithin}`);
  }
  console.log(`processor time per round, ${IDLE} silent connections held (none opened or closed) against none: `
    + `${(mean(held.map((h) => h.cpuPerRoundUs)) / base).toFixed(2)}`);
  if (!HELD_ONLY) {
    console.log(`idle connections held: ${idleHeld.join('; ')}`);
    console.log(`rounds each stream reader parsed per round shown: ${readRates.map((x) => x.toFixed(3)).join(', ')}`);
    console.log(`processor time per round, ${IDLE} silent connections against none: ${ratios(idle)}`);
    console.log(`processor time per round, ${IDLE} connections dripping their heads against none: ${ratios(dripping)}`);
    console.log(`processor time per round, ${CLIENTS} clients against 1 page: ${ratios(many)}`);
    const operator = (rs) => `${(mean(rs.map((r) => r.operatorMs)) / mean(one.map((r) => r.operatorMs))).toFixed(2)}`
      + ` (passes: ${rs.map((r, i) => (r.operatorMs / one[i].operatorMs).toFixed(2)).join(', ')})`;
    console.log(`operator's GET /api/line, median, against none: ${IDLE} silent ${operator(idle)}; ${IDLE} dripping ${operator(dripping)}`);
    const delays = (rs) => rs.map((r) => `${r.medianMs}/${r.p99Ms}`).join(', ');
    console.log(`round's end to shown on the page, median/p99 ms: 1 page ${delays(one)}; ${IDLE} silent ${delays(idle)}; ${IDLE} dripping ${delays(dripping)}; ${CLIENTS} clients ${delays(many)}`);
  }
  await context.close();
} finally {
  await Promise.all(readers.map((r) => r.stop()));
  if (browser) await browser.close();
  await line.stop();
}
