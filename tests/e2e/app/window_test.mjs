// Window tests of the program: starts veltrane-setup with a command line through WebKitWebDriver
// (plain W3C WebDriver over HTTP on 127.0.0.1) and calls its commands from the page as the real
// page does. Run by run_window_tests.sh under xvfb-run, with every user folder in a temp folder.
import { chmodSync, existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { killGroup, startFileServer } from '../page/pageDriver.mjs';
import { createTestRun, parseOptions } from '../shell/testRun.mjs';
import { sleep, startDriver } from '../shell/webdriver.mjs';

const { app, work, www, serve } = parseOptions(['app', 'work', 'www', 'serve'],
  'window_test.mjs --app <program> --work <folder> --www <sample pack folder> --serve <file_server.py>');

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

const { children, test, finish } = createTestRun({ what: 'window tests', limitMs: 260_000 });

const invoke = (driver, command, args) =>
  driver.run((c, a) => window.__VELTRANE__.invoke(c, a), command, args ?? {});
const refusal = (driver, command, args) =>
  driver.rejection((c, a) => window.__VELTRANE__.invoke(c, a), command, args ?? {});

// WebKitWebDriver starts the program through this script, which writes down the program's
// standard error and, once it has ended, its exit status: the tests learn how the program ended.
function recordingLauncher(name) {
  const dir = join(work, name);
  mkdirSync(dir, { recursive: true });
  const script = join(dir, 'launch');
  writeFileSync(script, `#!/bin/sh\n'${app}' "$@" 2>'${dir}/stderr'\n` +
    `echo $? >'${dir}/status.tmp' && mv '${dir}/status.tmp' '${dir}/status'\n`);
  chmodSync(script, 0o755);
  const statusFile = join(dir, 'status');
  return {
    script,
    ended: () => existsSync(statusFile),
    status: () => Number(readFileSync(statusFile, 'utf8').trim()),
    stderr: () => (existsSync(join(dir, 'stderr')) ? readFileSync(join(dir, 'stderr'), 'utf8') : ''),
  };
}

// The program started afresh with `env` (on top of this run's) through a recording launcher.
async function startRecorded(name, env = {}) {
  const launcher = recordingLauncher(name);
  const driver = await startDriver({ TMPDIR: join(work, 'tmp'), ...env });
  children.push(driver.process);
  await driver.startSession(launcher.script, ['--automation']);
  await driver.waitFor(() => document.body && document.body.dataset.ready === '1', 'the page');
  return { driver, launcher };
}

// Closes the window the way its close button does, waits at most `limitMs` for the program to
// end and checks that it ended cleanly (exit status 0, no sanitizer report).
async function closeAndWaitForExit({ driver, launcher }, limitMs) {
  await driver.request('POST', driver.s('/execute/sync'), {
    script: 'setTimeout(() => window.__VELTRANE__.window.close(), 50); return true;',
    args: [],
  });
  const end = Date.now() + limitMs;
  while (!launcher.ended() && Date.now() < end) await sleep(100);
  const stderr = launcher.stderr();
  assert.ok(launcher.ended(), `the program still runs ${limitMs / 1000} s after its window closed\n${stderr}`);
  assert.equal(launcher.status(), 0, stderr);
  assert.doesNotMatch(stderr, /Sanitizer|runtime error:/);
}

function running(pid) {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return false;
  }
}

async function waitForFile(file, what, timeoutMs = 20_000) {
  const end = Date.now() + timeoutMs;
  while (!existsSync(file) && Date.now() < end) await sleep(100);
  assert.ok(existsSync(file), `${what} did not happen`);
}

