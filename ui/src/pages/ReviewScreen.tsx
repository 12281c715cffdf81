import { ArrowRight, ClipboardList } from "lucide-react";
import { useState } from "react";
import { useNavigate } from "react-router-dom";
import type { InstallPlan, InstallerSettings, PathValidation } from "../bridge/types";
import { PrimaryButton, SecondaryButton } from "../controls/Button";
import { InlineAlert } from "../controls/InlineAlert";
import { ModalDialog } from "../controls/ModalDialog";
import { resolveIntent, translateStepName } from "../contract/backendText";
import { useInstallerInit } from "../frame/useInstallerInit";
import { useAppTranslation } from "../i18n/useAppTranslation";
import { useInstallerStore } from "../store/appStore";
import { intentLabel } from "./common/intent";
import { listOverrides } from "./common/overrides";
import { InfoCard, LoadingPanel, PageFooter, PageHeading, PagePanel, TextLink } from "./common/PagePanel";
import { usePlanRefresh } from "./common/usePlanRefresh";
import { sanitizeVersionLabel } from "./common/versionLabel";

export function ReviewScreen() {
  const initialized = useInstallerInit();
  const settings = useInstallerStore((state) => state.settings);
  const plan = useInstallerStore((state) => state.plan);
  const validation = useInstallerStore((state) => state.validation);
  usePlanRefresh(0);
  return initialized && settings && plan && validation ? (
    <ReviewContent settings={settings} plan={plan} validation={validation} />
  ) : (
    <LoadingPanel />
  );
}

function ReviewContent({
  settings,
  plan,
  validation,
}: {
  settings: InstallerSettings;
  plan: InstallPlan;
  validation: PathValidation;
}) {
  const { t } = useAppTranslation();
  const navigate = useNavigate();
  const stored = useInstallerStore((state) => state.scan?.settings);
  const error = useInstallerStore((state) => state.error);
  const patchSettings = useInstallerStore((state) => state.patchSettings);
  const execute = useInstallerStore((state) => state.execute);
  const [questionOpen, setQuestionOpen] = useState(false);

  const intent = resolveIntent(plan);
  const action = intentLabel(intent, t);
  const overrides = listOverrides(settings, stored, t("common_yes"), t("common_no"));
  const versionText = (version: string) => sanitizeVersionLabel(version) || t("common_unknown");

  const startRun = (force: boolean) => {
    // The password is asked on the Install / Update page once extraction needs it.
    patchSettings({ archivePassword: "" });
    void execute("install", force);
    navigate("/install");
  };
  const start = () => {
    if (plan.requiresConfirmation) setQuestionOpen(true);
    else startRun(false);
  };

  return (
    <PagePanel testId="page-review">
      <PageHeading
        icon={ClipboardList}
        title={t("review_title")}
        description={t("review_desc", { action: action.toLowerCase() })}
      />
      <div className="mt-6 grid items-start gap-3 md:grid-cols-2">
        <InfoCard
          testId="review-target"
          title={t("review_target")}
          action={<TextLink testId="review-edit-path" onClick={() => navigate("/path")}>{t("common_edit")}</TextLink>}
        >
          <p className="break-all text-sm font-medium text-slate-900 dark:text-slate-100">{settings.minecraftDir}</p>
        </InfoCard>
        <InfoCard
          testId="review-options"
          title={t("review_options")}
          action={<TextLink testId="review-edit-options" onClick={() => navigate("/options")}>{t("common_edit")}</TextLink>}
        >
          <div className="space-y-1 text-sm text-slate-700 dark:text-slate-200">
            <OptionLine
              label={t("review_channel")}
              value={settings.archiveChannel === "beta" ? t("options_beta_value") : t("options_release_value")}
              testId="review-channel"
            />
            <OptionLine
              label={t("review_forge")}
              value={settings.installForge ? t("common_yes") : t("common_no")}
              testId="review-forge"
            />
            <OptionLine label={t("review_current")} value={versionText(plan.localVersion)} testId="review-current-version" />
            <OptionLine label={t("review_available")} value={versionText(plan.onlineVersion)} testId="review-available-version" />
          </div>
        </InfoCard>
        {overrides.length > 0 ? (
          <InfoCard testId="review-overrides" title={t("review_overrides")}>
            <ul className="list-disc space-y-1 pl-5 text-sm text-slate-700 dark:text-slate-200">
              {overrides.map((line) => (
                <li key={line.key} className="break-all">
                  {t(line.key, { value: line.value })}
                </li>
              ))}
            </ul>
          </InfoCard>
        ) : null}
        <InfoCard testId="review-steps" title={t("review_steps")}>
          <ol className="list-decimal space-y-1 pl-5 text-sm text-slate-700 dark:text-slate-200">
            {plan.steps.map((step) => (
              <li key={step.index} data-enabled={step.enabled}>
                {translateStepName(step.name, t)}
                {step.enabled ? null : (
                  <span className="text-slate-400 dark:text-slate-500"> {t("review_step_skipped")}</span>
                )}
              </li>
            ))}
          </ol>
        </InfoCard>
      </div>
      <div className="mt-4 space-y-2">
        {!validation.ok && validation.errors[0] ? <InlineAlert kind="error" message={validation.errors[0]} /> : null}
        {error ? <InlineAlert kind="error" message={error} /> : null}
      </div>
      <PageFooter>
        <SecondaryButton data-testid="review-cancel" onClick={() => navigate("/welcome")}>
          {t("common_cancel")}
        </SecondaryButton>
        <PrimaryButton data-testid="review-start" disabled={!validation.ok} onClick={start}>
          {action}
          <ArrowRight aria-hidden className="size-4" />
        </PrimaryButton>
      </PageFooter>
      <ModalDialog
        testId="reinstall-dialog"
        open={questionOpen}
        title={t("review_up_to_date_title")}
        description={t("review_up_to_date_desc")}
        confirmLabel={t("common_reinstall")}
        cancelLabel={t("common_back")}
        onCancel={() => setQuestionOpen(false)}
        onConfirm={() => {
          setQuestionOpen(false);
          startRun(true);
        }}
      />
    </PagePanel>
  );
}

/** One line "label: value" of the Options card, its value set off in a stronger colour. */
function OptionLine({ label, value, testId }: { label: string; value: string; testId?: string }) {
  return (
    <p data-testid={testId && `${testId}-line`} className="break-words">
      <span className="text-slate-500 dark:text-slate-400">{`${label}: `}</span>
      <span data-testid={testId} className="font-medium text-slate-900 dark:text-slate-100">
        {value}
      </span>
    </p>
  );
}
