// Page end-to-end tests: the program with its real page, driven through WebKitWebDriver like a
// user (clicks and typing on the page's data-testid controls), against a sample pack served by a
// loopback file server. Each test starts the program afresh with its own home, data, settings and
// temp folders and a settings file written before the start. Screenshots of the pages go to the
// screenshot folder. Run by run_page_tests.sh under xvfb-run.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { sleep, startDriver } from '../shell/webdriver.mjs';

const options = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, arg, i, all) => {
    if (arg.startsWith('--')) pairs.push([arg.slice(2), all[i + 1]]);
    return pairs;
  }, []),
);
const { app, work, www, serve, shots } = options;
if (!app || !work || !www || !serve || !shots) {
  console.error('usage: page_test.mjs --app <program> --work <folder> --www <folder> --serve <serve.py> --shots <folder>');
  process.exit(2);
}
const PASSWORD = 'sample-secret';
const PACK_VERSION = readFileSync(join(www, 'version.txt'), 'utf8').trim();

const children = [];
function killAll() {
  for (const child of children) {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {}
  }
}
const watchdog = setTimeout(() => {
  console.error('not ok - the page tests took longer than 220 s');
  killAll();
  process.exit(1);
}, 220_000);

// A loopback file server over the sample packs; `gets(name)` counts the GET requests it answered
// for one file.
async function startServer(extra = []) {
  const portFile = join(work, `port-${children.length}`);
  const child = spawn('python3', [serve, '--root', www, '--port', '0', '--port-file', portFile,
    '--max-seconds', '300', '--verbose', ...extra], { detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  children.push(child);
  let log = '';
  child.stderr.on('data', (chunk) => {
    log += chunk;
  });
  const end = Date.now() + 10_000;
  while (!existsSync(portFile) || readFileSync(portFile, 'utf8') === '') {
    if (Date.now() > end) throw new Error('the file server did not start');
    await sleep(50);
  }
  const port = Number(readFileSync(portFile, 'utf8'));
  return {
    url: (name) => `http://127.0.0.1:${port}/${name}`,
    gets: (name) => log.split('\n').filter((line) => line.includes(`"GET /${name} `)).length,
    stop: () => {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {}
    },
  };
}

// One test's private folders and its settings file in the stored (snake_case) form.
let caseNumber = 0;
function makeCase(settings) {
  caseNumber += 1;
  const dir = join(work, `case-${caseNumber}`);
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

// Starts the program for one test case and waits for the page's first screen.
let current = null;
async function open(testCase) {
  const driver = await startDriver(testCase.env);
  current = driver;
  children.push(driver.process);
  await driver.startSession(app);
  await driver.waitFor(() => document.querySelector('[data-testid="page-welcome"]') !== null, 'the Welcome page');
  return driver;
}

// Tests call this when done; the session ends after the test, so a failure can still show the
// page.
async function close() {}

async function endSession(driver) {
  try {
    await driver.request('DELETE', driver.s(''), undefined, 10_000);
  } catch {}
  try {
    process.kill(-driver.process.pid, 'SIGKILL');
  } catch {}
}

const byTestId = (id) => `[data-testid="${id}"]`;

async function element(driver, id) {
  const found = await driver.request('POST', driver.s('/element'), { using: 'css selector', value: byTestId(id) });
  return Object.values(found)[0];
}

async function visible(driver, id, timeoutMs = 20_000) {
  await driver.waitFor(
    new Function(`const e = document.querySelector('${byTestId(id)}'); return e !== null && e.getClientRects().length > 0;`),
    `"${id}"`,
    timeoutMs,
  );
}

async function click(driver, id) {
  await visible(driver, id);
  // Waits for an enabled control: buttons turn on once the page has checked its inputs.
  await driver.waitFor(new Function(`const e = document.querySelector('${byTestId(id)}'); return e && !e.disabled;`), `"${id}" enabled`);
  await driver.request('POST', driver.s(`/element/${await element(driver, id)}/click`), {});
}

async function type(driver, id, text) {
  await visible(driver, id);
  const ref = await element(driver, id);
  await driver.request('POST', driver.s(`/element/${ref}/clear`), {});
  if (text !== '') await driver.request('POST', driver.s(`/element/${ref}/value`), { text });
}

// Picks `value` in a select field: opens its list and clicks the option.
async function choose(driver, id, value) {
  await click(driver, id);
  await visible(driver, `${id}-${value}`);
  await sleep(300); // the list's opening animation
  await click(driver, `${id}-${value}`);
  await driver.waitFor(
    new Function(`return document.querySelector('${byTestId(`${id}-${value}`)}') === null;`),
    `the list of "${id}" to close`,
  );
}

const textOf = (driver, id) =>
  driver.run((selector) => document.querySelector(selector)?.textContent ?? null, byTestId(id));

async function screenshot(driver, name) {
  await sleep(350); // page transitions settle
  const png = await driver.request('GET', driver.s('/screenshot'));
  writeFileSync(join(shots, `${name}.png`), Buffer.from(png, 'base64'));
}

const results = [];
async function test(name, body) {
  if (process.env.PAGE_TEST_ONLY && !name.includes(process.env.PAGE_TEST_ONLY)) return;
  const started = Date.now();
  try {
    await body();
    results.push(true);
    console.log(`ok - ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (error) {
    results.push(false);
    console.log(`not ok - ${name}\n  ${String(error.stack || error).split('\n').join('\n  ')}`);
    if (current) {
      // What the page showed when the test failed.
      try {
        const text = await current.run(() => document.body.innerText + ' LOGS: ' +
          (document.querySelector('[data-testid="logs-box"]')?.textContent ?? '') + ' STEPS: ' +
          Array.from(document.querySelectorAll('[data-testid^="step-"]')).map((e) => `${e.dataset.testid}=${e.dataset.state}`).join(' '));
        console.log(`  page text: ${text.replace(/\s+/g, ' ').slice(0, 1500)}`);
        await screenshot(current, `failed-${results.length}`);
      } catch {}
    }
  }
  if (current) await endSession(current);
  current = null;
}

// Welcome to Review through the wizard's buttons, shooting each page as `theme`.
async function walkToReview(driver, theme) {
  await screenshot(driver, `welcome-${theme}`);
  await click(driver, 'welcome-start');
  await visible(driver, 'page-path');
  await screenshot(driver, `path-${theme}`);
  await click(driver, 'path-next');
  await visible(driver, 'page-options');
  await screenshot(driver, `options-${theme}`);
  await click(driver, 'options-next');
  await visible(driver, 'page-review');
  await screenshot(driver, `review-${theme}`);
}

// The page asks for the archive password on the Install page once extraction needs it.
async function answerPassword(driver) {
  await visible(driver, 'password-dialog', 30_000);
  await type(driver, 'password-input', PASSWORD);
  await click(driver, 'password-dialog-confirm');
}

function checkInstalled(game) {
  for (const folder of ['mods', 'config', 'resourcepacks', 'shaderpacks', 'kubejs']) {
    assert.ok(existsSync(join(game, folder)), `${folder} is missing`);
  }
  assert.ok(existsSync(join(game, 'mods', 'sample-mod-1.jar')));
  assert.ok(existsSync(join(game, 'config', 'sample', 'settings.json')));
  assert.equal(readFileSync(join(game, 'veltraneversion.qvtx'), 'utf8'), `${PACK_VERSION}\n`);
  assert.match(readFileSync(join(game, 'options.txt'), 'utf8'), /renderDistance:12/);
  assert.ok(existsSync(join(game, 'servers.dat')));
  assert.equal(readFileSync(join(game, 'saves', 'world', 'level.dat'), 'utf8'), 'world');
}

async function main() {
  const server = await startServer();

  await test('a fresh install goes from Welcome to Done and fills the game folder', async () => {
    const testCase = makeCase({
      remote_version_url: server.url('version.txt'),
      modpack_url: server.url('pack.zip'),
    });
    const driver = await open(testCase);
    try {
      await walkToReview(driver, 'light');
      await click(driver, 'review-start');
      await visible(driver, 'page-install');
      await screenshot(driver, 'install-light');
      await answerPassword(driver);
      await visible(driver, 'page-done', 30_000);
      await screenshot(driver, 'done-light');
      checkInstalled(testCase.game);
      assert.ok(server.gets('pack.zip') >= 1);
    } finally {
      await close(driver);
    }
  });

  await test('the password dialog refuses a blank and a wrong password, then the right one installs', async () => {
    const testCase = makeCase({
      remote_version_url: server.url('version.txt'),
      modpack_url: server.url('secret.zip'),
      theme: 'dark',
    });
    const driver = await open(testCase);
    try {
      await walkToReview(driver, 'dark');
      await click(driver, 'review-start');
      await visible(driver, 'page-install');
      await screenshot(driver, 'install-dark');
      await visible(driver, 'password-dialog', 30_000);
      await screenshot(driver, 'password-dialog-dark');
      const downloads = server.gets('secret.zip');
      assert.ok(downloads >= 1);

      await click(driver, 'password-dialog-confirm');
      await visible(driver, 'password-required');

      await type(driver, 'password-input', 'not-the-password');
      await click(driver, 'password-dialog-confirm');
      // The second run ends with the wrong-password question.
      await driver.waitFor(
        () => /wrong|incorrect|invalid/i.test(document.querySelector('[data-testid="password-dialog"]')?.textContent ?? ''),
        'the wrong-password dialog',
        30_000,
      );
      await screenshot(driver, 'password-wrong-dark');

      await type(driver, 'password-input', PASSWORD);
      await click(driver, 'password-dialog-confirm');
      await visible(driver, 'page-done', 30_000);
      await screenshot(driver, 'done-dark');
      checkInstalled(testCase.game);
      // Both later runs copied the archive the first one downloaded.
      assert.equal(server.gets('secret.zip'), downloads);
      // Saving on the Settings page keeps the password the dialog took, protected.
      await click(driver, 'nav-settings');
      await visible(driver, 'page-settings');
      await click(driver, 'settings-save');
      const end = Date.now() + 10_000;
      while (!readFileSync(testCase.settingsFile, 'utf8').includes('protected:v1:') && Date.now() < end) {
        await sleep(100);
      }
      const stored = readFileSync(testCase.settingsFile, 'utf8');
      assert.match(JSON.parse(stored).archive_password, /^protected:v1:/);
      assert.ok(!stored.includes(PASSWORD), 'the password is stored in clear');
    } finally {
      await close(driver);
    }
  });

  await test('an up-to-date folder asks before reinstalling: Back stays, Reinstall installs again', async () => {
    const testCase = makeCase({
      remote_version_url: server.url('version.txt'),
      modpack_url: server.url('pack.zip'),
    });
    mkdirSync(join(testCase.game, 'mods'), { recursive: true });
    writeFileSync(join(testCase.game, 'veltraneversion.qvtx'), `${PACK_VERSION}\n`);
    const driver = await open(testCase);
    try {
      await click(driver, 'welcome-start');
      await click(driver, 'path-next');
      await click(driver, 'options-next');
      await visible(driver, 'page-review');
      const before = server.gets('pack.zip');
      await click(driver, 'review-start');
      await visible(driver, 'reinstall-dialog');
      await screenshot(driver, 'reinstall-dialog-light');
      await click(driver, 'reinstall-dialog-cancel');
      await driver.waitFor(() => document.querySelector('[data-testid="reinstall-dialog"]') === null, 'the dialog to close');
      await visible(driver, 'page-review');
      assert.equal(server.gets('pack.zip'), before);
      await click(driver, 'review-start');
      await click(driver, 'reinstall-dialog-confirm');
      await visible(driver, 'page-install');
      // The forced run downloads the archive again and then asks for its password.
      await visible(driver, 'password-dialog', 30_000);
      assert.ok(server.gets('pack.zip') > before);
      await answerPassword(driver);
      await visible(driver, 'page-done', 30_000);
      checkInstalled(testCase.game);
    } finally {
      await close(driver);
    }
  });

  await test('cancel during a slow download stops the run and installs nothing', async () => {
    const slow = await startServer(['--rate', '0.004']);
    const testCase = makeCase({
      remote_version_url: slow.url('version.txt'),
      modpack_url: slow.url('pack.zip'),
    });
    const driver = await open(testCase);
    try {
      await click(driver, 'welcome-start');
      await click(driver, 'path-next');
      await click(driver, 'options-next');
      await click(driver, 'review-start');
      await driver.waitFor(
        () => document.querySelector('[data-testid="step-2"]')?.dataset.state === 'active' ||
          /Download/i.test(document.querySelector('[data-testid="install-step-name"]')?.textContent ?? ''),
        'the download step',
        30_000,
      );
      await click(driver, 'install-cancel');
      await visible(driver, 'page-done', 30_000);
      await screenshot(driver, 'done-cancelled-light');
      assert.equal(existsSync(join(testCase.game, 'veltraneversion.qvtx')), false);
      assert.equal(existsSync(join(testCase.game, 'mods')), false);
      assert.equal(readFileSync(join(testCase.game, 'saves', 'world', 'level.dat'), 'utf8'), 'world');
    } finally {
      await close(driver);
      slow.stop();
    }
  });

  for (const theme of ['light', 'dark']) {
    await test(`Settings saves the theme and the language, About names the version (${theme})`, async () => {
      const testCase = makeCase({ theme, modpack_url: server.url('pack.zip') });
      const driver = await open(testCase);
      try {
        await click(driver, 'nav-about');
        await visible(driver, 'page-about');
        await screenshot(driver, `about-${theme}`);
        assert.equal(await textOf(driver, 'about-version-line'), 'Veltrane Setup v1.0.0');
        assert.equal(await textOf(driver, 'about-app-version'), 'Veltrane Setup v1.0.0');

        await click(driver, 'nav-settings');
        await visible(driver, 'page-settings');
        await screenshot(driver, `settings-${theme}`);
        const other = theme === 'light' ? 'dark' : 'light';
        await choose(driver, 'settings-theme', other);
        await choose(driver, 'settings-language', 'de');
        await click(driver, 'settings-save');
        const end = Date.now() + 10_000;
        let stored = {};
        while (Date.now() < end) {
          stored = JSON.parse(readFileSync(testCase.settingsFile, 'utf8'));
          if (stored.language === 'de' && stored.theme === other) break;
          await sleep(100);
        }
        assert.equal(stored.theme, other);
        assert.equal(stored.language, 'de');
        assert.equal(stored.step_delay_ms, 0);
        assert.equal(await textOf(driver, 'settings-save'), 'Speichern');
        await screenshot(driver, `settings-de-${other}`);
      } finally {
        await close(driver);
      }
    });
  }

  await test('uninstall from Settings removes the pack and keeps the worlds', async () => {
    const testCase = makeCase({ modpack_url: server.url('pack.zip') });
    for (const folder of ['mods', 'config']) mkdirSync(join(testCase.game, folder), { recursive: true });
    writeFileSync(join(testCase.game, 'mods', 'old.jar'), 'jar');
    writeFileSync(join(testCase.game, 'veltraneversion.qvtx'), '0.9.0\n');
    const driver = await open(testCase);
    try {
      await click(driver, 'nav-settings');
      await click(driver, 'settings-remove');
      await visible(driver, 'page-done', 30_000);
      await screenshot(driver, 'done-uninstalled-light');
      assert.equal(existsSync(join(testCase.game, 'mods')), false);
      assert.equal(existsSync(join(testCase.game, 'config')), false);
      assert.equal(existsSync(join(testCase.game, 'veltraneversion.qvtx')), false);
      assert.equal(readFileSync(join(testCase.game, 'saves', 'world', 'level.dat'), 'utf8'), 'world');
    } finally {
      await close(driver);
    }
  });

  await test('unknown routes lead to the Welcome page', async () => {
    const testCase = makeCase({ modpack_url: server.url('pack.zip') });
    const driver = await open(testCase);
    try {
      for (const route of ['/nowhere', '/install/extra', '/']) {
        await click(driver, 'nav-about');
        await visible(driver, 'page-about');
        await driver.run((to) => {
          window.history.pushState({}, '', to);
          window.dispatchEvent(new PopStateEvent('popstate'));
        }, route);
        await visible(driver, 'page-welcome');
        assert.equal(await driver.run(() => window.location.pathname), '/welcome');
      }
    } finally {
      await close(driver);
    }
  });

  server.stop();
}

main()
  .catch((error) => {
    console.log(`not ok - the page tests could not run\n  ${error.stack || error}`);
    results.push(false);
  })
  .finally(() => {
    clearTimeout(watchdog);
    killAll();
    const failed = results.filter((ok) => !ok).length;
    console.log(`${results.length - failed} passed, ${failed} failed`);
    process.exit(failed === 0 && results.length > 0 ? 0 : 1);
  });
