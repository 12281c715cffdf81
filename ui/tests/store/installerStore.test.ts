import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { InstallOutcome } from "../../src/bridge/types";
import {
  ANOTHER_RUN_TEXT,
  createInstallerStore,
  LAST_WIZARD_ROUTE_KEY,
  type RouteStorage,
} from "../../src/store/installerStore";
import { FakeApi, OK_OUTCOME, makePlan, makeProgress, makeSettings } from "./fakeApi";

function memoryStorage(initial: Record<string, string> = {}): RouteStorage & { data: Record<string, string> } {
  const data = { ...initial };
  return {
    data,
    getItem: (key) => (key in data ? data[key] : null),
    setItem: (key, value) => {
      data[key] = value;
    },
  };
}

function setup(options: { systemLanguage?: string; storage?: RouteStorage } = {}) {
  const api = new FakeApi();
  const store = createInstallerStore(api, {
    storage: options.storage ?? memoryStorage(),
    systemLanguage: () => options.systemLanguage ?? "en-US",
  });
  return { api, store, state: () => store.getState() };
}

async function initialised(options?: Parameters<typeof setup>[0]) {
  const context = setup(options);
  await context.state().init();
  return context;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((ok) => {
    resolve = ok;
  });
  return { promise, resolve };
}

/** Lets pending promise callbacks run without moving the clock. */
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("init", () => {
  it("fills the store once and subscribes to progress once", async () => {
    const { api, state } = setup();
    api.settings = makeSettings({ language: "DE" });
    api.plan = makePlan({ localVersion: "1.0.0" });
    await state().init();
    expect(state()).toMatchObject({
      initialized: true,
      busy: false,
      error: null,
      scan: api.scan,
      validation: api.validation,
      plan: api.plan,
      pendingAction: "install",
      autoRunAction: null,
    });
    expect(state().settings?.language).toBe("de");
    await state().init();
    expect(api.count("scan_environment")).toBe(1);
    expect(api.count("listen")).toBe(1);
  });

  it("runs once when called again while in flight", async () => {
    const { api, state } = setup();
    const first = state().init();
    const second = state().init();
    await Promise.all([first, second]);
    expect(api.count("load_settings")).toBe(1);
    expect(api.count("plan_install")).toBe(1);
  });

  it.each([
    ["pt-BR", "pt"],
    ["fr-FR", "en"],
  ])("takes the system language %s without a settings file", async (system, expected) => {
    const { api, state } = setup({ systemLanguage: system });
    api.scan = { ...api.scan, hasSettingsFile: false };
    api.settings = makeSettings({ language: "de" });
    await state().init();
    expect(state().settings?.language).toBe(expected);
  });

  it.each([
    [{ action: "uninstall", autoRun: false }, "uninstall", null],
    [{ action: null, autoRun: true }, "install", null],
    [{ action: "install", autoRun: true }, "install", "install"],
    [{ action: "uninstall", autoRun: true }, "uninstall", "uninstall"],
    [{ action: "Install", autoRun: true }, "install", null],
  ])("launch options %j give %s and auto run %s", async (launch, pending, autoRun) => {
    const { api, state } = setup();
    api.launch = launch;
    await state().init();
    expect(state().pendingAction).toBe(pending);
    expect(state().autoRunAction).toBe(autoRun);
    expect(api.planInstall.mock.calls[0][0]).toMatchObject({ action: pending, forceReinstall: false });
  });

  it("leaves the store uninitialised on a failure and starts over on the next call", async () => {
    const { api, state } = setup();
    api.failures.plan_install = "Failed to build client";
    await state().init();
    expect(state()).toMatchObject({ initialized: false, busy: false, error: "Failed to build client" });
    delete api.failures.plan_install;
    await state().init();
    expect(state()).toMatchObject({ initialized: true, error: null });
    expect(api.count("scan_environment")).toBe(2);
    expect(api.count("listen")).toBe(1);
  });
});

