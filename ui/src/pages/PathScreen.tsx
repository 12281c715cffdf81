import { FolderOpen, FolderSearch } from "lucide-react";
import { useId } from "react";
import { useNavigate } from "react-router-dom";
import { installerApi } from "../bridge/installerApi";
import { PrimaryButton, SecondaryButton, Button } from "../controls/Button";
import { FieldLabel, Input } from "../controls/fields";
import { InlineAlert } from "../controls/InlineAlert";
import { resolveIntent } from "../contract/backendText";
import { useInstallerInit } from "../frame/useInstallerInit";
import { useAppTranslation } from "../i18n/useAppTranslation";
import { useInstallerStore } from "../store/appStore";
import { intentLabel } from "./common/intent";
import { LoadingPanel, PageFooter, PageHeading, PagePanel } from "./common/PagePanel";
import { PLAN_REFRESH_DELAY_MS, usePlanRefresh } from "./common/usePlanRefresh";
import { sanitizeVersionLabel } from "./common/versionLabel";

export function PathScreen() {
  const initialized = useInstallerInit();
  const hasSettings = useInstallerStore((state) => state.settings !== null);
  return initialized && hasSettings ? <PathForm /> : <LoadingPanel />;
}

function PathForm() {
  const { t } = useAppTranslation();
  const navigate = useNavigate();
  const fieldId = useId();
  const minecraftDir = useInstallerStore((state) => state.settings?.minecraftDir ?? "");
  const defaultDir = useInstallerStore((state) => state.scan?.defaultMinecraftDir);
  const validation = useInstallerStore((state) => state.validation);
  const plan = useInstallerStore((state) => state.plan);
  const patchSettings = useInstallerStore((state) => state.patchSettings);
  usePlanRefresh(PLAN_REFRESH_DELAY_MS);

  const browse = async () => {
    try {
      const chosen = await installerApi.selectFolder(minecraftDir);
      if (chosen !== null) patchSettings({ minecraftDir: chosen });
    } catch {
      // A failed folder dialog changes nothing.
    }
  };
  const openFolder = () => {
    installerApi.openFolder(minecraftDir).catch(() => undefined);
  };

  const valid = validation?.ok === true;
  const firstError = validation?.errors[0];
  const firstWarning = validation?.warnings[0];
  const intent = resolveIntent(plan);
  const version = sanitizeVersionLabel(plan?.localVersion) || t("common_unknown");

  return (
    <PagePanel testId="page-path">
      <PageHeading icon={FolderOpen} title={t("path_title")} description={t("path_desc")} />
      <div className="mt-6">
        <FieldLabel htmlFor={fieldId}>{t("path_field")}</FieldLabel>
        <div className="flex flex-col gap-2 sm:flex-row">
          <Input
            id={fieldId}
            data-testid="path-input"
            value={minecraftDir}
            placeholder={defaultDir || ".minecraft"}
            spellCheck={false}
            autoComplete="off"
            onChange={(event) => patchSettings({ minecraftDir: event.target.value })}
          />
          <div className="flex shrink-0 gap-2">
            <SecondaryButton data-testid="path-browse" onClick={() => void browse()}>
              <FolderSearch aria-hidden className="size-4" />
              {t("path_browse")}
            </SecondaryButton>
            <Button variant="ghost" data-testid="path-open-folder" onClick={openFolder}>
              {t("common_open_folder")}
            </Button>
          </div>
        </div>
      </div>
      <div className="mt-4 space-y-2" data-testid="path-messages">
        {valid ? (
          <InlineAlert kind="success" message={t("path_valid")} />
        ) : firstError ? (
          <InlineAlert kind="error" message={firstError} />
        ) : null}
        {firstWarning ? <InlineAlert kind="info" message={firstWarning} /> : null}
        {valid && plan ? (
          <InlineAlert
            kind="info"
            message={
              intent === "install"
                ? t("path_no_existing")
                : t("path_detected_action", { version, action: intentLabel(intent, t) })
            }
          />
        ) : null}
      </div>
      <PageFooter>
        <SecondaryButton data-testid="path-back" onClick={() => navigate("/welcome")}>
          {t("common_back")}
        </SecondaryButton>
        <PrimaryButton data-testid="path-next" disabled={!valid} onClick={() => navigate("/options")}>
          {t("common_next")}
        </PrimaryButton>
      </PageFooter>
    </PagePanel>
  );
}
