// Development only: a stand-in for the program's shell, so the built page can be looked at in
// a plain browser. Never part of the build. Query options:
//   theme=dark|light, lang=de, ...        settings as loaded
//   channel=beta, badlinks=1              the archive channel; beta links that are not trusted
//   installed=1, uptodate=1               an installed pack (an upgrade), or one that is up to date
//   invalid=1, warn=1, error=TEXT         a failed folder check, a version-link warning, a failing plan
//   autorun=install|uninstall             start a run at once (the reinstall question when up to date)
//   run=success|progress|password|wrong|fail|cancel   how run_install goes
//   launchers=0|1|3                       how many launchers are found
//   override=1                            wizard edits that differ from the stored settings
//   click=ID,ID=TEXT,...                  click the elements with these data-testid values in
//                                         turn; ID=TEXT types TEXT into that input instead
(() => {
  const query = new URLSearchParams(location.search);
  const host = "https://content.veltrane.example/storage/veltrane/archives/release";
  const beta = query.get("channel") === "beta";
  const settings = {
    minecraftDir: "/home/player/.minecraft",
    remoteVersionUrl: beta ? (query.get("badlinks") ? "http://beta.example/v.txt" : "https://beta.example/v.txt") : `${host}/version.txt`,
    modpackUrl: beta ? "https://beta.example/pack.zip" : `${host}/VeltraneFiles.zip`,
    archiveChannel: beta ? "beta" : "release",
    forgeInstallerName: "forge-installer.jar",
    installForge: true,
    javaPath: "",
    archivePassword: "",
    prefer7z: false,
    sevenZipPath: "",
    localArchivePath: "",
    remoteVersionUrls: [],
    modpackUrls: [],
    httpProxy: "",
    httpsProxy: "",
    verifyTls: true,
    downloadTimeoutSec: 60,
    connectTimeoutSec: 15,
    stepDelayMs: 0,
    ioThrottleMs: 0,
    showForgeInstallerLogs: false,
    theme: query.get("theme") || "auto",
    language: query.get("lang") || "en",
  };
  const stored = { ...settings };
  if (query.get("override")) {
    Object.assign(settings, { prefer7z: true, localArchivePath: "/home/player/Downloads/VeltraneFiles.zip", forgeInstallerName: "forge-1.20.1-installer.jar" });
  }
  const upToDate = query.get("uptodate") === "1";
  const installed = upToDate || query.get("installed") === "1";
  const installSteps = ["Version Check", "Download Archive", "Extract Archive", "Check Java",
    "Backup Existing Folders", "Copy New Files", "Install Forge", "Overwrite Options",
    "Write Installed Version", "Cleanup"];
  const uninstallSteps = ["Confirm Uninstall", "Backup Folders", "Remove Folders",
    "Remove Version Files", "Cleanup"];
  const planFor = (request) => {
    const action = request?.action || "install";
    const names = action === "uninstall" ? uninstallSteps : installSteps;
    return {
      action,
      steps: names.map((name, i) => ({ index: i + 1, name, enabled: !(action === "install" && i === 6 && !request?.settings?.installForge) })),
      localVersion: installed ? (upToDate ? "1.4.2" : "1.4.1") : "none",
      onlineVersion: "1.4.2",
      upToDate,
      requiresConfirmation: upToDate && action === "install" && !request?.forceReinstall,
      warnings: query.get("warn") ? ["Couldn't read version file. Check the link."] : [],
    };
  };

  const handlers = new Map();
  let eventId = 0;
  const emit = (payload) => {
    for (const handler of handlers.get("installer://progress") || []) {
      handler({ event: "installer://progress", id: ++eventId, payload });
    }
  };
  const stamp = () => new Date().toISOString().replace("T", " ").slice(0, 19);
  const event = (kind, stepIndex, stepProgress, overallProgress, statusMessage) =>
    emit({ kind, action: "install", stepIndex, totalSteps: 10, stepName: statusMessage,
      stepProgress, overallProgress, statusMessage, timestamp: stamp() });
  const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
  const outcome = (success, message, extra = {}) =>
    ({ success, message, requiresConfirmation: false, cancelled: false, ...extra });

  async function runUninstall(mode) {
    emit({ kind: "log", action: "uninstall", stepIndex: 0, totalSteps: 5, stepName: "", stepProgress: null,
      overallProgress: 0, statusMessage: "Starting uninstall in /home/player/.minecraft", timestamp: stamp() });
    for (let step = 1; step <= 5; step += 1) {
      emit({ kind: "step", action: "uninstall", stepIndex: step, totalSteps: 5, stepName: uninstallSteps[step - 1],
        stepProgress: 0, overallProgress: (step - 1) * 20, statusMessage: uninstallSteps[step - 1], timestamp: stamp() });
      if (mode === "progress" && step === 3) await new Promise(() => undefined);
      await sleep(20);
    }
    return outcome(true, "Uninstall complete.");
  }

  let runs = 0;
  async function runInstall(request) {
    runs += 1;
    const mode = query.get("run") || "success";
    if (request?.action === "uninstall") return runUninstall(mode);
    const password = request?.settings?.archivePassword || "";
    event("log", 0, null, 0, "Starting install into /home/player/.minecraft");
    event("step", 1, 0, 0, "Version Check");
    await sleep(30);
    event("step", 1, 100, 10, "Version checked.");
    event("step", 2, 0, 10, "Download Archive");
    for (let i = 0; i < 40; i += 1) event("log", 2, null, 12, `Segment ${i % 4} received ${i * 4} MiB`);
    event("progress", 2, 64, 16, "Downloading archive... 384 MiB of 600 MiB");
    await sleep(30);
    event("log", 2, null, 20, "Downloaded archive to /tmp/veltrane_work/run_20250301_140207/modpack.zip");
    event("step", 2, 100, 20, "Download complete.");
    event("step", 3, 0, 20, "Extract Archive");
    if (mode === "password" && (!password || runs > 1 && query.get("again"))) {
      return outcome(false, "Archive password required. Continue and enter the password to extract files.");
    }
    if (mode === "wrong") {
      return outcome(false, password
        ? "Archive password is invalid or archive is unsupported: wrong password for entry mods/a.jar"
        : "Archive password required. Continue and enter the password to extract files.");
    }
    if (mode === "fail") {
      event("log", 3, null, 22, "Failed to back up mods: Permission denied");
      return outcome(false, "Failed to back up /home/player/.minecraft/mods: Permission denied");
    }
    if (mode === "cancel") return outcome(false, "Cancelled by user", { cancelled: true });
    if (mode === "progress") {
      event("progress", 3, 47, 27, "Extracting archive... mods/create-0.5.1.jar");
      await new Promise(() => undefined);
    }
    for (let step = 3; step <= 10; step += 1) event("step", step, 100, step * 10, installSteps[step - 1]);
    event("done", 10, 100, 100, "Installation complete.");
    return outcome(true, "Installation Complete!");
  }

  const validation = () =>
    query.get("invalid")
      ? { ok: false, errors: ["Minecraft directory is required."], warnings: [] }
      : { ok: true, errors: [], warnings: query.get("warn") ? ["Java was not found; it will be installed from the archive."] : [] };
  const launcherCount = Number(query.get("launchers") ?? "1");
  const launchers = [
    { id: "prism", name: "Prism Launcher" },
    { id: "multimc", name: "MultiMC" },
    { id: "official", name: "Minecraft Launcher" },
  ].slice(0, launcherCount);

  const replies = {
    scan_environment: () => ({
      defaultMinecraftDir: "/home/player/.minecraft",
      configPath: "/home/player/.config/veltrane/settings.json",
      hasSettingsFile: true,
      settings: stored,
      localVersion: installed ? "1.4.1" : "none",
      javaDetected: "/usr/bin/java",
      hasProgressFile: false,
    }),
    load_settings: () => settings,
    get_launch_options: () => ({ action: query.get("autorun"), autoRun: !!query.get("autorun") }),
    validate_paths: validation,
    plan_install: (args) => {
      if (query.get("error")) throw query.get("error");
      return planFor(args?.request);
    },
    list_available_launchers: () => launchers,
    run_install: (args) => runInstall(args?.request),
    cancel_install: () => true,
    save_settings: () => null,
    open_folder: () => null,
    open_launcher: () => null,
    select_folder: () => "/home/player/instances/Veltrane/.minecraft",
  };
  const noop = () => Promise.resolve(null);
  const quietListen = () => Promise.resolve(() => Promise.resolve());
  window.__VELTRANE__ = Object.freeze({
    invoke: (name, args) =>
      new Promise((resolve, reject) => {
        setTimeout(() => {
          try {
            const reply = replies[name];
            if (!reply) throw `Unknown command ${name}`;
            Promise.resolve(reply(args)).then(resolve, reject);
          } catch (failure) {
            reject(failure);
          }
        }, 20);
      }),
    listen: (name, handler) => {
      const list = handlers.get(name) || [];
      list.push(handler);
      handlers.set(name, list);
      return Promise.resolve(() => Promise.resolve());
    },
    unlisten: noop,
    window: Object.freeze({
      label: "main",
      isMaximized: () => Promise.resolve(false),
      minimize: noop,
      toggleMaximize: noop,
      close: noop,
      startDragging: noop,
      onResized: quietListen,
    }),
    app: Object.freeze({
      getVersion: () => Promise.resolve("1.0.0"),
      getName: () => Promise.resolve("Veltrane Portable"),
      getIdentifier: () => Promise.resolve("com.veltrane.portable"),
    }),
  });

  // Clicks the named elements in turn, each once it exists (and a little after, so that
  // animations and pending replies have settled).
  const clicks = (query.get("click") || "").split(",").filter(Boolean);
  const typeInto = (input, text) => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const clickNext = () => {
    if (!clicks[0]) return;
    const [id, text] = clicks[0].split("=");
    const element = document.querySelector(`[data-testid="${id}"]`);
    if (!element) {
      setTimeout(clickNext, 50);
      return;
    }
    setTimeout(() => {
      if (text === undefined) element.click();
      else typeInto(element, text);
      clicks.shift();
      setTimeout(clickNext, 300);
    }, 300);
  };
  window.addEventListener("load", () => setTimeout(clickNext, 300));
})();
