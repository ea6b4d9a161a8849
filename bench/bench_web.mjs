// serve's browser console under load, against the board simulator's two
// boards (0 and 3), run by hand:
//   node bench/bench_web.mjs --cli build/merovin-cli --sim build/boardsim [--rounds 200] [--clients 50]
//
// 1. serve's processor time per round with one page connected, then with
//    CLIENTS: the same real page in headless Chromium plus CLIENTS-1 readers
//    of the event stream in this process, each doing what the page does with
//    a round (read the stream, split its lines, parse the round's JSON); the
//    pair twice (A B A B). Processor time is the sum of the first field of
//    /proc/PID/task/*/schedstat; rounds are counted from the events the page
//    showed. Each phase starts once the server's threads are quiet (see
//    settle below).
// 2. The time from a round's end on the server (ended_at_ms) until the page
//    had shown it (the page's own record of each round it rendered): median
//    and 99th percentile over ROUNDS rounds, in each of those phases.
// Figures are ratios of one run, as the performance notes give them.
import fs from 'node:fs';
import path from 'node:path';
import { launchChromium, programArgs, readRounds, startLine } from '../tests/browser/harness.mjs';

const argv = process.argv.slice(2);
const number = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 ? Number(argv[i + 1]) : fallback;
};
const ROUNDS = number('--rounds', 200);
const CLIENTS = number('--clients', 50);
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

// A connection that has ended is still watched by its server thread for the
// keep-alive time (cpp-httplib polls it), and so is an idle one the browser
// keeps open: a phase starts only once at most two threads (the line's and
// the listener's) used more than a millisecond in each of two seconds in a
// row, so that one phase's leftovers are not billed to the next. Returns the
// seconds waited (at most a minute).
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

async function shownRound(page) {
  return Number(await page.getAttribute('#main', 'data-round'));
}

// One phase: ROUNDS rounds as the page shows them, serve's processor time
// over them, and the page's delays for those rounds.
async function phase(name, page, pid) {
  const settledAfter = await settle(pid);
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
  return {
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

  // A B A B: one page, then CLIENTS, twice, so that a change of the
  // machine's load during the run shows as a difference between the pairs.
  const results = [];
  const readRates = [];
  for (let pass = 0; pass < 2; ++pass) {
    results.push(await phase('1 page', page, pid));
    let parsed = 0;
    for (let i = 1; i < CLIENTS; ++i) {
      readers.push(readRounds(line.url, i % 2 ? line.tokens.viewer : line.tokens.operator, () => { ++parsed; }));
    }
    // Every reader has had its first round before the window opens.
    while (parsed < CLIENTS - 1) await new Promise((r) => setTimeout(r, 20));
    const before = parsed;
    const loaded = await phase(`${CLIENTS} clients (1 page + ${CLIENTS - 1} stream readers)`, page, pid);
    results.push(loaded);
    readRates.push((parsed - before) / (CLIENTS - 1) / loaded.rounds);
    await Promise.all(readers.splice(0).map((r) => r.stop()));
  }

  const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
  const one = results.filter((_, i) => i % 2 === 0);
  const many = results.filter((_, i) => i % 2 === 1);
  const base = mean(one.map((r) => r.cpuPerRoundUs));
  console.log(`serve --http, boards 0 and 3, ${ROUNDS} rounds a phase`);
  console.log('phase                                    settled s  rounds  shown  cpu/round us  ratio  threads  round ms  delay median ms  p99 ms');
  for (const r of results) {
    console.log(`${r.name.padEnd(40)} ${String(r.settledAfter).padStart(9)} ${String(r.rounds).padStart(6)} ${String(r.shown).padStart(6)} `
      + `${r.cpuPerRoundUs.toFixed(1).padStart(13)} ${(r.cpuPerRoundUs / base).toFixed(2).padStart(6)} `
      + `${r.tasks.padStart(8)} ${r.roundMs.toFixed(1).padStart(9)} ${String(r.medianMs).padStart(16)} ${String(r.p99Ms).padStart(7)}`);
  }
  console.log(`rounds each stream reader parsed per round shown: ${readRates.map((x) => x.toFixed(3)).join(', ')}`);
  console.log(`processor time per round, ${CLIENTS} clients against 1 page: ${(mean(many.map((r) => r.cpuPerRoundUs)) / base).toFixed(2)}`
    + ` (pairs: ${many.map((r, i) => (r.cpuPerRoundUs / one[i].cpuPerRoundUs).toFixed(2)).join(', ')})`);
  const delays = (rs) => rs.map((r) => `${r.medianMs}/${r.p99Ms}`).join(', ');
  console.log(`round's end to shown on the page, median/p99 ms: 1 page ${delays(one)}; ${CLIENTS} clients ${delays(many)}`);
  await context.close();
} finally {
  await Promise.all(readers.map((r) => r.stop()));
  if (browser) await browser.close();
  await line.stop();
}