// Starts an install of the sample pack from `server` into `game` and leaves it running; its
// progress events collect in the page's window.progress.
const startInstall = (driver, game, server) =>
  driver.run(async (patch) => {
    const V = window.__VELTRANE__;
    window.progress = [];
    await V.listen('installer://progress', (event) => window.progress.push(event.payload));
    const settings = { ...(await V.invoke('load_settings')), ...patch };
    window.outcome = V.invoke('run_install', {
      request: { action: 'install', settings, skipSteps: [], forceReinstall: false },
    });
    return true;
  }, {
    minecraftDir: game,
    remoteVersionUrl: server.url('version.txt'),
    modpackUrl: server.url('pack.zip'),
    archivePassword: 'veltrane-sample',
    stepDelayMs: 0,
  });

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
  killGroup(driver.process);

  await test('the program ends cleanly when its window closes while the launcher probe runs', async () => {
    // A "powershell" that answers only after a minute: the start-up launcher scan waits for it.
    const bin = join(work, 'slow-probe');
    mkdirSync(bin, { recursive: true });
    const probePid = join(bin, 'probe.pid');
    writeFileSync(join(bin, 'powershell'),
      `#!/bin/sh\necho $$ >'${probePid}.tmp' && mv '${probePid}.tmp' '${probePid}'\nexec sleep 60\n`);
    chmodSync(join(bin, 'powershell'), 0o755);
    const run = await startRecorded('probe-run', { PATH: `${bin}:${process.env.PATH}` });
    let pid = 0;
    try {
      await waitForFile(probePid, 'the launcher probe');
      pid = Number(readFileSync(probePid, 'utf8').trim());
      await closeAndWaitForExit(run, 15_000);
      assert.ok(running(pid), 'the probe had already ended');
    } finally {
      if (pid) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {}
      }
      killGroup(run.driver.process);
    }
  });

  await test('closing the window during a download cancels the run, and the next start installs', async () => {
    const slow = await startFileServer({ serve, root: www, portFile: join(work, 'slow.port'), extra: ['--rate', '0.004'] });
    const fast = await startFileServer({ serve, root: www, portFile: join(work, 'fast.port') });
    children.push(slow.child, fast.child);
    const game = join(work, 'closed-game');
    mkdirSync(join(game, 'saves', 'world'), { recursive: true });
    writeFileSync(join(game, 'saves', 'world', 'level.dat'), 'world');
    const lock = join(game, 'veltrane_install.lock');
    const progressFile = join(game, 'veltrane_progress.json');
    const marker = join(game, 'veltraneversion.qvtx');
    try {
      const first = await startRecorded('closed-run');
      try {
        await startInstall(first.driver, game, slow);
        await first.driver.waitFor(
          () => window.progress.some((p) => p.kind === 'step' && p.stepIndex === 2),
          'the download step',
          30_000,
        );
        assert.ok(existsSync(lock), 'the run holds no lock');
        await closeAndWaitForExit(first, 10_000);
      } finally {
        killGroup(first.driver.process);
      }
      assert.equal(existsSync(lock), false, 'the lock file stayed');
      const state = JSON.parse(readFileSync(progressFile, 'utf8'));
      assert.equal(state.current_step, 2, JSON.stringify(state));
      assert.equal(existsSync(marker), false);
      assert.equal(existsSync(join(game, 'mods')), false);

      const second = await startRecorded('closed-again');
      try {
        await startInstall(second.driver, game, fast);
        const outcome = await second.driver.run(() => window.outcome);
        assert.deepEqual(outcome, {
          success: true,
          message: 'Installation Complete!',
          requiresConfirmation: false,
          cancelled: false,
        });
        await closeAndWaitForExit(second, 15_000);
      } finally {
        killGroup(second.driver.process);
      }
      assert.equal(readFileSync(marker, 'utf8'), readFileSync(join(www, 'version.txt'), 'utf8'));
      assert.ok(existsSync(join(game, 'mods', 'sample-mod-1.jar')));
      assert.equal(existsSync(progressFile), false);
      assert.equal(readFileSync(join(game, 'saves', 'world', 'level.dat'), 'utf8'), 'world');
    } finally {
      slow.stop();
      fast.stop();
    }
  });
}

finish(main);