describe("progress intake", () => {
  it("carries twenty events within 16 ms in one update with the newest progress", async () => {
    const { api, store, state } = await initialised();
    const updates = vi.fn();
    store.subscribe(updates);
    for (let i = 1; i <= 20; i += 1) api.emit(makeProgress({ overallProgress: i, stepProgress: i * 5 }));
    await vi.advanceTimersByTimeAsync(15);
    expect(updates).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(updates).toHaveBeenCalledTimes(1);
    expect(state().progress?.overallProgress).toBe(20);
    expect(state().logs).toEqual([]);
  });

  it("makes lines of log, step and done events; only non-log events replace progress", async () => {
    const { api, state } = await initialised();
    const step = makeProgress({ kind: "step", statusMessage: "Extract Archive", stepIndex: 3 });
    api.emit(step);
    api.emit(makeProgress({ kind: "log", statusMessage: "Downloaded archive to /tmp/a.zip", stepIndex: 3 }));
    await vi.advanceTimersByTimeAsync(16);
    expect(state().progress).toEqual(step);
    expect(state().logs).toEqual([
      "[2025-03-01 14:02:07] [step] Extract Archive",
      "[2025-03-01 14:02:07] Downloaded archive to /tmp/a.zip",
    ]);

    api.emit(makeProgress({ kind: "progress", statusMessage: "Extracting archive..." }));
    api.emit(makeProgress({ kind: "done", statusMessage: "Installation complete." }));
    await vi.advanceTimersByTimeAsync(16);
    expect(state().progress?.kind).toBe("done");
    expect(state().fullLogs.at(-1)).toBe("[2025-03-01 14:02:07] [done] Installation complete.");
    expect(state().fullLogs).toHaveLength(3);
  });

  it("keeps the newest 800 lines for the panel and the newest 8000 in full", async () => {
    const { api, state } = await initialised();
    const log = (n: number) => makeProgress({ kind: "log", statusMessage: `line ${n}` });
    for (let n = 1; n <= 801; n += 1) api.emit(log(n));
    await vi.advanceTimersByTimeAsync(16);
    expect(state().logs).toHaveLength(800);
    expect(state().logs[0]).toMatch(/ line 2$/);
    expect(state().fullLogs).toHaveLength(801);

    for (let n = 802; n <= 8001; n += 1) api.emit(log(n));
    await vi.advanceTimersByTimeAsync(16);
    expect(state().fullLogs).toHaveLength(8000);
    expect(state().fullLogs[0]).toMatch(/ line 2$/);
    expect(state().fullLogs.at(-1)).toMatch(/ line 8001$/);
    expect(state().logs[0]).toMatch(/ line 7202$/);
  });

  it("drops what is pending when a new run starts", async () => {
    const { api, state } = await initialised();
    const run = deferred<InstallOutcome>();
    api.run = () => run.promise;
    api.emit(makeProgress({ kind: "log", statusMessage: "from the last run" }));
    const execution = state().execute("install");
    await settle();
    expect(state().running).toBe(true);
    await vi.advanceTimersByTimeAsync(16);
    expect(state().logs).toEqual([]);
    expect(state().progress).toBeNull();

    api.emit(makeProgress({ kind: "log", statusMessage: "from this run" }));
    await vi.advanceTimersByTimeAsync(16);
    expect(state().logs).toEqual(["[2025-03-01 14:02:07] from this run"]);
    run.resolve(OK_OUTCOME);
    await execution;
  });
});

