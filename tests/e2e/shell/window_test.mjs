// Window tests of the shell: drives the real window of the test program through WebKitWebDriver
// (plain W3C WebDriver over HTTP on 127.0.0.1) and checks the page bridge, the asset protocol,
// permissions, events and window handling. Run by run_window_tests.sh under xvfb-run.
import { mkdirSync, readFileSync, writeFileSync, chmodSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { createTestRun, parseOptions } from './testRun.mjs';
import { sleep, startDriver } from './webdriver.mjs';

const { app, work } = parseOptions(['app', 'work'], 'window_test.mjs --app <program> --work <folder>');

// The program writes its pid, so a run that goes wrong can still end it.
const { children, test, finish } = createTestRun({
  what: 'window tests',
  limitMs: 200_000,
  onKill: () => {
    const pid = programPid();
    if (pid) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }
  },
});

const pidFile = join(work, 'program.pid');
const openedFile = join(work, 'opened.txt');

function programPid() {
  try {
    return Number(readFileSync(pidFile, 'utf8').trim()) || 0;
  } catch {
    return 0;
  }
}

function processGone(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch {
    return true;
  }
}

// A default handler for web links that only writes down what it was asked to open.
function installFakeBrowser() {
  const script = join(work, 'fake-browser');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile}'\n`);
  chmodSync(script, 0o755);
  const applications = join(process.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=${script} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n',
  );
  writeFileSync(
    join(process.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n' +
      'x-scheme-handler/http=fake-browser.desktop\n',
  );
}


