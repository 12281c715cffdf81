// Driving the program's real page like a user: its data-testid controls through WebKitWebDriver,
// a loopback file server over the sample packs (tools/file_server.py), and one private set of
// folders and settings file per program start. Shared by the page end-to-end tests and the page
// benchmark.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { sleep, startDriver } from '../shell/webdriver.mjs';

export { sleep };

// Kills a process started in its own group, with everything it started.
export function killGroup(child) {
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {}
}

// tools/file_server.py (`serve`) over `root` on a free loopback port; `gets(name)` counts the GET
// requests it answered for one file.
export async function startFileServer({ serve, root, portFile, extra = [] }) {
  rmSync(portFile, { force: true });
  const child = spawn('python3', [serve, '--root', root, '--port', '0', '--port-file', portFile,
    '--max-seconds', '600', '--log', ...extra], { detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', (chunk) => {
    log += chunk;
  });
  const end = Date.now() + 10_000;
  while (!existsSync(portFile) || readFileSync(portFile, 'utf8') === '') {
    if (Date.now() > end) {
      killGroup(child);
      throw new Error('the file server did not start');
    }
    await sleep(50);
  }
  const port = Number(readFileSync(portFile, 'utf8'));
  return {
    child,
    url: (name) => `http://127.0.0.1:${port}/${name}`,
    gets: (name) => log.split('\n').filter((line) => line.includes(`"GET /${name} `)).length,
    stop: () => killGroup(child),
  };
}

// Private folders under `dir` (home, data, temp, a game folder holding a world) and the settings
// file in its stored (snake_case) form, written before the program starts.
export function makeCase(dir, settings) {
  const env = {
    HOME: join(dir, 'home'),
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_CACHE_HOME: join(dir, 'cache'),
    XDG_CONFIG_HOME: join(dir, 'config'),
    APPDATA: join(dir, 'appdata'),
    LOCALAPPDATA: join(dir, 'local'),
    TMPDIR: join(dir, 'tmp'),
  };
  for (const folder of Object.values(env)) mkdirSync(folder, { recursive: true });
  const game = join(dir, 'game');
  mkdirSync(join(game, 'saves', 'world'), { recursive: true });
  writeFileSync(join(game, 'saves', 'world', 'level.dat'), 'world');
  const settingsFile = join(env.APPDATA, 'veltrane', 'settings.json');
  mkdirSync(join(env.APPDATA, 'veltrane'), { recursive: true });
  writeFileSync(settingsFile, JSON.stringify({
    minecraft_dir: game,
    archive_channel: 'release',
    install_forge: true,
    step_delay_ms: 0,
    theme: 'light',
    language: 'en',
    ...settings,
  }, null, 2));
  return { dir, env, game, settingsFile };
}

// Starts the program (built with automation allowed) with one case's folders and waits for the
// page's first screen. The driver's process group holds the program.
export async function openProgram(app, env) {
  const driver = await startDriver(env);
  try {
    await driver.startSession(app);
    await driver.waitFor(() => document.querySelector('[data-testid="page-welcome"]') !== null, 'the Welcome page');
  } catch (error) {
    killGroup(driver.process);
    throw error;
  }
  return driver;
}

export async function closeProgram(driver) {
  try {
    await driver.request('DELETE', driver.s(''), undefined, 10_000);
  } catch {}
  killGroup(driver.process);
}

export const byTestId = (id) => `[data-testid="${id}"]`;

export async function element(driver, id) {
  const found = await driver.request('POST', driver.s('/element'), { using: 'css selector', value: byTestId(id) });
  return Object.values(found)[0];
}

export async function visible(driver, id, timeoutMs = 20_000) {
  await driver.waitFor(
    new Function(`const e = document.querySelector('${byTestId(id)}'); return e !== null && e.getClientRects().length > 0;`),
    `"${id}"`,
    timeoutMs,
  );
}

export async function gone(driver, id, timeoutMs = 20_000) {
  await driver.waitFor(new Function(`return document.querySelector('${byTestId(id)}') === null;`), `"${id}" to go`, timeoutMs);
}

