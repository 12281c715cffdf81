// Page responsiveness during a whole install of a large pack: see run.sh. In the page, while the
// run goes (the second one, after the password dialog), it records every animation frame, every progress event as it arrives, when the page's
// DOM next changed after an event, and how late a 20 ms timer fires. Per step it prints the
// events, the frame rate and frame gaps, the delay from an event to the frame that shows the
// page's update of it ("event to paint"), and the timer lateness. Information only.
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  click, closeProgram, makeCase, openProgram, startFileServer, type, visible,
} from '../../tests/e2e/page/pageDriver.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const app = arg('app');
const work = arg('work');
const www = arg('www');
const serve = arg('serve');
const rounds = Number(arg('rounds', '3'));

// Runs in the page before the run starts.
function monitor() {
  const bench = { frames: [], events: [], painted: [], lags: [], stop: false };
  window.__pageBench = bench;
  let unreflected = null; // the earliest event the page's DOM has not changed for yet
  let reflected = null; // an event whose DOM change waits for its frame
  const frame = () => {
    const now = performance.now();
    bench.frames.push(now);
    if (reflected !== null) {
      bench.painted.push([reflected.at, now - reflected.at, reflected.step]);
      reflected = null;
    }
    if (!bench.stop) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  new MutationObserver(() => {
    if (unreflected !== null && reflected === null) {
      reflected = unreflected;
      unreflected = null;
    }
  }).observe(document.getElementById('root'), { subtree: true, childList: true, characterData: true, attributes: true });
  let expected = performance.now() + 20;
  const tick = () => {
    const now = performance.now();
    bench.lags.push([now, Math.max(0, now - expected)]);
    expected = now + 20;
    if (!bench.stop) setTimeout(tick, 20);
  };
  setTimeout(tick, 20);
  return window.__VELTRANE__.listen('installer://progress', (envelope) => {
    const now = performance.now();
    const payload = envelope?.payload ?? {};
    bench.events.push([now, payload.stepIndex, payload.kind, payload.kind === 'step' ? payload.statusMessage : '']);
    if (unreflected === null) unreflected = { at: now, step: payload.stepIndex };
  }).then(() => true);
}

const quantile = (values, q) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const ms = (value) => (Number.isFinite(value) ? `${value.toFixed(0)} ms` : '-');

// Figures of one time window.
function windowFigures(data, name, from, to) {
  const inside = (at) => at >= from && at <= to;
  const frames = data.frames.filter(inside);
  const gaps = frames.slice(1).map((at, i) => at - frames[i]);
  const painted = data.painted.filter(([at]) => inside(at)).map(([, delay]) => delay);
  const lags = data.lags.filter(([at]) => inside(at)).map(([, lag]) => lag);
  const seconds = (to - from) / 1000;
  const events = data.events.filter(([at]) => inside(at)).length;
  return {
    name,
    seconds,
    events,
    eventsPerSecond: events / seconds,
    fps: frames.length / seconds,
    gapMedian: quantile(gaps, 0.5),
    gapP95: quantile(gaps, 0.95),
    gapMax: gaps.length ? Math.max(...gaps) : NaN,
    paintMedian: quantile(painted, 0.5),
    paintP95: quantile(painted, 0.95),
    paintMax: painted.length ? Math.max(...painted) : NaN,
    lagP95: quantile(lags, 0.95),
    lagMax: lags.length ? Math.max(...lags) : NaN,
  };
}

// The whole run, and each step that took at least 0.1 s (from its first to its last event).
function runFigures(data) {
  const all = [windowFigures(data, 'whole run', data.events[0][0], data.events[data.events.length - 1][0])];
  for (const step of new Set(data.events.map(([, index]) => index))) {
    const times = data.events.filter(([, index]) => index === step).map(([at]) => at);
    if (times[times.length - 1] - times[0] < 100) continue;
    const name = data.events.find(([, index, kind]) => index === step && kind === 'step')?.[3] || `step ${step}`;
    all.push(windowFigures(data, name, times[0], times[times.length - 1]));
  }
  return all;
}

async function round(server, n) {
  const dir = join(work, `round-${n}`);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  const testCase = makeCase(dir, {
    modpack_url: server.url('pack.zip'),
    remote_version_url: server.url('version.txt'),
    install_forge: false,
  });
  const driver = await openProgram(app, testCase.env);
  try {
    await click(driver, 'welcome-start');
    await click(driver, 'path-next');
    await click(driver, 'options-next');
    await visible(driver, 'page-review');
    // The page starts the run without a password, so it stops at extraction and asks for one;
    // the plain pack opens with any. The measured run is the second one, which copies the
    // archive the first downloaded and extracts it.
    await click(driver, 'review-start');
    await visible(driver, 'password-dialog', 120_000);
    await type(driver, 'password-input', 'any');
    if (!process.env.NO_MONITOR) await driver.run(monitor);
    await click(driver, 'password-dialog-confirm');
    // Follows the run as the user sees it, every 2 s, until the Done page shows.
    const started = Date.now();
    for (;;) {
      const asked = Date.now();
      const seen = await driver.run(() => ({
        done: document.querySelector('[data-testid="page-done"]') !== null,
        step: document.querySelector('[data-testid="install-step-name"]')?.textContent ?? '',
        overall: document.querySelector('[data-testid="overall-progress"] [role="progressbar"]')?.getAttribute('aria-valuenow') ??
          document.querySelector('[data-testid="overall-progress"]')?.getAttribute('aria-valuenow') ?? '',
      }));
      if (process.env.TRACE) console.log(`  ${((Date.now() - started) / 1000).toFixed(1)} s: ${seen.step} ${seen.overall}% (answered in ${Date.now() - asked} ms)`);
      if (seen.done) break;
      if (Date.now() - started > 600_000) throw new Error('the install took longer than 10 minutes');
      await new Promise((resolve) => setTimeout(resolve, 2000));
    }
    const data = await driver.run(() => {
      window.__pageBench.stop = true;
      return window.__pageBench;
    });
    if (process.env.DUMP) writeFileSync(`${process.env.DUMP}-${n}.json`, JSON.stringify(data));
    const done = await driver.run(() => document.querySelector('[data-testid="page-done"]')?.textContent ?? '');
    if (!/Setup complete/.test(done)) throw new Error(`the install did not succeed: ${done.slice(0, 300)}`);
    return data;
  } finally {
    await closeProgram(driver);
    rmSync(dir, { recursive: true, force: true });
  }
}

async function main() {
  const server = await startFileServer({ serve, root: www, portFile: join(work, 'port') });
  try {
    const perWindow = new Map();
    for (let n = 1; n <= rounds; ++n) {
      const data = await round(server, n);
      const figures = runFigures(data);
      for (const f of figures) {
        if (!perWindow.has(f.name)) perWindow.set(f.name, []);
        perWindow.get(f.name).push(f);
      }
      console.log(`round ${n}: ${data.events.length} events in ${figures[0].seconds.toFixed(2)} s`);
    }
    // The median of each figure over the rounds.
    console.log('\nmedians over the rounds (steps of at least 0.1 s):');
    console.log('window            | s    | events | events/s | fps  | frame gap med/p95/max   | event to paint med/p95/max | timer lag p95/max');
    for (const [name, all] of perWindow) {
      const m = (key) => quantile(all.map((f) => f[key]), 0.5);
      console.log([
        name.padEnd(17),
        m('seconds').toFixed(2).padStart(4),
        String(Math.round(m('events'))).padStart(6),
        m('eventsPerSecond').toFixed(0).padStart(8),
        m('fps').toFixed(1).padStart(4),
        `${ms(m('gapMedian'))} / ${ms(m('gapP95'))} / ${ms(m('gapMax'))}`.padEnd(23),
        `${ms(m('paintMedian'))} / ${ms(m('paintP95'))} / ${ms(m('paintMax'))}`.padEnd(26),
        `${ms(m('lagP95'))} / ${ms(m('lagMax'))}`,
      ].join(' | '));
    }
  } finally {
    server.stop();
  }
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exitCode = 1;
});
