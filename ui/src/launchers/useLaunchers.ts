import { useCallback, useEffect, useRef, useState } from "react";
import { installerApi } from "../bridge/installerApi";
import type { LauncherListItem } from "../bridge/types";
import { failureText } from "../bridge/shellHost";
import { useToast } from "../frame/ToastProvider";
import { useAppTranslation } from "../i18n/useAppTranslation";

export interface LaunchersState {
  launchers: LauncherListItem[];
  loading: boolean;
  loaded: boolean;
  selectedId: string;
  pickerOpen: boolean;
  select(id: string): void;
  closePicker(): void;
  /** "Open Launcher": starts the only launcher at once, else opens the picker. */
  openLauncherAction(): void;
  /** The picker's confirm. */
  confirmPicker(): void;
}

/** The Done page's launcher list, selection, picker and start, over the bridge's cache. */
export function useLaunchers(): LaunchersState {
  const { t } = useAppTranslation();
  const { showToast } = useToast();
  const [launchers, setLaunchers] = useState<LauncherListItem[]>([]);
  const [loading, setLoading] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [selectedId, setSelectedId] = useState("");
  const [pickerOpen, setPickerOpen] = useState(false);
  const selected = useRef(selectedId);
  selected.current = selectedId;

  const failureToast = useCallback(
    (failure: unknown) =>
      showToast({
        kind: "error",
        title: t("launcher_toast_failed_title"),
        message: t("launcher_toast_failed_message"),
        details: failureText(failure),
      }),
    [showToast, t],
  );

  const load = useCallback(async (): Promise<LauncherListItem[]> => {
    setLoading(true);
    try {
      const list = await installerApi.listAvailableLaunchers();
      setLaunchers(list);
      const keep = list.some((launcher) => launcher.id === selected.current);
      setSelectedId(keep ? selected.current : (list[0]?.id ?? ""));
      return list;
    } catch (failure) {
      setLaunchers([]);
      setSelectedId("");
      failureToast(failure);
      return [];
    } finally {
      setLoaded(true);
      setLoading(false);
    }
  }, [failureToast]);

  const start = useCallback(
    async (id: string) => {
      try {
        await installerApi.openLauncher(id);
        showToast({
          kind: "success",
          title: t("launcher_toast_opened_title"),
          message: t("launcher_toast_opened_message"),
        });
        setPickerOpen(false);
      } catch (failure) {
        failureToast(failure);
      }
    },
    [failureToast, showToast, t],
  );

  // Once when the page is shown; the bridge's cache and shared request make it one call.
  const initialLoad = useRef(load);
  useEffect(() => {
    installerApi.warmLauncherCache();
    void initialLoad.current();
  }, []);

  const openLauncherAction = () => {
    if (loaded) {
      if (launchers.length === 1) void start(launchers[0].id);
      else setPickerOpen(true);
      return;
    }
    setPickerOpen(true);
    void load().then((list) => {
      if (list.length === 1) {
        setPickerOpen(false);
        void start(list[0].id);
      }
    });
  };

  const confirmPicker = () => {
    if (launchers.length === 0 || selectedId === "") setPickerOpen(false);
    else void start(selectedId);
  };

  return {
    launchers,
    loading,
    loaded,
    selectedId,
    pickerOpen,
    select: setSelectedId,
    closePicker: () => setPickerOpen(false),
    openLauncherAction,
    confirmPicker,
  };
}
