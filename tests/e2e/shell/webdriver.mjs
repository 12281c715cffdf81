// A small W3C WebDriver client for WebKitWebDriver on 127.0.0.1 (no npm packages): starts the
// driver, opens a session on a program with --automation and runs scripts in its page.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class WebDriver {
  constructor(port) {
    this.base = `http://127.0.0.1:${port}`;
    this.session = null;
  }

  async request(method, path, body, timeoutMs = 30_000) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const data = await response.json().catch(() => ({}));
    if (!response.ok || (data.value && data.value.error)) {
      const value = data.value || {};
      throw new Error(`${method} ${path}: ${value.error || response.status} ${value.message || ''}`);
    }
    return data.value;
  }

  s(path) {
    return `/session/${this.session}${path}`;
  }

  // Runs `fn` (an async function's source) in the page with `args`; gives what it resolved with,
  // or throws with what it rejected with.
  async run(fn, ...args) {
    const script =
      'const done = arguments[arguments.length - 1];' +
      `Promise.resolve().then(() => (${fn})(...Array.from(arguments).slice(0, -1)))` +
      '.then((value) => done({ ok: true, value }), (error) => done({ ok: false, failure: String(error) }));';
    const result = await this.request('POST', this.s('/execute/async'), { script, args }, 150_000);
    if (!result.ok) throw new Error(result.failure);
    return result.value;
  }

  // The error text a page call is rejected with.
  async rejection(fn, ...args) {
    try {
      await this.run(fn, ...args);
    } catch (error) {
      return error.message;
    }
    throw new Error('the call succeeded; it should have been refused');
  }

  // Opens a session on `binary` started with `args` (which must hold --automation). If the program
  // does not allow automation the driver never answers, so the wait is bounded.
  async startSession(binary, args = ['--automation']) {
    const session = await this.request(
      'POST',
      '/session',
      { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } } },
      60_000,
    );
    this.session = session.sessionId;
    await this.request('POST', this.s('/timeouts'), { script: 150_000, pageLoad: 30_000 });
  }

  async navigate(url) {
    await this.request('POST', this.s('/url'), { url });
  }

  async waitFor(fn, what, timeoutMs = 20_000) {
    const end = Date.now() + timeoutMs;
    while (Date.now() < end) {
      try {
        if (await this.run(fn)) return;
      } catch {}
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${what}`);
  }
}

// Starts WebKitWebDriver in its own process group (kill -pgid ends it and the program it started)
// and waits until it answers.
export async function startDriver(extraEnv = {}) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    detached: true,
    stdio: ['ignore', 'inherit', 'inherit'],
    env: { ...process.env, ...extraEnv },
  });
  const driver = new WebDriver(port);
  driver.process = child;
  const ready = Date.now() + 15_000;
  while (true) {
    try {
      const status = await driver.request('GET', '/status', undefined, 2_000);
      if (status.ready) return driver;
    } catch {}
    if (Date.now() > ready) throw new Error('WebKitWebDriver did not start');
    await sleep(100);
  }
}