export async function click(driver, id) {
  await visible(driver, id);
  // Waits for an enabled control: buttons turn on once the page has checked its inputs.
  await driver.waitFor(new Function(`const e = document.querySelector('${byTestId(id)}'); return e && !e.disabled;`), `"${id}" enabled`);
  await driver.request('POST', driver.s(`/element/${await element(driver, id)}/click`), {});
}

export async function type(driver, id, text) {
  await visible(driver, id);
  const ref = await element(driver, id);
  await driver.request('POST', driver.s(`/element/${ref}/clear`), {});
  // Clearing fires no input event here, so the page would keep the old text: an emptied field is
  // typed as one character and a backspace.
  await driver.request('POST', driver.s(`/element/${ref}/value`), { text: text === '' ? 'x\uE003' : text });
}

// Picks `value` in a select field: opens its list and clicks the option.
export async function choose(driver, id, value) {
  await click(driver, id);
  await visible(driver, `${id}-${value}`);
  await sleep(300); // the list's opening animation
  await click(driver, `${id}-${value}`);
  await gone(driver, `${id}-${value}`);
}

// The toasts: their text, a wait until one holds `text` (or, with `shown` false, none does; `what`
// names the wait in its failure), and closing them all.
const TOASTS = '[aria-live="polite"]';
export const toastText = (driver) => driver.run((selector) => document.querySelector(selector)?.textContent ?? '', TOASTS);
export async function waitForToast(driver, text, { shown = true, what = `a toast "${text}"` } = {}) {
  const holds = `(document.querySelector('${TOASTS}')?.textContent ?? '').includes(${JSON.stringify(text)})`;
  await driver.waitFor(new Function(`return ${shown ? '' : '!'}${holds};`), what);
}
export const closeToasts = (driver) =>
  driver.run((selector) => document.querySelectorAll(`${selector} button[aria-label]`).forEach((b) => b.click()), TOASTS);

// Input as the keyboard and the mouse give it: keys pressed with `chord` held together
// (WebDriver key codes), and a left click at a point of the window.
export const KEY = { TAB: '\uE004', SHIFT: '\uE008', ESCAPE: '\uE00C' };
async function perform(driver, source) {
  await driver.request('POST', driver.s('/actions'), { actions: [source] });
  await driver.request('DELETE', driver.s('/actions'));
}
export async function pressKeys(driver, chord) {
  const down = chord.map((value) => ({ type: 'keyDown', value }));
  const up = [...chord].reverse().map((value) => ({ type: 'keyUp', value }));
  await perform(driver, { type: 'key', id: 'keyboard', actions: [...down, ...up] });
}
export async function clickAt(driver, x, y) {
  await perform(driver, {
    type: 'pointer',
    id: 'mouse',
    parameters: { pointerType: 'mouse' },
    actions: [
      { type: 'pointerMove', x, y, origin: 'viewport' },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
    ],
  });
}

// Where the keyboard focus is: the focused element's data-testid (or its tag name), and whether
// it lies inside the element with test id `within`.
export const focused = (driver, within) => driver.run((selector) => {
  const active = document.activeElement;
  const box = selector ? document.querySelector(selector) : null;
  return { id: active?.dataset?.testid ?? active?.tagName ?? null, inside: Boolean(box && active && box.contains(active)) };
}, within ? byTestId(within) : null);

export const textOf = (driver, id) =>
  driver.run((selector) => document.querySelector(selector)?.textContent ?? null, byTestId(id));

// The window as it stands on the X display. (WebDriver's own screenshot waits for a composited
// frame, and the program draws its page without GL compositing, so that call never answers.)
export async function screenshot(driver, folder, name) {
  await sleep(350); // page transitions settle
  const box = await driver.run(() => [window.screenX, window.screenY, window.outerWidth, window.outerHeight]);
  const [x, y, width, height] = box.map((value) => Math.max(0, Math.round(value)));
  const png = execFileSync('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage', 'png:-'],
    { maxBuffer: 64 << 20, timeout: 20_000 });
  writeFileSync(join(folder, `${name}.png`), png);
}
