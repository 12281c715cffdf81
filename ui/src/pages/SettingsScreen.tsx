import { Languages, Palette, ShieldCheck, Trash2, Wrench, type LucideIcon } from "lucide-react";
import { useId, type ReactNode } from "react";
import { useNavigate } from "react-router-dom";
import type { InstallerSettings } from "../bridge/types";
import { PrimaryButton, SecondaryButton } from "../controls/Button";
import { FieldLabel, Input } from "../controls/fields";
import { InlineAlert } from "../controls/InlineAlert";
import { SelectField } from "../controls/SelectField";
import { ToggleRow } from "../controls/ToggleRow";
import { useToast } from "../frame/ToastProvider";
import { useInstallerInit } from "../frame/useInstallerInit";
import { normalizeLanguage } from "../i18n/language";
import { useAppTranslation } from "../i18n/useAppTranslation";
import { useInstallerStore } from "../store/appStore";
import { DEFAULT_WIZARD_ROUTE } from "../store/installerStore";
import { LoadingPanel, PageHeading, PagePanel } from "./common/PagePanel";

export function SettingsScreen() {
  const initialized = useInstallerInit();
  const settings = useInstallerStore((state) => state.settings);
  return initialized && settings ? <SettingsForm settings={settings} /> : <LoadingPanel />;
}

function SettingsForm({ settings }: { settings: InstallerSettings }) {
  const { t, languageOptions } = useAppTranslation();
  const { showToast } = useToast();
  const navigate = useNavigate();
  const javaId = useId();
  const sevenZipId = useId();
  const busy = useInstallerStore((state) => state.busy);
  const error = useInstallerStore((state) => state.error);
  const warning = useInstallerStore((state) => state.validation?.warnings[0]);
  const lastWizardRoute = useInstallerStore((state) => state.lastWizardRoute);
  const patchSettings = useInstallerStore((state) => state.patchSettings);
  const persistSettings = useInstallerStore((state) => state.persistSettings);
  const refreshPlan = useInstallerStore((state) => state.refreshPlan);
  const execute = useInstallerStore((state) => state.execute);

  const save = async () => {
    if (!(await persistSettings())) return;
    await refreshPlan("install", false);
    showToast({ kind: "success", title: t("settings_saved_title"), message: t("settings_saved_message") });
  };
  const removeFiles = () => {
    void execute("uninstall", false);
    navigate("/install");
  };

  return (
    <div className="space-y-4">
      <PagePanel testId="page-settings">
        <PageHeading icon={Wrench} title={t("settings_title")} description={t("settings_desc")} />
        <div className="mt-6 grid gap-3 md:grid-cols-2">
          <SettingsCard icon={Palette} title={t("settings_theme")}>
            <SelectField
              testId="settings-theme"
              aria-label={t("settings_theme")}
              value={settings.theme}
              onChange={(theme) => patchSettings({ theme })}
              options={[
                { value: "auto", label: t("theme_auto") },
                { value: "light", label: t("theme_light") },
                { value: "dark", label: t("theme_dark") },
              ]}
            />
          </SettingsCard>
          <SettingsCard icon={Languages} title={t("settings_language")}>
            <SelectField
              testId="settings-language"
              aria-label={t("settings_language")}
              value={normalizeLanguage(settings.language)}
              onChange={(language) => patchSettings({ language })}
              options={languageOptions}
            />
          </SettingsCard>
          <SettingsCard icon={Wrench} title={t("settings_java_path")}>
            <div className="space-y-3">
              <div>
                <FieldLabel htmlFor={javaId}>{t("settings_java_path")}</FieldLabel>
                <Input
                  id={javaId}
                  data-testid="settings-java-path"
                  value={settings.javaPath}
                  spellCheck={false}
                  autoComplete="off"
                  onChange={(event) => patchSettings({ javaPath: event.target.value })}
                />
              </div>
              <div>
                <FieldLabel htmlFor={sevenZipId}>{t("settings_7z_path")}</FieldLabel>
                <Input
                  id={sevenZipId}
                  data-testid="settings-7z-path"
                  value={settings.sevenZipPath}
                  spellCheck={false}
                  autoComplete="off"
                  onChange={(event) => patchSettings({ sevenZipPath: event.target.value })}
                />
              </div>
            </div>
          </SettingsCard>
          <SettingsCard icon={ShieldCheck} title={t("settings_verify_tls")}>
            <ToggleRow
              testId="settings-verify-tls"
              checked={settings.verifyTls}
              onChange={(verifyTls) => patchSettings({ verifyTls })}
              label={t("settings_verify_tls_desc")}
            />
          </SettingsCard>
        </div>
        <div className="mt-6 flex flex-wrap items-center justify-between gap-2 border-t border-slate-200 pt-5 dark:border-slate-700">
          <SecondaryButton
            data-testid="settings-back"
            onClick={() => navigate(lastWizardRoute || DEFAULT_WIZARD_ROUTE)}
          >
            {t("settings_back_to_setup")}
          </SecondaryButton>
          <PrimaryButton data-testid="settings-save" disabled={busy} onClick={() => void save()}>
            {t("common_save")}
          </PrimaryButton>
        </div>
      </PagePanel>
      <PagePanel testId="settings-maintenance">
        <div className="flex flex-wrap items-center justify-between gap-4">
          <div className="min-w-0">
            <h2 className="text-lg font-semibold text-slate-900 dark:text-slate-50">{t("settings_maintenance")}</h2>
            <p className="mt-1 text-sm text-slate-600 dark:text-slate-300">{t("settings_maintenance_desc")}</p>
          </div>
          <SecondaryButton
            data-testid="settings-remove"
            onClick={removeFiles}
            className="text-red-700 dark:text-rose-300"
          >
            <Trash2 aria-hidden className="size-4" />
            {t("settings_remove")}
          </SecondaryButton>
        </div>
      </PagePanel>
      {warning ? <InlineAlert kind="info" message={warning} /> : null}
      {error ? <InlineAlert kind="error" message={error} /> : null}
    </div>
  );
}

function SettingsCard({ icon: Icon, title, children }: { icon: LucideIcon; title: string; children: ReactNode }) {
  return (
    <section className="rounded-2xl border border-slate-200 bg-white p-4 dark:border-slate-700 dark:bg-slate-900">
      <h2 className="mb-3 flex items-center gap-2 font-sans text-xs font-semibold uppercase tracking-wider text-slate-500 dark:text-slate-400">
        <Icon aria-hidden className="size-4 text-teal-700 dark:text-teal-300" />
        {title}
      </h2>
      {children}
    </section>
  );
}
