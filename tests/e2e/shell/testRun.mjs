// What every window-test script shares: its --name value options, a TAP-like list of tests with a
// watchdog over the whole run, and the processes to kill when it ends.

// The `--name value` pairs of the command line; exits with the usage text when one of `required`
// is missing.
export function parseOptions(required, usage) {
  const options = Object.fromEntries(
    process.argv.slice(2).reduce((pairs, arg, i, all) => {
      if (arg.startsWith('--')) pairs.push([arg.slice(2), all[i + 1]]);
      return pairs;
    }, []),
  );
  if (required.some((name) => !options[name])) {
    console.error(`usage: ${usage}`);
    process.exit(2);
  }
  return options;
}

// `what` names the run in its messages; `limitMs` bounds it; `onKill` ends what `children` cannot
// hold. Tests run one after the other: `test(name, body)` prints "ok" or "not ok" with the error;
// `afterEach(passed)` runs after each; `only` skips the tests whose name does not contain it.
export function createTestRun({ what, limitMs, onKill = () => {}, afterEach = async () => {}, only = '' }) {
  const children = [];
  const results = [];
  const killAll = () => {
    for (const child of children) {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {}
    }
    onKill();
  };
  const watchdog = setTimeout(() => {
    console.error(`not ok - the ${what} took longer than ${limitMs / 1000} s`);
    killAll();
    process.exit(1);
  }, limitMs);

  async function test(name, body) {
    if (only && !name.includes(only)) return;
    const started = Date.now();
    let passed = false;
    try {
      await body();
      passed = true;
      console.log(`ok - ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
    } catch (error) {
      console.log(`not ok - ${name}\n  ${String(error.stack || error).split('\n').join('\n  ')}`);
    }
    results.push(passed);
    await afterEach(passed);
  }

  // Runs `main`, then kills what is left and exits 0 only when every test passed.
  function finish(main) {
    main()
      .catch((error) => {
        console.log(`not ok - the ${what} could not run\n  ${error.stack || error}`);
        results.push(false);
      })
      .finally(() => {
        clearTimeout(watchdog);
        killAll();
        const failed = results.filter((ok) => !ok).length;
        console.log(`${results.length - failed} passed, ${failed} failed`);
        process.exit(failed === 0 && results.length > 0 ? 0 : 1);
      });
  }

  return { children, results, test, finish, killAll };
}
