// Development only: a stand-in for the program's shell, so the built page can be looked at in
// a plain browser. Never part of the build. Query options: theme=dark|light, lang=de, ...,
// warn=1 (a version-link warning), uptodate=1&autorun=install (the reinstall question),
// error=TEXT (a failing plan).
(() => {
  const query = new URLSearchParams(location.search);
  const settings = {
    minecraftDir: "/home/player/.minecraft",
    remoteVersionUrl: "https://content.veltrane.example/storage/veltrane/archives/release/version.txt",
    modpackUrl: "https://content.veltrane.example/storage/veltrane/archives/release/VeltraneFiles.zip",
    archiveChannel: "release",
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
  const upToDate = query.get("uptodate") === "1";
  const plan = {
    action: "install",
    steps: ["Version Check", "Download Archive", "Extract Archive", "Check Java",
      "Backup Existing Folders", "Copy New Files", "Install Forge", "Overwrite Options",
      "Write Installed Version", "Cleanup"].map((name, i) => ({ index: i + 1, name, enabled: true })),
    localVersion: upToDate ? "1.4.2" : "none",
    onlineVersion: "1.4.2",
    upToDate,
    requiresConfirmation: upToDate,
    warnings: query.get("warn") ? ["Couldn't read version file. Check the link."] : [],
  };
  const replies = {
    scan_environment: () => ({
      defaultMinecraftDir: settings.minecraftDir,
      configPath: "/home/player/.config/veltrane/settings.json",
      hasSettingsFile: true,
      settings,
      localVersion: plan.localVersion,
      javaDetected: "/usr/bin/java",
      hasProgressFile: false,
    }),
    load_settings: () => settings,
    get_launch_options: () => ({ action: query.get("autorun"), autoRun: !!query.get("autorun") }),
    validate_paths: () => ({ ok: true, errors: [], warnings: [] }),
    plan_install: () => {
      if (query.get("error")) throw query.get("error");
      return plan;
    },
    list_available_launchers: () => [{ id: "prism", name: "Prism Launcher" }],
    run_install: () => ({ success: true, message: "Installation Complete!", requiresConfirmation: false, cancelled: false }),
    cancel_install: () => true,
    save_settings: () => null,
    open_folder: () => null,
    open_launcher: () => null,
    select_folder: () => null,
  };
  const noop = () => Promise.resolve(null);
  const quietListen = () => Promise.resolve(() => Promise.resolve());
  window.__VELTRANE__ = Object.freeze({
    invoke: (name) =>
      new Promise((resolve, reject) => {
        setTimeout(() => {
          try {
            const reply = replies[name];
            if (!reply) throw `Unknown command ${name}`;
            resolve(reply());
          } catch (failure) {
            reject(failure);
          }
        }, 20);
      }),
    listen: quietListen,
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
})();
