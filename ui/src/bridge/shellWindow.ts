// The page's own window and the application's version, as the shell offers them.

import { injectedShellHost, type ShellWindow } from "./shellHost";

/** The current window, or null when the page runs outside the shell's window. */
export function currentShellWindow(): ShellWindow | null {
  return injectedShellHost.currentWindow();
}

/** The application version from the shell's configuration. */
export function getAppVersion(): Promise<string> {
  return injectedShellHost.appVersion();
}
