// Page end-to-end tests: the program with its real page, driven through WebKitWebDriver like a
// user (clicks and typing on the page's data-testid controls), against a sample pack served by a
// loopback file server. Each test starts the program afresh with its own home, data, settings and
// temp folders and a settings file written before the start. Screenshots of the pages go to the
// screenshot folder. Run by run_page_tests.sh under xvfb-run.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import {
  KEY, byTestId, choose, click, clickAt, closeProgram, closeToasts, focused, gone, makeCase as makeCaseIn, openProgram,
  pressKeys, screenshot as shoot, sleep, startFileServer, textOf, toastText, type, visible, waitForToast,
} from './pageDriver.mjs';
import { createTestRun, parseOptions } from '../shell/testRun.mjs';

const { app, work, www, serve, shots } = parseOptions(['app', 'work', 'www', 'serve', 'shots'],
  'page_test.mjs --app <program> --work <folder> --www <folder> --serve <file_server.py> --shots <folder>');
const PASSWORD = 'sample-secret';
const PACK_VERSION = readFileSync(join(www, 'version.txt'), 'utf8').trim();

// After each test its program ends; a failed test first records what the page showed.
let current = null;
const { children, results, test, finish } = createTestRun({
  what: 'page tests',
  limitMs: 280_000,
  only: process.env.PAGE_TEST_ONLY ?? '',
  afterEach: async (passed) => {
    if (!current) return;
    if (!passed) {
      try {
        const text = await current.run(() => document.body.innerText + ' LOGS: ' +
          (document.querySelector('[data-testid="logs-box"]')?.textContent ?? '') + ' STEPS: ' +
          Array.from(document.querySelectorAll('[data-testid^="step-"]')).map((e) => `${e.dataset.testid}=${e.dataset.state}`).join(' '));
        console.log(`  page text: ${text.replace(/\s+/g, ' ').slice(0, 1500)}`);
        await screenshot(current, `failed-${results.length}`);
      } catch {}
    }
    await closeProgram(current);
    current = null;
  },
});

async function startServer(extra = []) {
  const server = await startFileServer({ serve, root: www, portFile: join(work, `port-${children.length}`), extra });
  children.push(server.child);
  return server;
}

// One test's private folders and its settings file.
let caseNumber = 0;
function makeCase(settings) {
  caseNumber += 1;
  return makeCaseIn(join(work, `case-${caseNumber}`), settings);
}

// Starts the program for one test case and waits for the page's first screen.
async function open(testCase) {
  const driver = await openProgram(app, testCase.env);
  current = driver;
  children.push(driver.process);
  return driver;
}

const screenshot = (driver, name) => shoot(driver, shots, name);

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

// The open dialog `dialog` holds the keyboard: Tab and Shift+Tab walk round it and never leave
// it. The Escape key and a click on the backdrop leave it open.
async function checkDialogHolds(driver, dialog) {
  await driver.waitFor(new Function(`return document.querySelector('${byTestId(dialog)}')?.contains(document.activeElement);`),
    `the focus inside "${dialog}"`);
  for (const [name, chord] of [['Tab', [KEY.TAB]], ['Shift+Tab', [KEY.SHIFT, KEY.TAB]]]) {
    const seen = new Set();
    for (let press = 1; press <= 8; press += 1) {
      await pressKeys(driver, chord);
      const { id, inside } = await focused(driver, dialog);
      assert.ok(inside, `${name} number ${press} left "${dialog}" for ${id}`);
      seen.add(id);
    }
    for (const button of ['cancel', 'confirm', 'close']) {
      assert.ok(seen.has(`${dialog}-${button}`), `${name} never reached "${dialog}-${button}": ${[...seen]}`);
    }
  }
  await pressKeys(driver, [KEY.ESCAPE]);
  await clickAt(driver, 5, 5);
  await sleep(300); // a closing dialog would be on its way out
  assert.ok((await focused(driver, dialog)).inside, `"${dialog}" lost the focus`);
  await visible(driver, dialog, 1_000);
}

