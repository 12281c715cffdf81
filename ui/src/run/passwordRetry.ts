// The second run after the archive password question: it carries the entered password and,
// when the failed run named the archive it fetched, reuses that archive instead of downloading
// it again.

import type { StoreApi } from "zustand";
import { findArchivePathInLogs } from "../contract/backendText";
import type { InstallerStore } from "../store/installerStore";

/**
 * Stores the password in the edited settings (it stays there), points `localArchivePath` at
 * the failed run's archive for this run only, runs the install forced and puts the earlier
 * `localArchivePath` back once the run has ended, whatever its result.
 */
export async function runAgainWithPassword(
  store: StoreApi<InstallerStore>,
  password: string,
): Promise<void> {
  const { patchSettings } = store.getState();
  patchSettings({ archivePassword: password });
  const noted = store.getState().settings?.localArchivePath ?? "";
  const archive = findArchivePathInLogs(store.getState().fullLogs);
  if (archive !== null) patchSettings({ localArchivePath: archive });
  try {
    await store.getState().execute("install", true);
  } finally {
    if (archive !== null && archive !== noted) patchSettings({ localArchivePath: noted });
  }
}