async function main() {
  installFakeBrowser();
  const driver = await startDriver({ VELTRANE_SHELL_TEST_PID_FILE: pidFile });
  children.push(driver.process);
  await driver.startSession(app);
  await driver.request('POST', driver.s('/timeouts'), { script: 150_000, pageLoad: 30_000 });

  await test('the page loads from the embedded table with its module script and style sheet', async () => {
    await driver.waitFor(() => document.body && document.body.dataset.ready === '1', 'the page');
    const page = await driver.run(async () => ({
      title: document.title,
      background: getComputedStyle(document.body).backgroundColor,
      bridge: typeof window.__VELTRANE__,
      label: window.__VELTRANE__.window.label,
    }));
    assert.deepEqual(page, {
      title: 'shell test page',
      background: 'rgb(12, 34, 56)',
      bridge: 'object',
      label: 'main',
    });
  });

  await test('a command call gets its reply', async () => {
    const args = { text: 'h\u00e9llo \u2028 w\u00f6rld \u{1F600}', n: 5, nested: { list: [1, null, true] } };
    const reply = await driver.run((a) => window.__VELTRANE__.invoke('echo', a), args);
    assert.deepEqual(reply, args);
  });

  await test('lone surrogates in a call reach the program as U+FFFD, and the call is answered', async () => {
    const reply = await driver.run(() => {
      const args = { text: 'a\ud800b\udc00c', pair: '\u{1F600}', list: ['\udbff'], 'key\udfff': { 'x\ud800': 1 } };
      const noReply = new Promise((resolve) => setTimeout(() => resolve('no reply within 10 s'), 10_000));
      return Promise.race([window.__VELTRANE__.invoke('echo', args), noReply]);
    });
    assert.deepEqual(reply, {
      text: 'a\ufffdb\ufffdc',
      pair: '\u{1F600}',
      list: ['\ufffd'],
      'key\ufffd': { 'x\ufffd': 1 },
    });
  });

  await test('the setup hook ran once window "main" existed', async () => {
    const report = await driver.run(() => window.__VELTRANE__.invoke('setup_report'));
    assert.equal(report.ran, true);
    assert.equal(report.foundMain, true);
    assert.equal(report.monitorKnown, true);
  });

  await test('managed state is shared between calls', async () => {
    const values = await driver.run(async () => {
      const V = window.__VELTRANE__;
      return [await V.invoke('count'), await V.invoke('count')];
    });
    assert.equal(values[1], values[0] + 1);
  });

  await test('the application version command answers the configured version', async () => {
    assert.equal(await driver.run(() => window.__VELTRANE__.app.getVersion()), '1.0.0');
  });

  await test('failed, unanswered and unknown commands are rejected with their error', async () => {
    assert.equal(await driver.rejection(() => window.__VELTRANE__.invoke('fail')), 'boom');
    assert.match(
      await driver.rejection(() => window.__VELTRANE__.invoke('no_reply')),
      /Command no_reply ended without a reply/,
    );
    assert.match(
      await driver.rejection(() => window.__VELTRANE__.invoke('Echo')),
      /Command Echo not found/,
    );
  });

  await test('shell commands outside the permission table are refused, naming the command', async () => {
    for (const command of ['shell:window|set_title', 'shell:window|maximize', 'shell:window|set_size']) {
      const error = await driver.rejection((c) => window.__VELTRANE__.invoke(c, { value: 'x' }), command);
      assert.ok(error.includes(command), error);
      assert.match(error, /not allowed/);
    }
    const unserved = await driver.rejection(() => window.__VELTRANE__.invoke('shell:menu|new'));
    assert.match(unserved, /shell:menu\|new is granted but this shell does not provide it/);
  });

  await test('the granted window queries answer', async () => {
    const state = await driver.run(async () => {
      const W = window.__VELTRANE__.window;
      return { maximized: await W.isMaximized(), scale: await window.__VELTRANE__.invoke('shell:window|scale_factor') };
    });
    assert.equal(typeof state.maximized, 'boolean');
    assert.ok(state.scale >= 1);
  });

  await test('50,000 events from a worker reach the page in order, before the reply', async () => {
    const outcome = await driver.run(async () => {
      const V = window.__VELTRANE__;
      let received = 0;
      let inOrder = true;
      const unlisten = await V.listen('test://progress', (event) => {
        if (event.payload.index !== received) inOrder = false;
        received += 1;
      });
      const reply = await V.invoke('emit_progress', { count: 50000 });
      const atReply = received;
      await unlisten();
      await V.invoke('emit_progress', { count: 10 });
      return { received, inOrder, atReply, reply };
    });
    assert.deepEqual(outcome, { received: 50000, inOrder: true, atReply: 50000, reply: { emitted: 50000 } });
  });

  await test('the window-resized event reports the new size', async () => {
    await driver.run(() => {
      window.resizes = [];
      return window.__VELTRANE__.window.onResized((event) => window.resizes.push(event.payload));
    });
    await driver.request('POST', driver.s('/window/rect'), { width: 900, height: 650 });
    await driver.waitFor(() => window.resizes.length > 0, 'a window-resized event');
    const last = await driver.run(async () => window.resizes[window.resizes.length - 1]);
    assert.ok(last.width > 0 && last.height > 0, JSON.stringify(last));
  });

  await test('local storage works for the embedded page', async () => {
    const value = await driver.run(async () => {
      localStorage.setItem('veltrane:test', 'kept');
      return localStorage.getItem('veltrane:test');
    });
    assert.equal(value, 'kept');
  });

  await test('links that open a new window go to the default handler', async () => {
    const url = 'https://veltrane.example/credits';
    await driver.run((href) => {
      const link = document.createElement('a');
      link.id = 'credit';
      link.href = href;
      link.target = '_blank';
      link.rel = 'noreferrer';
      link.textContent = 'credits';
      document.body.appendChild(link);
    }, url);
    const element = await driver.request('POST', driver.s('/element'), { using: 'css selector', value: '#credit' });
    const id = element['element-6066-11e4-a52e-4f735466cecf'];
    await driver.request('POST', driver.s(`/element/${id}/click`), {});
    const end = Date.now() + 10_000;
    while (!existsSync(openedFile) && Date.now() < end) await sleep(100);
    assert.equal(readFileSync(openedFile, 'utf8').trim(), url);
    const handles = await driver.request('GET', driver.s('/window/handles'));
    assert.equal(handles.length, 1);
    assert.equal(await driver.run(async () => location.origin), 'veltrane://localhost');
  });

  await test('the view never leaves the embedded page for a file or a web address', async () => {
    const url = 'https://veltrane.example/same-window';
    for (const target of ['file:///etc/hostname', url]) {
      await driver.run(async (href) => {
        location.href = href;
        await new Promise((resolve) => setTimeout(resolve, 500));
      }, target);
      assert.equal(await driver.run(async () => location.origin), 'veltrane://localhost', target);
    }
    const end = Date.now() + 10_000;
    while (!readFileSync(openedFile, 'utf8').includes(url) && Date.now() < end) await sleep(100);
    assert.deepEqual(readFileSync(openedFile, 'utf8').trim().split('\n').slice(-1), [url]);
  });

  await test('paths outside the table are served with their fallbacks', async () => {
    const cases = [
      ['veltrane://localhost/review', 'shell test page'],
      ['veltrane://localhost/about', 'about page'],
      ['veltrane://localhost/docs', 'docs page'],
      ['veltrane://localhost/assets/missing.js', 'shell test page'],
    ];
    for (const [url, title] of cases) {
      await driver.navigate(url);
      assert.equal(await driver.run(async () => document.title), title, url);
    }
    await driver.navigate('veltrane://localhost/review');
    const page = await driver.run(async () => ({
      path: location.pathname,
      echo: await window.__VELTRANE__.invoke('echo', { route: 'review' }),
    }));
    assert.deepEqual(page, { path: '/review', echo: { route: 'review' } });
  });

  await test('a page of another origin gets no bridge', async () => {
    await driver.navigate('about:blank');
    assert.equal(await driver.run(async () => typeof window.__VELTRANE__), 'undefined');
    await driver.navigate('veltrane://localhost/');
    await driver.waitFor(() => document.body && document.body.dataset.ready === '1', 'the page again');
  });

  await test('closing the window from the page ends the program', async () => {
    const pid = programPid();
    assert.ok(pid > 0, 'the program wrote its pid');
    await driver.request('POST', driver.s('/execute/sync'), {
      script: 'setTimeout(() => window.__VELTRANE__.window.close(), 50); return true;',
      args: [],
    });
    const end = Date.now() + 15_000;
    while (!processGone(pid) && Date.now() < end) await sleep(100);
    assert.ok(processGone(pid), 'the program is still running');
  });

  try {
    await driver.request('DELETE', driver.s(''), undefined, 10_000);
  } catch {}
}

finish(main);