// Once a dialog has closed, the keyboard focus is back on the control `id`.
async function focusReturnsTo(driver, id) {
  await driver.waitFor(new Function(`return document.activeElement?.dataset?.testid === '${id}';`),
    `the focus back on "${id}" (it is on ${(await focused(driver)).id})`);
}

// The Review page's Options card, line by line.
async function checkReviewOptions(driver, lines) {
  for (const [id, text] of Object.entries(lines)) assert.equal(await textOf(driver, `${id}-line`), text);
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
    await walkToReview(driver, 'light');
    await checkReviewOptions(driver, {
      'review-channel': 'Channel: Release',
      'review-forge': 'Forge: Yes',
      'review-current-version': 'Current version: Unknown',
      'review-available-version': `Available version: ${PACK_VERSION}`,
    });
    await click(driver, 'review-start');
    await visible(driver, 'page-install');
    await screenshot(driver, 'install-light');
    await answerPassword(driver);
    await visible(driver, 'page-done', 30_000);
    await screenshot(driver, 'done-light');
    checkInstalled(testCase.game);
    assert.ok(server.gets('pack.zip') >= 1);
  });

  await test('the password dialog refuses a blank and a wrong password, then the right one installs', async () => {
    const testCase = makeCase({
      remote_version_url: server.url('version.txt'),
      modpack_url: server.url('secret.zip'),
      theme: 'dark',
    });
    const driver = await open(testCase);
    await walkToReview(driver, 'dark');
    await click(driver, 'review-start');
    await visible(driver, 'page-install');
    await screenshot(driver, 'install-dark');
    await visible(driver, 'password-dialog', 30_000);
    await screenshot(driver, 'password-dialog-dark');
    await driver.waitFor(() => document.activeElement?.id === 'archive-password', 'the password field focused');
    await checkDialogHolds(driver, 'password-dialog');
    // Cancelled, it comes back through "Continue", and a second cancel gives the focus back to it.
    await click(driver, 'password-dialog-cancel');
    await gone(driver, 'password-dialog');
    await click(driver, 'install-continue');
    await visible(driver, 'password-dialog');
    await click(driver, 'password-dialog-cancel');
    await gone(driver, 'password-dialog');
    await focusReturnsTo(driver, 'install-continue');
    await click(driver, 'install-continue');
    await visible(driver, 'password-dialog');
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
  });

  await test('an up-to-date folder asks before reinstalling: Back stays, Reinstall installs again', async () => {
    const testCase = makeCase({
      remote_version_url: server.url('version.txt'),
      modpack_url: server.url('pack.zip'),
    });
    mkdirSync(join(testCase.game, 'mods'), { recursive: true });
    writeFileSync(join(testCase.game, 'veltraneversion.qvtx'), `${PACK_VERSION}\n`);
    const driver = await open(testCase);
    await click(driver, 'welcome-start');
    await click(driver, 'path-next');
    await click(driver, 'options-next');
    await visible(driver, 'page-review');
    const before = server.gets('pack.zip');
    await click(driver, 'review-start');
    await visible(driver, 'reinstall-dialog');
    await screenshot(driver, 'reinstall-dialog-light');
    await checkDialogHolds(driver, 'reinstall-dialog');
    await click(driver, 'reinstall-dialog-cancel');
    await driver.waitFor(() => document.querySelector('[data-testid="reinstall-dialog"]') === null, 'the dialog to close');
    await visible(driver, 'page-review');
    await focusReturnsTo(driver, 'review-start');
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
  });

  await test('the Beta links dialog refuses untrusted links, Cancel keeps Release, Save switches to Beta', async () => {
    const testCase = makeCase({
      remote_version_url: server.url('version.txt'),
      modpack_url: server.url('pack.zip'),
    });
    const stored = readFileSync(testCase.settingsFile, 'utf8');
    const driver = await open(testCase);
    await click(driver, 'welcome-start');
    await click(driver, 'path-next');
    await visible(driver, 'page-options');

    await choose(driver, 'options-channel', 'beta');
    await visible(driver, 'beta-links-dialog');
    // The hidden page's "Next" is out of the keyboard's reach.
    await checkDialogHolds(driver, 'beta-links-dialog');
    await click(driver, 'beta-links-dialog-cancel');
    await gone(driver, 'beta-links-dialog');
    await focusReturnsTo(driver, 'options-channel');
    assert.match(await textOf(driver, 'options-channel'), /Release/);
    await gone(driver, 'options-beta', 1_000);

    await choose(driver, 'options-channel', 'beta');
    await visible(driver, 'beta-links-dialog');
    const good = { archive: 'https://beta.example.invalid/VeltraneBeta.zip', version: 'https://beta.example.invalid/version.txt' };
    const refused = [
      { archive: 'http://beta.example.invalid/VeltraneBeta.zip', version: good.version, bad: ['archive'] },
      { archive: good.archive, version: '', bad: ['version'] },
      { archive: 'https://localhost/VeltraneBeta.zip', version: 'https://127.0.0.1/version.txt', bad: ['archive', 'version'] },
      { archive: good.archive, version: 'https://[::1]/version.txt', bad: ['version'] },
      { archive: 'not a link', version: good.version, bad: ['archive'] },
    ];
    for (const links of refused) {
      // Closes the toasts of the case before, so this case's toast is seen on its own.
      await closeToasts(driver);
      await waitForToast(driver, 'Check Beta links', { shown: false, what: 'the toasts to close' });
      await type(driver, 'beta-archive-url', links.archive);
      await type(driver, 'beta-version-url', links.version);
      await click(driver, 'beta-links-dialog-confirm');
      await waitForToast(driver, 'Check Beta links', { what: `the toast for ${JSON.stringify(links)}` });
      await visible(driver, 'beta-links-dialog');
      for (const field of ['archive', 'version']) {
        const shown = await driver.run((id) => document.querySelector(`[data-testid="${id}"]`) !== null, `beta-${field}-url-error`);
        assert.equal(shown, links.bad.includes(field), `${field} error for ${JSON.stringify(links)}`);
      }
    }
    assert.match(await toastText(driver), /Please use valid https links before saving\./);
    await screenshot(driver, 'beta-links-refused-light');

    await type(driver, 'beta-archive-url', ` ${good.archive} `);
    await type(driver, 'beta-version-url', good.version);
    await click(driver, 'beta-links-dialog-confirm');
    await gone(driver, 'beta-links-dialog');
    await waitForToast(driver, 'Beta links saved', { what: 'the saved toast' });
    assert.match(await textOf(driver, 'options-channel'), /Beta/);
    await visible(driver, 'options-beta');
    await screenshot(driver, 'options-beta-light');

    // The review shows the new links; nothing was written to the settings file.
    await click(driver, 'options-next');
    await visible(driver, 'page-review');
    assert.equal(await textOf(driver, 'review-channel'), 'Beta');
    assert.equal(await textOf(driver, 'review-channel-line'), 'Channel: Beta');
    assert.match(await textOf(driver, 'review-overrides'), new RegExp(`Modpack URL override: ${good.archive.replace(/[.]/g, '\\.')}`));
    assert.equal(readFileSync(testCase.settingsFile, 'utf8'), stored);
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
      await click(driver, 'install-details-toggle');
      await visible(driver, 'step-list');
      // Step 2 is the download; the slow server keeps it running.
      await driver.waitFor(
        () => document.querySelector('[data-testid="step-2"]')?.dataset.state === 'running' &&
          /Download/i.test(document.querySelector('[data-testid="install-step-name"]')?.textContent ?? ''),
        'the download step',
        30_000,
      );
      await sleep(1000); // the running row's spinner shows once the section has opened
      await screenshot(driver, 'install-running-light');
      await click(driver, 'install-cancel');
      await visible(driver, 'page-done', 30_000);
      await screenshot(driver, 'done-cancelled-light');
      // A cancelled run ends on the failure view with the reason, and raises no toast.
      assert.equal(await textOf(driver, 'done-title'), 'Setup failed');
      assert.match(await driver.run(() => document.querySelector('[data-testid="page-done"] [role="alert"]')?.textContent ?? ''),
        /^Cancelled by user/);
      await sleep(500);
      assert.equal(await toastText(driver), '');
      assert.equal(existsSync(join(testCase.game, 'veltraneversion.qvtx')), false);
      assert.equal(existsSync(join(testCase.game, 'mods')), false);
      assert.equal(readFileSync(join(testCase.game, 'saves', 'world', 'level.dat'), 'utf8'), 'world');
    } finally {
      slow.stop();
    }
  });

  for (const theme of ['light', 'dark']) {
    await test(`Settings saves the theme and the language, About names the version (${theme})`, async () => {
      const testCase = makeCase({ theme, modpack_url: server.url('pack.zip') });
      const driver = await open(testCase);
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
    });
  }

  await test('uninstall from Settings removes the pack and keeps the worlds', async () => {
    const testCase = makeCase({ modpack_url: server.url('pack.zip') });
    for (const folder of ['mods', 'config']) mkdirSync(join(testCase.game, folder), { recursive: true });
    writeFileSync(join(testCase.game, 'mods', 'old.jar'), 'jar');
    writeFileSync(join(testCase.game, 'veltraneversion.qvtx'), '0.9.0\n');
    const driver = await open(testCase);
    await click(driver, 'nav-settings');
    await click(driver, 'settings-remove');
    await visible(driver, 'page-done', 30_000);
    await screenshot(driver, 'done-uninstalled-light');
    assert.equal(existsSync(join(testCase.game, 'mods')), false);
    assert.equal(existsSync(join(testCase.game, 'config')), false);
    assert.equal(existsSync(join(testCase.game, 'veltraneversion.qvtx')), false);
    assert.equal(readFileSync(join(testCase.game, 'saves', 'world', 'level.dat'), 'utf8'), 'world');
  });

  await test('a new page starts at its top', async () => {
    const testCase = makeCase({ modpack_url: server.url('pack.zip') });
    const driver = await open(testCase);
    await click(driver, 'welcome-start');
    await click(driver, 'path-next');
    await visible(driver, 'page-options');
    await click(driver, 'options-advanced-toggle');
    await visible(driver, 'options-show-forge-logs');
    await sleep(400); // the section has opened
    assert.ok(await driver.run(() => document.documentElement.scrollHeight > window.innerHeight),
      'the Options page with its advanced options fits the window');
    await screenshot(driver, 'options-advanced-light');
    // A tall block after the page keeps every page taller than the window, so that a page that
    // kept the scroll position of the one before would show it.
    const scrolled = await driver.run(() => {
      const spacer = document.createElement('div');
      spacer.style.height = '3000px';
      document.body.append(spacer);
      window.scrollTo(0, document.documentElement.scrollHeight);
      return window.scrollY;
    });
    assert.ok(scrolled > 1000, `the page scrolled to ${scrolled}`);
    await click(driver, 'options-next');
    await visible(driver, 'page-review');
    await sleep(300);
    assert.equal(await driver.run(() => window.scrollY), 0);
  });

  await test('unknown routes lead to the Welcome page', async () => {
    const testCase = makeCase({ modpack_url: server.url('pack.zip') });
    const driver = await open(testCase);
    // The start path, the page file's own, gives way to /welcome without an entry of its own.
    assert.deepEqual(await driver.run(() => [window.location.pathname, window.history.length]), ['/welcome', 1]);
    for (const route of ['/nowhere', '/install/extra', '/', '/WELCOME', '/Settings']) {
      await click(driver, 'nav-about');
      await visible(driver, 'page-about');
      await driver.run((to) => {
        window.history.pushState({}, '', to);
        window.dispatchEvent(new PopStateEvent('popstate'));
      }, route);
      await visible(driver, 'page-welcome');
      assert.equal(await driver.run(() => window.location.pathname), '/welcome');
    }
  });

  server.stop();
}

finish(main);
