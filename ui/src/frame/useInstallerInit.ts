import { useEffect } from "react";
import { useInstallerStore } from "../store/appStore";

/** Starts the store's initialisation when the calling page is shown; gives `initialized`. */
export function useInstallerInit(): boolean {
  const init = useInstallerStore((state) => state.init);
  const initialized = useInstallerStore((state) => state.initialized);
  useEffect(() => {
    void init();
  }, [init]);
  return initialized;
}
