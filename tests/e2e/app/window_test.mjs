// Window tests of the program: starts veltrane-setup with a command line through WebKitWebDriver
// (plain W3C WebDriver over HTTP on 127.0.0.1) and calls its commands from the page as the real
// page does. Run by run_window_tests.sh under xvfb-run, with every user folder in a temp folder.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { createTestRun, parseOptions } from '../shell/testRun.mjs';
import { startDriver } from '../shell/webdriver.mjs';

const { app, work } = parseOptions(['app', 'work'], 'window_test.mjs --app <program> --work <folder>');

// The command line the program is started with.
const programArgs = [
  '--automation',
  '--theme', ' DARK ',
  '--language', 'ro',
  '--action', 'Uninstall',
  '--auto-run',
  '--window-width', '1300',
  '--unknown-option',
];

const { children, test, finish } = createTestRun({ what: 'window tests', limitMs: 200_000 });

const invoke = (driver, command, args) =>
  driver.run((c, a) => window.__VELTRANE__.invoke(c, a), command, args ?? {});
const refusal = (driver, command, args) =>
  driver.rejection((c, a) => window.__VELTRANE__.invoke(c, a), command, args ?? {});

async function main() {
  const settingsFile = join(process.env.APPDATA, 'veltrane', 'settings.json');
  const gameDir = join(work, 'game');
  for (const folder of ['mods', 'config']) mkdirSync(join(gameDir, folder), { recursive: true });
  writeFileSync(join(gameDir, 'mods', 'pack.jar'), 'jar');
  writeFileSync(join(gameDir, 'options.txt'), 'fov:90');
  mkdirSync(join(gameDir, 'saves', 'world'), { recursive: true });

  const driver = await startDriver();
  children.push(driver.process);
  await driver.startSession(app, programArgs);
  await driver.waitFor(() => document.body && document.body.dataset.ready === '1', 'the page');

  await test('the command line settings were saved before the first command', async () => {
    const settings = await invoke(driver, 'load_settings');
    assert.equal(settings.theme, 'dark');
    assert.equal(settings.language, 'ro');
    assert.equal(Object.keys(settings).length, 23);
    const stored = JSON.parse(readFileSync(settingsFile, 'utf8'));
    assert.equal(stored.theme, 'dark');
    assert.equal(stored.language, 'ro');
  });

  await test('the launch options are the command line action and automatic start', async () => {
    for (let i = 0; i < 2; i += 1) {
      assert.deepEqual(await invoke(driver, 'get_launch_options'), { action: 'uninstall', autoRun: true });
    }
  });

  await test('the window got the width of the command line and the height of the monitor', async () => {
    const rect = await driver.request('GET', driver.s('/window/rect'));
    // 1080 physical pixels at scale 1: 90 % is 972.
    assert.deepEqual([rect.width, rect.height], [1300, 972]);
  });

  await test('the window cannot be made smaller than its minimum of 1160 x 900', async () => {
    const rect = await driver.request('POST', driver.s('/window/rect'), { width: 800, height: 600 });
    assert.deepEqual([rect.width, rect.height], [1160, 900]);
  });

  await test('the environment scan names the settings file', async () => {
    // Key order is checked in the page: the driver's own JSON does not keep it.
    const { scan, keys } = await driver.run(async () => {
      const reply = await window.__VELTRANE__.invoke('scan_environment');
      return { scan: reply, keys: Object.keys(reply) };
    });
    assert.deepEqual(keys, [
      'defaultMinecraftDir', 'configPath', 'hasSettingsFile', 'settings', 'localVersion',
      'javaDetected', 'hasProgressFile',
    ]);
    assert.equal(scan.configPath, settingsFile);
    assert.equal(scan.hasSettingsFile, true);
    assert.equal(scan.settings.theme, 'dark');
  });

  await test('an uninstall runs to its outcome and its progress reaches the page', async () => {
    const outcome = await driver.run(async (dir) => {
      const V = window.__VELTRANE__;
      const events = [];
      const unlisten = await V.listen('installer://progress', (event) => events.push(event.payload));
      const settings = { ...(await V.invoke('load_settings')), minecraftDir: dir, stepDelayMs: 0 };
      const reply = await V.invoke('run_install', { request: { action: 'uninstall', settings } });
      const idleCancel = await V.invoke('cancel_install');
      await unlisten();
      return { reply, idleCancel, kinds: events.map((e) => e.kind), last: events[events.length - 1] };
    }, gameDir);
    assert.deepEqual(outcome.reply, {
      success: true,
      message: 'Uninstall complete.',
      requiresConfirmation: false,
      cancelled: false,
    });
    assert.equal(outcome.idleCancel, false);
    assert.ok(outcome.kinds.includes('step'), outcome.kinds.join(','));
    assert.equal(outcome.last.kind, 'done');
    assert.equal(outcome.last.action, 'uninstall');
    assert.equal(existsSync(join(gameDir, 'mods')), false);
    assert.equal(existsSync(join(gameDir, 'saves', 'world')), true);
  });

  await test('a request that cannot be read is refused before anything runs', async () => {
    const settings = await invoke(driver, 'load_settings');
    delete settings.language;
    const error = await refusal(driver, 'run_install', { request: { action: 'uninstall', settings } });
    assert.match(error, /run_install/);
    assert.match(error, /`language`/);
    const saveError = await refusal(driver, 'save_settings', { settings });
    assert.match(saveError, /save_settings/);
    assert.match(saveError, /`language`/);
    assert.equal(JSON.parse(readFileSync(settingsFile, 'utf8')).language, 'ro');
  });

  await test('command bodies answer with their error texts; unknown names are the shell\'s', async () => {
    assert.equal(await refusal(driver, 'open_folder', { path: '   ' }), 'Path is empty.');
    assert.equal(
      await refusal(driver, 'open_folder', { path: join(work, 'missing') }),
      'Path does not exist.',
    );
    assert.equal(await refusal(driver, 'open_launcher', { id: ' ' }), 'Launcher selection is empty.');
    assert.match(await refusal(driver, 'Load_settings'), /Command Load_settings not found/);
  });

  try {
    await driver.request('DELETE', driver.s(''), undefined, 10_000);
  } catch {}
}

finish(main);
