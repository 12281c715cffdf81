import { SlidersHorizontal } from "lucide-react";
import { useEffect, useId, useRef, useState, type ChangeEvent, type RefObject } from "react";
import { useNavigate } from "react-router-dom";
import { PrimaryButton, SecondaryButton } from "../controls/Button";
import { CollapsibleSection } from "../controls/CollapsibleSection";
import { FieldHelp, FieldLabel, Input } from "../controls/fields";
import { InlineAlert } from "../controls/InlineAlert";
import { ModalDialog } from "../controls/ModalDialog";
import { SelectField } from "../controls/SelectField";
import { ToggleRow } from "../controls/ToggleRow";
import { defaultArchiveUrl, defaultVersionUrl } from "../config/site";
import { useToast } from "../frame/ToastProvider";
import { useInstallerInit } from "../frame/useInstallerInit";
import { useAppTranslation } from "../i18n/useAppTranslation";
import type { InstallerSettings } from "../bridge/types";
import { useInstallerStore } from "../store/appStore";
import { isLegacyArchiveLink, isTrustedHttpsUrl } from "./common/linkRules";
import { FieldError } from "./common/FieldError";
import { LoadingPanel, PageFooter, PageHeading, PagePanel } from "./common/PagePanel";
import { PLAN_REFRESH_DELAY_MS, usePlanRefresh } from "./common/usePlanRefresh";

const RELEASE = "release";
const BETA = "beta";

/** On the release channel a blank or legacy link is replaced, both links at once. */
function releaseLinksNeedReset(settings: InstallerSettings): boolean {
  if (settings.archiveChannel !== RELEASE) return false;
  const { modpackUrl, remoteVersionUrl } = settings;
  // The built-in pair itself is never replaced (so a build whose hosts look legacy cannot loop).
  if (modpackUrl === defaultArchiveUrl && remoteVersionUrl === defaultVersionUrl) return false;
  return (
    modpackUrl.trim() === "" ||
    remoteVersionUrl.trim() === "" ||
    isLegacyArchiveLink(modpackUrl) ||
    isLegacyArchiveLink(remoteVersionUrl)
  );
}

const bothTrusted = (archive: string, version: string) =>
  isTrustedHttpsUrl(archive, false) && isTrustedHttpsUrl(version, false);

export function OptionsScreen() {
  const initialized = useInstallerInit();
  const settings = useInstallerStore((state) => state.settings);
  return initialized && settings ? <OptionsForm settings={settings} /> : <LoadingPanel />;
}

interface BetaDraft {
  archive: string;
  version: string;
}

