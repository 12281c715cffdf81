import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { InstallRequest } from "../../src/bridge/types";
import { runAgainWithPassword } from "../../src/run/passwordRetry";
import { createInstallerStore } from "../../src/store/installerStore";
import { FakeApi, OK_OUTCOME, makeProgress } from "../store/fakeApi";

const PASSWORD_REQUIRED = "Archive password required. Continue and enter the password to extract files.";
const DOWNLOADED = "/tmp/veltrane_work/run_20250301_140207/modpack.zip";

/** A store whose first run downloads the archive and then stops for the password. */
async function storeAfterPasswordFailure(localArchivePath = "") {
  const api = new FakeApi();
  api.settings = { ...api.settings, localArchivePath };
  const store = createInstallerStore(api, { storage: null, systemLanguage: () => "en" });
  await store.getState().init();
  api.run = async () => {
    api.emit(makeProgress({ kind: "log", statusMessage: `Downloaded archive to   ${DOWNLOADED}  ` }));
    api.emit(makeProgress({ kind: "step", stepIndex: 3, statusMessage: "Extract Archive" }));
    await vi.advanceTimersByTimeAsync(20);
    return { success: false, message: PASSWORD_REQUIRED, requiresConfirmation: false, cancelled: false };
  };
  await store.getState().execute("install");
  expect(store.getState().error).toBe(PASSWORD_REQUIRED);
  return { api, store };
}

const lastRunRequest = (api: FakeApi) => api.runInstall.mock.calls.at(-1)?.[0] as InstallRequest;

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("runAgainWithPassword", () => {
  it("reuses the downloaded archive for the second run only and keeps the password", async () => {
    const { api, store } = await storeAfterPasswordFailure("/home/player/Downloads/old.zip");
    let settingsDuringRun: string | undefined;
    api.run = async () => {
      settingsDuringRun = store.getState().settings?.localArchivePath;
      return OK_OUTCOME;
    };

    await runAgainWithPassword(store, "s3cret");

    const request = lastRunRequest(api);
    expect(request.forceReinstall).toBe(true);
    expect(request.action).toBe("install");
    expect(request.settings.localArchivePath).toBe(DOWNLOADED);
    expect(request.settings.archivePassword).toBe("s3cret");
    expect(settingsDuringRun).toBe(DOWNLOADED);
    expect(store.getState().settings?.localArchivePath).toBe("/home/player/Downloads/old.zip");
    expect(store.getState().settings?.archivePassword).toBe("s3cret");
    expect(store.getState().result?.response.success).toBe(true);
    expect(store.getState().error).toBeNull();
  });

  it("puts the earlier path back when the second run fails too", async () => {
    const { api, store } = await storeAfterPasswordFailure();
    api.failures.run_install = "Archive password is invalid or archive is unsupported: bad";

    await runAgainWithPassword(store, "wrong");

    expect(lastRunRequest(api).settings.localArchivePath).toBe(DOWNLOADED);
    expect(store.getState().settings?.localArchivePath).toBe("");
    expect(store.getState().error).toMatch(/^Archive password is invalid/);
  });

  it("leaves the local archive setting alone when no log line names an archive", async () => {
    const { api, store } = await storeAfterPasswordFailure("/home/player/pack.zip");
    store.getState().clearLogs();

    await runAgainWithPassword(store, "s3cret");

    expect(lastRunRequest(api).settings.localArchivePath).toBe("/home/player/pack.zip");
    expect(store.getState().settings?.localArchivePath).toBe("/home/player/pack.zip");
    expect(api.count("run_install")).toBe(2);
  });
});
