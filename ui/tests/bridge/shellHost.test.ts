import { afterEach, describe, expect, it } from "vitest";
import { injectedShellHost, SHELL_GLOBAL_NAME, SHELL_MISSING_TEXT } from "../../src/bridge/shellHost";

type Handler = (envelope: { event: string; id: number; payload: unknown }) => void;

/** A stand-in for the global the shell injects, recording what the page asks of it. */
function installFakeShell() {
  const log: string[] = [];
  const handlers = new Map<string, Handler>();
  const listen = async (event: string, handler: Handler) => {
    log.push(`listen ${event}`);
    handlers.set(event, handler);
    return async () => {
      log.push(`unlisten ${event}`);
      throw "already gone";
    };
  };
  const windowCall = (name: string, reply: unknown = null) => async () => {
    log.push(name);
    return reply;
  };
  (globalThis as Record<string, unknown>)[SHELL_GLOBAL_NAME] = {
    invoke: async (command: string, args: unknown) => {
      log.push(`invoke ${command} ${JSON.stringify(args)}`);
      if (command === "open_folder") throw "Path does not exist.";
      return { ok: true };
    },
    listen,
    window: {
      label: "main",
      isMaximized: windowCall("isMaximized", true),
      minimize: windowCall("minimize"),
      toggleMaximize: windowCall("toggleMaximize"),
      close: windowCall("close"),
      startDragging: windowCall("startDragging"),
      onResized: (handler: Handler) => listen("shell://window-resized", handler),
    },
    app: { getVersion: async () => "1.0.0" },
  };
  return { log, handlers };
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>)[SHELL_GLOBAL_NAME];
});

describe("injected shell host", () => {
  it("passes commands through and rejects with the back end's error value", async () => {
    const { log } = installFakeShell();
    expect(await injectedShellHost.invoke("scan_environment")).toEqual({ ok: true });
    await expect(injectedShellHost.invoke("open_folder", { path: "/x" })).rejects.toBe("Path does not exist.");
    expect(log).toEqual(['invoke scan_environment {}', 'invoke open_folder {"path":"/x"}']);
  });

  it("hands the payload of each event to the handler and unlistens quietly", async () => {
    const { log, handlers } = installFakeShell();
    const seen: unknown[] = [];
    const stop = await injectedShellHost.listen("installer://progress", (payload) => seen.push(payload));
    handlers.get("installer://progress")!({ event: "installer://progress", id: 1, payload: { kind: "log" } });
    expect(seen).toEqual([{ kind: "log" }]);
    stop();
    await Promise.resolve();
    expect(log).toContain("unlisten installer://progress");
  });

  it("offers the window operations and the version", async () => {
    const { log, handlers } = installFakeShell();
    const win = injectedShellHost.currentWindow();
    expect(win).not.toBeNull();
    expect(await win!.isMaximized()).toBe(true);
    await win!.minimize();
    await win!.toggleMaximize();
    await win!.startDragging();
    await win!.close();
    let resized = 0;
    await win!.onResized(() => (resized += 1));
    handlers.get("shell://window-resized")!({ event: "shell://window-resized", id: 2, payload: { width: 1, height: 1 } });
    expect(resized).toBe(1);
    expect(await injectedShellHost.appVersion()).toBe("1.0.0");
    expect(log.slice(0, 5)).toEqual(["isMaximized", "minimize", "toggleMaximize", "startDragging", "close"]);
  });

  it("fails every call, and has no window, outside the shell", async () => {
    expect(injectedShellHost.currentWindow()).toBeNull();
    await expect(injectedShellHost.invoke("load_settings")).rejects.toThrow(SHELL_MISSING_TEXT);
    await expect(injectedShellHost.listen("installer://progress", () => undefined)).rejects.toThrow(SHELL_MISSING_TEXT);
    await expect(injectedShellHost.appVersion()).rejects.toThrow(SHELL_MISSING_TEXT);
  });
});
