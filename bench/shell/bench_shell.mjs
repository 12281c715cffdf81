// Measures the shell with its window test program: see run.sh. Prints medians.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { sleep, startDriver } from '../../tests/e2e/shell/webdriver.mjs';

const app = process.argv[process.argv.indexOf('--app') + 1];
const RUNS = 5;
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

// One start: spawn to the page's first frame, then memory after 3 s of idling.
async function startOnce(extraEnv = {}) {
  const started = performance.now();
  const child = spawn(app, [], {
    detached: true,
    stdio: ['ignore', 'pipe', 'ignore'],
    env: { ...process.env, ...extraEnv },
  });
  const firstFrame = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no first frame within 30 s')), 30_000);
    let buffer = '';
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      if (buffer.includes('first-render')) {
        clearTimeout(timer);
        resolve(performance.now() - started);
      }
    });
  });
  await sleep(3000);
  const pids = tree(child.pid);
  const sum = pids.map(memory).reduce((a, m) => ({ rss: a.rss + m.rss, pss: a.pss + m.pss }), { rss: 0, pss: 0 });
  const own = memory(child.pid);
  process.kill(-child.pid, 'SIGKILL');
  await new Promise((resolve) => child.once('exit', resolve));
  return { firstFrame, processes: pids.length, ...sum, ownRss: own.rss };
}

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
  const starts = [];
  for (let i = 0; i < RUNS; ++i) starts.push(await startOnce());
  console.log(`start-up to first frame (median of ${RUNS}): ${median(starts.map((s) => s.firstFrame)).toFixed(0)} ms`);
  console.log(`  runs: ${starts.map((s) => s.firstFrame.toFixed(0)).join(', ')} ms`);
  // Without a GPU (Xvfb) WebKit's DMA-BUF renderer falls back slowly; this shows how much.
  const plain = [];
  for (let i = 0; i < RUNS; ++i) plain.push(await startOnce({ WEBKIT_DISABLE_DMABUF_RENDERER: '1' }));
  const withRenderer = median(starts.map((s) => s.firstFrame));
  const withoutRenderer = median(plain.map((s) => s.firstFrame));
  console.log(`  with WEBKIT_DISABLE_DMABUF_RENDERER=1: ${withoutRenderer.toFixed(0)} ms ` +
    `(default / this = ${(withRenderer / withoutRenderer).toFixed(2)})`);
  console.log(`memory at idle, program + ${starts[0].processes - 1} web processes (median): ` +
    `RSS ${(median(starts.map((s) => s.rss)) / 1024).toFixed(1)} MiB, ` +
    `PSS ${(median(starts.map((s) => s.pss)) / 1024).toFixed(1)} MiB ` +
    `(program alone RSS ${(median(starts.map((s) => s.ownRss)) / 1024).toFixed(1)} MiB)`);

  const driver = await startDriver();
  try {
    await driver.startSession(app);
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
