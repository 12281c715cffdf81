import { useLayoutEffect } from "react";
import { useInstallerStore } from "../store/appStore";

/**
 * Starts the store's initialisation when the calling page is shown; gives `initialized`. A layout
 * effect: the back end starts on the page's first frame while the browser still draws it.
 */
export function useInstallerInit(): boolean {
  const init = useInstallerStore((state) => state.init);
  const initialized = useInstallerStore((state) => state.initialized);
  useLayoutEffect(() => {
    void init();
  }, [init]);
  return initialized;
}