describe("execute", () => {
  it("runs, then refreshes the scan and the plan and stores the result", async () => {
    const { api, state } = await initialised();
    state().clearLogs();
    const settings = state().settings!;
    const nextPlan = makePlan({ localVersion: "1.0.0", upToDate: true });
    api.run = async () => {
      api.plan = nextPlan;
      return OK_OUTCOME;
    };
    await state().execute("install", true);
    expect(state()).toMatchObject({
      running: false,
      busy: false,
      error: null,
      plan: nextPlan,
      confirmReinstall: false,
      pendingAction: "install",
    });
    expect(state().result).toMatchObject({ action: "install", response: OK_OUTCOME });
    expect(state().result?.completedAt).toMatch(/Z$/);
    expect(api.runInstall).toHaveBeenCalledWith({
      action: "install",
      settings,
      skipSteps: [],
      forceReinstall: true,
    });
    // The follow-up plan is never forced.
    expect(api.planInstall.mock.calls.at(-1)?.[0]).toMatchObject({ forceReinstall: false });
    expect(api.calls.slice(-5)).toEqual([
      "validate_paths",
      "plan_install",
      "run_install",
      "scan_environment",
      "plan_install",
    ]);
  });

  it.each([
    [["Minecraft directory is required.", "second"], "Minecraft directory is required."],
    [[], "Validation failed."],
  ])("stops at validation errors %j", async (errors, expected) => {
    const { api, state } = await initialised();
    api.validation = { ok: false, errors, warnings: [] };
    await state().execute("install");
    expect(state()).toMatchObject({ error: expected, result: null, running: false, busy: false });
    expect(state().validation).toEqual(api.validation);
    expect(api.count("run_install")).toBe(0);
  });

  it("stops after the plan of an unforced install that is up to date, raising the question", async () => {
    const { api, state } = await initialised();
    api.plan = makePlan({ localVersion: "1.0.0", upToDate: true, requiresConfirmation: true });
    await state().execute("install");
    expect(state()).toMatchObject({ busy: false, running: false, result: null, confirmReinstall: true });
    expect(api.count("run_install")).toBe(0);

    state().dismissReinstallQuestion();
    expect(state().confirmReinstall).toBe(false);
    await state().execute("install", true);
    expect(api.count("run_install")).toBe(1);
    expect(state().result?.response.success).toBe(true);
  });

  it("runs an uninstall whatever the plan's question", async () => {
    const { api, state } = await initialised();
    api.plan = makePlan({ action: "uninstall", requiresConfirmation: true });
    await state().execute("uninstall");
    expect(api.count("run_install")).toBe(1);
    expect(state().result?.action).toBe("uninstall");
  });

  it("stores a failed outcome and its message as the error", async () => {
    const { api, state } = await initialised();
    const refused = { success: false, message: ANOTHER_RUN_TEXT, requiresConfirmation: false, cancelled: false };
    api.run = async () => refused;
    await state().execute("uninstall");
    expect(state().result?.response).toEqual(refused);
    expect(state().error).toBe(ANOTHER_RUN_TEXT);
    expect(api.count("scan_environment")).toBe(2);
  });

  it("raises the question again after a run that stopped for confirmation", async () => {
    const { api, state } = await initialised();
    api.run = async () => ({ success: false, message: "Up to date", requiresConfirmation: true, cancelled: false });
    await state().execute("install");
    expect(state().confirmReinstall).toBe(true);
  });

  it.each(["run_install", "scan_environment", "validate_paths"])(
    "turns a failed %s call into a failed result",
    async (command) => {
      const { api, state } = await initialised();
      api.failures[command] = `${command} broke`;
      await state().execute("install");
      expect(state()).toMatchObject({ running: false, busy: false, error: `${command} broke` });
      expect(state().result?.response).toEqual({
        success: false,
        message: `${command} broke`,
        requiresConfirmation: false,
        cancelled: false,
      });
    },
  );

  it("keeps the settings it started with while they are edited", async () => {
    const { api, state } = await initialised();
    const run = deferred<InstallOutcome>();
    api.run = () => run.promise;
    const before = state().settings!;
    const execution = state().execute("install");
    await settle();
    state().patchSettings({ minecraftDir: "/elsewhere" });
    run.resolve(OK_OUTCOME);
    await execution;
    expect(api.planInstall.mock.calls.at(-1)?.[0]).toMatchObject({ settings: before });
    expect(state().settings?.minecraftDir).toBe("/elsewhere");
  });

  it("refuses a second run while one is in flight, leaving the first untouched", async () => {
    const { api, state } = await initialised();
    const run = deferred<InstallOutcome>();
    api.run = () => run.promise;
    const first = state().execute("install");
    await settle();
    const callsBefore = api.calls.length;
    await state().execute("uninstall");
    expect(api.calls.length).toBe(callsBefore);
    expect(state()).toMatchObject({ running: true, error: ANOTHER_RUN_TEXT, pendingAction: "install" });

    run.resolve(OK_OUTCOME);
    await first;
    expect(state()).toMatchObject({ running: false, error: null });
    expect(state().result?.action).toBe("install");

    api.run = async () => OK_OUTCOME;
    await state().execute("uninstall");
    expect(state().result?.action).toBe("uninstall");
  });

  it("does nothing without settings", async () => {
    const { api, state } = setup();
    await state().execute("install");
    expect(api.calls).toEqual([]);
    expect(state().busy).toBe(false);
  });
});

