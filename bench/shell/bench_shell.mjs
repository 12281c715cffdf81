// Measures the start-up of veltrane-setup beside a bare WebKitGTK window, and the shell's event
// throughput with its window test program: see run.sh. Prints medians.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { sleep, startDriver } from '../../tests/e2e/shell/webdriver.mjs';

const argument = (name) => process.argv[process.argv.indexOf(name) + 1];
const app = argument('--app');
const bareWindow = argument('--bare');
const probe = argument('--probe');
const windowTestApp = argument('--window-test-app');
const RUNS = 5;
const STARTS = 7;
// The page store's start-up calls go out together; this one stands for them.
const STARTUP_CALL = 'load_settings';
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

function children(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) found.push(Number(entry));
    } catch {}
  }
  return found;
}

function tree(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; ++i) all.push(...children(all[i]));
  return all;
}

// Resident and proportional set sizes (KiB) of a process, from smaps_rollup.
function memory(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number((text.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm')) || [0, 0])[1]);
    return { rss: field('Rss'), pss: field('Pss') };
  } catch {
    return { rss: 0, pss: 0 };
  }
}

// One start of `program` with the first-message probe preloaded: exec to the moment the program
// reads the first message its page posts (for the setup program: the page's first command call)
// and, when `until` names a command, to that command's call; then memory after 3 s of idling.
async function startOnce(program, until, extraEnv = {}) {
  const started = process.hrtime.bigint(); // CLOCK_MONOTONIC, as the probe's stamps
  const child = spawn(program, [], {
    detached: true,
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, LD_PRELOAD: probe, ...extraEnv },
  });
  const since = (stamp) => Number(BigInt(stamp) - started) / 1e6;
  const times = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${program}: no message from its page within 30 s`)), 30_000);
    let buffer = '';
    child.stderr.on('data', (chunk) => {
      buffer += chunk;
      const messages = [...buffer.matchAll(/^page-message (\d+) (\S+)$/gm)];
      const named = until ? messages.find((m) => m[2] === until) : messages[0];
      if (messages.length && named) {
        clearTimeout(timer);
        resolve({ firstMessage: since(messages[0][1]), named: since(named[1]) });
      }
    });
  });
  await sleep(3000);
  const pids = tree(child.pid);
  const sum = pids.map(memory).reduce((a, m) => ({ rss: a.rss + m.rss, pss: a.pss + m.pss }), { rss: 0, pss: 0 });
  const own = memory(child.pid);
  process.kill(-child.pid, 'SIGKILL');
  await new Promise((resolve) => child.once('exit', resolve));
  return { ...times, processes: pids.length, ...sum, ownRss: own.rss };
}

// The setup program and the bare window, started in turn (the order swapped every round so
// neither always runs on a warmer machine).
async function startPairs(extraEnv = {}) {
  const setup = [];
  const bare = [];
  for (let i = 0; i < STARTS; ++i) {
    if (i % 2 === 0) {
      setup.push(await startOnce(app, STARTUP_CALL, extraEnv));
      bare.push(await startOnce(bareWindow, null, extraEnv));
    } else {
      bare.push(await startOnce(bareWindow, null, extraEnv));
      setup.push(await startOnce(app, STARTUP_CALL, extraEnv));
    }
  }
  return { setup, bare };
}

const mib = (kib) => (kib / 1024).toFixed(1);
const runsOf = (starts, key = 'firstMessage') => starts.map((s) => s[key].toFixed(0)).join(', ');

async function throughput(driver, count) {
  return driver.run(async (n) => {
    const V = window.__VELTRANE__;
    const pings = async (until) => {
      const times = [];
      while (!until.done) {
        const t = performance.now();
        await V.invoke('ping');
        times.push(performance.now() - t);
      }
      return times;
    };
    const idleProbe = await V.invoke('probe_main_loop', { durationMs: 500 });
    // Idle round trip of a command handled on the main thread.
    const idle = { done: false };
    const idlePings = pings(idle);
    await new Promise((r) => setTimeout(r, 500));
    idle.done = true;
    const idleTimes = await idlePings;

    let received = 0;
    let inOrder = true;
    const unlisten = await V.listen('test://progress', (e) => {
      if (e.payload.index !== received) inOrder = false;
      received += 1;
    });
    const busy = { done: false };
    const busyPings = pings(busy);
    let frames = 0;
    let longestFrame = 0;
    let last = performance.now();
    const frame = (now) => {
      longestFrame = Math.max(longestFrame, now - last);
      last = now;
      frames += 1;
      if (!busy.done) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    const t0 = performance.now();
    const probe = V.invoke('probe_main_loop', { durationMs: 400 });
    await V.invoke('emit_progress', { count: n });
    const elapsed = performance.now() - t0;
    const floodProbe = await probe;
    busy.done = true;
    const busyTimes = await busyPings;
    await unlisten();
    const med = (v) => { const s = [...v].sort((a, b) => a - b); return s[s.length >> 1]; };
    return {
      received, inOrder, elapsed,
      idlePing: med(idleTimes), busyPing: med(busyTimes), busyPingMax: Math.max(...busyTimes),
      pingsDuringFlood: busyTimes.length, frames, longestFrame, idleProbe, floodProbe,
    };
  }, count);
}

async function main() {
  const { setup, bare } = await startPairs();
  const setupMs = median(setup.map((s) => s.firstMessage));
  const callsMs = median(setup.map((s) => s.named));
  const bareMs = median(bare.map((s) => s.firstMessage));
  console.log(`start-up, exec to the first message from the page (median of ${STARTS}, started in turn):`);
  console.log(`  veltrane-setup, the page's first command call: ${setupMs.toFixed(0)} ms   runs: ${runsOf(setup)}`);
  console.log(`  veltrane-setup, the store's start-up calls (${STARTUP_CALL}): ${callsMs.toFixed(0)} ms   ` +
    `runs: ${runsOf(setup, 'named')}`);
  console.log(`  bare WebKitGTK window, its one message at load: ${bareMs.toFixed(0)} ms   runs: ${runsOf(bare)}`);
  console.log(`  veltrane-setup / bare window: first call ${(setupMs / bareMs).toFixed(2)}, ` +
    `start-up calls ${(callsMs / bareMs).toFixed(2)}`);
  // Without a GPU (Xvfb) WebKit's DMA-BUF renderer falls back slowly; this shows how much.
  const plain = await startPairs({ WEBKIT_DISABLE_DMABUF_RENDERER: '1' });
  const plainSetup = median(plain.setup.map((s) => s.firstMessage));
  const plainBare = median(plain.bare.map((s) => s.firstMessage));
  console.log(`  with WEBKIT_DISABLE_DMABUF_RENDERER=1: veltrane-setup ${plainSetup.toFixed(0)} ms, ` +
    `bare window ${plainBare.toFixed(0)} ms (ratio ${(plainSetup / plainBare).toFixed(2)})`);

  for (const [name, starts] of [['veltrane-setup', setup], ['bare window', bare]]) {
    console.log(`memory at idle, ${name} + ${starts[0].processes - 1} web processes (median): ` +
      `RSS ${mib(median(starts.map((s) => s.rss)))} MiB, PSS ${mib(median(starts.map((s) => s.pss)))} MiB ` +
      `(program alone RSS ${mib(median(starts.map((s) => s.ownRss)))} MiB)`);
  }
  console.log(`  PSS veltrane-setup / bare window: ` +
    `${(median(setup.map((s) => s.pss)) / median(bare.map((s) => s.pss))).toFixed(2)}`);
  if (process.argv.includes('--startup-only')) return;

  const driver = await startDriver();
  try {
    await driver.startSession(windowTestApp);
    await driver.waitFor(() => document.body && document.body.dataset.ready === '1', 'the page');
    const rounds = [];
    for (let i = 0; i < RUNS; ++i) rounds.push(await throughput(driver, 50000));
    const ok = rounds.every((r) => r.received === 50000 && r.inOrder);
    const elapsed = median(rounds.map((r) => r.elapsed));
    console.log(`50,000 events from a worker to the page (median of ${RUNS}): ${elapsed.toFixed(0)} ms, ` +
      `${(50000 / elapsed * 1000).toFixed(0)} events/s, all in order: ${ok}`);
    const idle = median(rounds.map((r) => r.idlePing));
    const busy = median(rounds.map((r) => r.busyPing));
    const late = (key, field) => median(rounds.map((r) => r[key][field])).toFixed(2);
    console.log(`main-thread task delay: idle median ${late('idleProbe', 'medianMs')} ms (max ${late('idleProbe', 'maxMs')}), ` +
      `during the flood median ${late('floodProbe', 'medianMs')} ms (max ${late('floodProbe', 'maxMs')})`);
    console.log(`command round trip from the page: idle ${idle.toFixed(1)} ms, during the flood ${busy.toFixed(1)} ms, ` +
      `worst ${median(rounds.map((r) => r.busyPingMax)).toFixed(0)} ms (replies queue behind the events sent before them)`);
    console.log(`page frames during the flood: ${median(rounds.map((r) => r.frames))}, ` +
      `longest gap ${median(rounds.map((r) => r.longestFrame)).toFixed(0)} ms`);
  } finally {
    try { await driver.request('DELETE', driver.s(''), undefined, 10_000); } catch {}
    try { process.kill(-driver.process.pid, 'SIGKILL'); } catch {}
  }
}

main().then(() => process.exit(0), (error) => { console.error(error); process.exit(1); });