function OptionsForm({ settings }: { settings: InstallerSettings }) {
  const { t } = useAppTranslation();
  const navigate = useNavigate();
  const patchSettings = useInstallerStore((state) => state.patchSettings);
  const [betaDialogOpen, setBetaDialogOpen] = useState(false);
  const [draft, setDraft] = useState<BetaDraft>({ archive: "", version: "" });
  const [showFieldErrors, setShowFieldErrors] = useState(false);
  // Choosing Beta opens the dialog from the channel's list, which is gone by then: the focus
  // goes back to the channel field. Opened by a button, it goes back to that button.
  const channelField = useRef<HTMLButtonElement>(null);
  const focusAfterDialog = useRef<HTMLElement | null>(null);
  usePlanRefresh(PLAN_REFRESH_DELAY_MS);

  useEffect(() => {
    if (releaseLinksNeedReset(settings)) {
      patchSettings({ modpackUrl: defaultArchiveUrl, remoteVersionUrl: defaultVersionUrl });
    }
  }, [settings, patchSettings]);

  const isBeta = settings.archiveChannel === BETA;
  const betaLinksTrusted = bothTrusted(settings.modpackUrl, settings.remoteVersionUrl);

  const openBetaDialog = (focusAfter: HTMLElement | null = null) => {
    setDraft(
      isBeta
        ? { archive: settings.modpackUrl.trim(), version: settings.remoteVersionUrl.trim() }
        : { archive: "", version: "" },
    );
    setShowFieldErrors(false);
    setBetaDialogOpen(true);
    focusAfterDialog.current = focusAfter;
  };

  const chooseChannel = (value: string) => {
    if (value === BETA) {
      openBetaDialog(channelField.current);
    } else if (value === RELEASE) {
      patchSettings({
        archiveChannel: RELEASE,
        modpackUrl: defaultArchiveUrl,
        remoteVersionUrl: defaultVersionUrl,
      });
    }
  };

  const text = (field: "forgeInstallerName" | "modpackUrl" | "localArchivePath") => ({
    value: settings[field],
    onChange: (event: ChangeEvent<HTMLInputElement>) =>
      patchSettings({ [field]: event.target.value }),
  });

  return (
    <PagePanel testId="page-options">
      <PageHeading icon={SlidersHorizontal} title={t("options_title")} description={t("options_desc")} />
      <div className="mt-6 space-y-4">
        <div>
          <FieldLabel>{t("options_release_channel")}</FieldLabel>
          <SelectField
            testId="options-channel"
            triggerRef={channelField}
            aria-label={t("options_release_channel")}
            value={settings.archiveChannel}
            onChange={chooseChannel}
            options={[
              { value: RELEASE, label: t("options_release_value") },
              { value: BETA, label: t("options_beta_value") },
            ]}
          />
        </div>
        <ToggleRow
          testId="options-install-forge"
          checked={settings.installForge}
          onChange={(installForge) => patchSettings({ installForge })}
          label={t("options_install_forge")}
          description={t("options_install_forge_desc")}
        />
        {isBeta ? (
          <div className="space-y-2" data-testid="options-beta">
            <InlineAlert kind="info" message={t("options_beta_notice")} />
            <SecondaryButton data-testid="options-beta-edit" onClick={() => openBetaDialog()}>
              {t("options_beta_edit")}
            </SecondaryButton>
            {!betaLinksTrusted ? <InlineAlert kind="error" message={t("options_beta_required")} /> : null}
          </div>
        ) : null}
        <CollapsibleSection testId="options-advanced" title={t("options_advanced")}>
          <div className="space-y-4">
            <TextSetting
              label={t("options_forge_package_name")}
              help={t("options_forge_package_help")}
              testId="options-forge-package"
              {...text("forgeInstallerName")}
            />
            <TextSetting
              label={t("options_modpack_override")}
              help={t("options_modpack_override_help")}
              testId="options-modpack-url"
              {...text("modpackUrl")}
            />
            <TextSetting
              label={t("options_local_archive_override")}
              help={t("options_local_archive_override_help")}
              testId="options-local-archive"
              {...text("localArchivePath")}
            />
            <ToggleRow
              testId="options-prefer-7z"
              checked={settings.prefer7z}
              onChange={(prefer7z) => patchSettings({ prefer7z })}
              label={t("options_prefer_7z")}
              description={t("options_prefer_7z_help")}
            />
            <ToggleRow
              testId="options-show-forge-logs"
              checked={settings.showForgeInstallerLogs}
              onChange={(showForgeInstallerLogs) => patchSettings({ showForgeInstallerLogs })}
              label={t("options_show_forge_logs")}
              description={t("options_show_forge_logs_help")}
            />
          </div>
        </CollapsibleSection>
      </div>
      <PageFooter>
        <SecondaryButton data-testid="options-back" onClick={() => navigate("/path")}>
          {t("common_back")}
        </SecondaryButton>
        <PrimaryButton
          data-testid="options-next"
          disabled={isBeta && !betaLinksTrusted}
          onClick={() => navigate("/review")}
        >
          {t("common_next")}
        </PrimaryButton>
      </PageFooter>
      <BetaLinksDialog
        open={betaDialogOpen}
        returnFocusTo={focusAfterDialog}
        draft={draft}
        showErrors={showFieldErrors}
        onDraftChange={setDraft}
        onCancel={() => setBetaDialogOpen(false)}
        onSave={() => {
          setShowFieldErrors(true);
          if (!bothTrusted(draft.archive, draft.version)) return false;
          patchSettings({
            archiveChannel: BETA,
            modpackUrl: draft.archive.trim(),
            remoteVersionUrl: draft.version.trim(),
          });
          setBetaDialogOpen(false);
          return true;
        }}
      />
    </PagePanel>
  );
}