describe("cancel", () => {
  it("clears running at once; the run's outcome arrives later", async () => {
    const { api, state } = await initialised();
    const run = deferred<InstallOutcome>();
    api.run = () => run.promise;
    const execution = state().execute("install");
    await settle();
    await state().cancel();
    expect(state()).toMatchObject({ running: false, busy: false, result: null });
    const cancelled = { success: false, message: "Cancelled by user", requiresConfirmation: false, cancelled: true };
    run.resolve(cancelled);
    await execution;
    expect(state().result?.response).toEqual(cancelled);
    expect(state().error).toBe("Cancelled by user");
  });

  it("keeps running and sets the error when the cancel call fails", async () => {
    const { api, state } = await initialised();
    const run = deferred<InstallOutcome>();
    api.run = () => run.promise;
    const execution = state().execute("install");
    await settle();
    api.failures.cancel_install = "Failed to read cancel state";
    await state().cancel();
    expect(state()).toMatchObject({ running: true, error: "Failed to read cancel state" });
    run.resolve(OK_OUTCOME);
    await execution;
  });
});

describe("settings and plan", () => {
  it("patches settings in memory only, and not before they are loaded", async () => {
    const { api, state } = setup();
    state().patchSettings({ theme: "dark" });
    expect(state().settings).toBeNull();
    await state().init();
    state().patchSettings({ theme: "dark", language: "it" });
    expect(state().settings).toMatchObject({ theme: "dark", language: "it", minecraftDir: api.settings.minecraftDir });
    expect(api.count("save_settings")).toBe(0);
  });

  it("persists the whole record, then refreshes scan and validation", async () => {
    const { api, state } = await initialised();
    state().patchSettings({ javaPath: "/usr/bin/java" });
    expect(await state().persistSettings()).toBe(true);
    expect(api.saveSettings).toHaveBeenCalledWith(state().settings);
    expect(api.calls.slice(-3).sort()).toEqual(["save_settings", "scan_environment", "validate_paths"]);
    expect(state().busy).toBe(false);

    api.failures.save_settings = "Permission denied";
    expect(await state().persistSettings()).toBe(false);
    expect(state()).toMatchObject({ busy: false, error: "Permission denied" });
  });

  it("gives false without settings", async () => {
    expect(await setup().state().persistSettings()).toBe(false);
  });

  it("refreshes validation and plan, or keeps them and sets the error", async () => {
    const { api, state } = await initialised();
    const plan = makePlan({ action: "uninstall" });
    api.plan = plan;
    await state().refreshPlan("uninstall", true);
    expect(state()).toMatchObject({ plan, pendingAction: "uninstall" });
    expect(api.planInstall.mock.calls.at(-1)?.[0]).toMatchObject({ action: "uninstall", forceReinstall: true });

    await state().refreshPlan();
    expect(api.planInstall.mock.calls.at(-1)?.[0]).toMatchObject({ action: "uninstall", forceReinstall: false });

    api.failures.validate_paths = "broken";
    await state().refreshPlan("install");
    expect(state()).toMatchObject({ plan, pendingAction: "uninstall", error: "broken", busy: false });
  });

  it("clears both log lists", async () => {
    const { api, state } = await initialised();
    api.emit(makeProgress({ kind: "log" }));
    await vi.advanceTimersByTimeAsync(16);
    state().clearLogs();
    expect(state().logs).toEqual([]);
    expect(state().fullLogs).toEqual([]);
  });
});

describe("last wizard route", () => {
  it.each<[Record<string, string>, string]>([
    [{ [LAST_WIZARD_ROUTE_KEY]: "/options" }, "/options"],
    [{ [LAST_WIZARD_ROUTE_KEY]: "" }, "/welcome"],
    [{}, "/welcome"],
  ])("starts from the stored route %j", (data, expected) => {
    expect(setup({ storage: memoryStorage(data) }).state().lastWizardRoute).toBe(expected);
  });

  it("is written to local storage and the store", () => {
    const storage = memoryStorage();
    const { state } = setup({ storage });
    state().setLastWizardRoute("/review");
    expect(storage.data[LAST_WIZARD_ROUTE_KEY]).toBe("/review");
    expect(state().lastWizardRoute).toBe("/review");
  });

  it("works when local storage refuses", () => {
    const broken: RouteStorage = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
    };
    const { state } = setup({ storage: broken });
    expect(state().lastWizardRoute).toBe("/welcome");
    state().setLastWizardRoute("/path");
    expect(state().lastWizardRoute).toBe("/path");
  });

  it("consumes the automatic run once", async () => {
    const { api, state } = setup();
    api.launch = { action: "install", autoRun: true };
    await state().init();
    expect(state().autoRunAction).toBe("install");
    state().consumeAutoRunAction();
    expect(state().autoRunAction).toBeNull();
  });
});
