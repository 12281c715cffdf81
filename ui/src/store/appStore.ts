// The store of this page load, over the real bridge and the web view's local storage.

import { useStore } from "zustand";
import { installerApi } from "../bridge/installerApi";
import { createInstallerStore, type InstallerStore } from "./installerStore";

function pageStorage() {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export const installerStore = createInstallerStore(installerApi, { storage: pageStorage() });

export function useInstallerStore<T>(selector: (state: InstallerStore) => T): T {
  return useStore(installerStore, selector);
}