function TextSetting({
  label,
  help,
  value,
  onChange,
  testId,
}: {
  label: string;
  help: string;
  value: string;
  onChange: (event: ChangeEvent<HTMLInputElement>) => void;
  testId: string;
}) {
  const id = useId();
  return (
    <div>
      <FieldLabel htmlFor={id}>{label}</FieldLabel>
      <Input id={id} data-testid={testId} value={value} onChange={onChange} spellCheck={false} autoComplete="off" />
      <FieldHelp>{help}</FieldHelp>
    </div>
  );
}

function BetaLinksDialog({
  open,
  returnFocusTo,
  draft,
  showErrors,
  onDraftChange,
  onCancel,
  onSave,
}: {
  open: boolean;
  returnFocusTo: RefObject<HTMLElement | null>;
  draft: BetaDraft;
  showErrors: boolean;
  onDraftChange: (draft: BetaDraft) => void;
  onCancel: () => void;
  /** Saves the links when both are trusted; false when the dialog stays open. */
  onSave: () => boolean;
}) {
  const { t } = useAppTranslation();
  const { showToast } = useToast();
  const archiveId = useId();
  const versionId = useId();

  const save = () => {
    if (onSave()) {
      showToast({
        kind: "success",
        title: t("options_beta_links_saved_title"),
        message: t("options_beta_links_saved_message"),
      });
    } else {
      showToast({
        kind: "error",
        title: t("options_beta_links_check_title"),
        message: t("options_beta_links_check_message"),
        details: t("options_beta_links_check_details"),
      });
    }
  };

  return (
    <ModalDialog
      testId="beta-links-dialog"
      open={open}
      returnFocusTo={returnFocusTo}
      title={t("options_beta_modal_title")}
      description={t("options_beta_modal_desc")}
      confirmLabel={t("common_save")}
      cancelLabel={t("common_cancel")}
      onConfirm={save}
      onCancel={onCancel}
    >
      <div className="space-y-4">
        <div>
          <FieldLabel htmlFor={archiveId}>{t("options_beta_archive_url")}</FieldLabel>
          <Input
            id={archiveId}
            data-testid="beta-archive-url"
            value={draft.archive}
            placeholder={t("options_beta_archive_url")}
            spellCheck={false}
            autoComplete="off"
            onChange={(event) => onDraftChange({ ...draft, archive: event.target.value })}
          />
          <FieldHelp>{t("options_beta_archive_help")}</FieldHelp>
          {showErrors && !isTrustedHttpsUrl(draft.archive, false) ? (
            <FieldError testId="beta-archive-url-error">{t("options_beta_archive_invalid")}</FieldError>
          ) : null}
        </div>
        <div>
          <FieldLabel htmlFor={versionId}>{t("options_beta_version_url")}</FieldLabel>
          <Input
            id={versionId}
            data-testid="beta-version-url"
            value={draft.version}
            placeholder={t("options_beta_version_url")}
            spellCheck={false}
            autoComplete="off"
            onChange={(event) => onDraftChange({ ...draft, version: event.target.value })}
          />
          <FieldHelp>{t("options_beta_version_help")}</FieldHelp>
          {showErrors && !isTrustedHttpsUrl(draft.version, false) ? (
            <FieldError testId="beta-version-url-error">{t("options_beta_version_invalid")}</FieldError>
          ) : null}
        </div>
      </div>
    </ModalDialog>
  );
}
