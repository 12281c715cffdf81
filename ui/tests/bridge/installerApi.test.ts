import { describe, expect, it } from "vitest";
import { buildInstallRequest, createInstallerApi, nowIso, PROGRESS_EVENT } from "../../src/bridge/installerApi";
import { failureText, type ShellHost } from "../../src/bridge/shellHost";
import { makeSettings } from "../store/fakeApi";

/** A shell host that records calls and answers each command from a table of handlers. */
function recordingHost(handlers: Record<string, (args: Record<string, unknown>) => Promise<unknown>>) {
  const calls: Array<{ command: string; args: Record<string, unknown> | undefined }> = [];
  const listeners: Array<{ event: string; handler: (payload: unknown) => void }> = [];
  const host: ShellHost = {
    invoke(command, args) {
      calls.push({ command, args });
      const handler = handlers[command];
      return handler ? handler(args ?? {}) : Promise.reject(`unknown command ${command}`);
    },
    async listen(event, handler) {
      listeners.push({ event, handler });
      return () => undefined;
    },
    currentWindow: () => null,
    appVersion: async () => "1.0.0",
  };
  return { host, calls, listeners };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe("commands", () => {
  it("send their arguments under the exact keys", async () => {
    const settings = makeSettings();
    const request = buildInstallRequest("uninstall", settings, true);
    const { host, calls } = recordingHost(
      new Proxy({}, { get: () => async () => null }) as Record<string, () => Promise<unknown>>,
    );
    const api = createInstallerApi(host);
    await api.selectFolder("C:\\Games");
    await api.openFolder("/games/mc");
    await api.openLauncher("prism");
    await api.saveSettings(settings);
    await api.validatePaths(settings);
    await api.planInstall(request);
    await api.runInstall(request);
    await api.scanEnvironment();
    await api.loadSettings();
    await api.getLaunchOptions();
    await api.cancelInstall();
    expect(calls).toEqual([
      { command: "select_folder", args: { initialDir: "C:\\Games" } },
      { command: "open_folder", args: { path: "/games/mc" } },
      { command: "open_launcher", args: { id: "prism" } },
      { command: "save_settings", args: { settings } },
      { command: "validate_paths", args: { settings } },
      { command: "plan_install", args: { request } },
      { command: "run_install", args: { request } },
      { command: "scan_environment", args: undefined },
      { command: "load_settings", args: undefined },
      { command: "get_launch_options", args: undefined },
      { command: "cancel_install", args: undefined },
    ]);
    expect(request).toEqual({ action: "uninstall", settings, skipSteps: [], forceReinstall: true });
  });

  it("fail with the back end's error text", async () => {
    const { host } = recordingHost({ open_folder: () => Promise.reject("Path does not exist.") });
    const failure = await createInstallerApi(host).openFolder("/nope").catch((error: unknown) => error);
    expect(failureText(failure)).toBe("Path does not exist.");
    expect(failureText(new Error("network down"))).toBe("network down");
  });

  it("hand progress payloads of the progress event to the callback", async () => {
    const { host, listeners } = recordingHost({});
    const seen: unknown[] = [];
    await createInstallerApi(host).listenInstallerProgress((payload) => seen.push(payload));
    expect(listeners.map((l) => l.event)).toEqual([PROGRESS_EVENT]);
    listeners[0].handler({ kind: "log", statusMessage: "hello" });
    expect(seen).toEqual([{ kind: "log", statusMessage: "hello" }]);
  });

  it("nowIso gives UTC with milliseconds", () => {
    expect(nowIso()).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });
});

describe("launcher list", () => {
  it("shares one request between callers and keeps its reply", async () => {
    const reply = deferred<unknown>();
    const { host, calls } = recordingHost({ list_available_launchers: () => reply.promise });
    const api = createInstallerApi(host);
    api.warmLauncherCache();
    const first = api.listAvailableLaunchers();
    const second = api.listAvailableLaunchers();
    reply.resolve([{ id: "prism", name: "Prism Launcher" }]);
    expect(await first).toEqual([{ id: "prism", name: "Prism Launcher" }]);
    expect(await second).toEqual([{ id: "prism", name: "Prism Launcher" }]);
    expect(await api.listAvailableLaunchers()).toEqual([{ id: "prism", name: "Prism Launcher" }]);
    expect(calls).toHaveLength(1);
  });

  it("keeps an empty list too", async () => {
    const { host, calls } = recordingHost({ list_available_launchers: async () => [] });
    const api = createInstallerApi(host);
    expect(await api.listAvailableLaunchers()).toEqual([]);
    expect(await api.listAvailableLaunchers()).toEqual([]);
    expect(calls).toHaveLength(1);
  });

  it("does not keep a failure: every waiting caller gets it and the next call asks again", async () => {
    let attempt = 0;
    const { host, calls } = recordingHost({
      list_available_launchers: async () => {
        attempt += 1;
        if (attempt === 1) throw "detection failed";
        return [{ id: "official", name: "Minecraft Launcher" }];
      },
    });
    const api = createInstallerApi(host);
    api.warmLauncherCache();
    await expect(api.listAvailableLaunchers()).rejects.toBe("detection failed");
    expect(await api.listAvailableLaunchers()).toEqual([{ id: "official", name: "Minecraft Launcher" }]);
    expect(calls).toHaveLength(2);
  });
});
