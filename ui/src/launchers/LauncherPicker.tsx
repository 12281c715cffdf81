import { ModalDialog } from "../controls/ModalDialog";
import { FieldLabel } from "../controls/fields";
import { SelectField } from "../controls/SelectField";
import { useAppTranslation } from "../i18n/useAppTranslation";
import { launcherIcon, launcherLabel } from "./launcherLabels";
import type { LaunchersState } from "./useLaunchers";

export function LauncherPicker({ state }: { state: LaunchersState }) {
  const { t } = useAppTranslation();
  const { launchers, loading, pickerOpen, selectedId } = state;
  const hasLaunchers = launchers.length > 0;
  return (
    <ModalDialog
      testId="launcher-dialog"
      open={pickerOpen}
      title={t("launcher_modal_title")}
      description={t("launcher_modal_desc")}
      confirmLabel={hasLaunchers ? t("common_continue") : t("common_close")}
      cancelLabel={t("common_cancel")}
      onConfirm={state.confirmPicker}
      onCancel={state.closePicker}
    >
      {loading ? (
        <p role="status" className="text-sm text-slate-500 dark:text-slate-400">
          {t("common_loading")}
        </p>
      ) : hasLaunchers ? (
        <div>
          <FieldLabel>{t("launcher_modal_label")}</FieldLabel>
          <SelectField
            testId="launcher-select"
            aria-label={t("launcher_modal_label")}
            value={selectedId}
            onChange={state.select}
            options={launchers.map((launcher) => ({
              value: launcher.id,
              label: launcherLabel(launcher, t),
              icon: launcherIcon(launcher.id),
            }))}
          />
        </div>
      ) : (
        <p data-testid="launcher-none" className="text-sm text-slate-600 dark:text-slate-300">
          {t("launcher_modal_no_launchers")}
        </p>
      )}
    </ModalDialog>
  );
}
