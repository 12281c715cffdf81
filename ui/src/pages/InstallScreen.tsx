import { LoaderCircle } from "lucide-react";
import { useIsPresent } from "motion/react";
import { memo, useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { useNavigate } from "react-router-dom";
import { installerApi } from "../bridge/installerApi";
import type { PlanStep } from "../bridge/types";
import {
  isPasswordError,
  isWrongPasswordError,
  resolveIntent,
  translateBackendText,
  type SetupIntent,
} from "../contract/backendText";
import { Button, PrimaryButton, SecondaryButton } from "../controls/Button";
import { CollapsibleSection } from "../controls/CollapsibleSection";
import { FieldLabel, Input } from "../controls/fields";
import { InlineAlert } from "../controls/InlineAlert";
import { joinClasses } from "../controls/joinClasses";
import { ModalDialog } from "../controls/ModalDialog";
import { useToast } from "../frame/ToastProvider";
import { useInstallerInit } from "../frame/useInstallerInit";
import { toSetupWording } from "../i18n/setupWording";
import { useAppTranslation, type Translate } from "../i18n/useAppTranslation";
import type { TextKey } from "../i18n/translations";
import { LogsPanel } from "../run/LogsPanel";
import { runAgainWithPassword } from "../run/passwordRetry";
import { ProgressBar } from "../run/ProgressBar";
import {
  clampPercent,
  estimateRemainingSeconds,
  formatDuration,
  statusSentence,
} from "../run/progressRules";
import { StepList } from "../run/StepList";
import { installerStore, useInstallerStore } from "../store/appStore";
import { FieldError } from "./common/FieldError";
import { LoadingPanel, PageFooter, PagePanel } from "./common/PagePanel";

/** Delays of the move to the Done page after a run ended. */
export const DONE_AFTER_SUCCESS_MS = 750;
export const DONE_AFTER_FAILURE_MS = 260;

const HEADLINE_KEYS: Record<SetupIntent, TextKey> = {
  install: "install_headline_install",
  upgrade: "install_headline_upgrade",
  reinstall: "install_headline_reinstall",
};

export function InstallScreen() {
  const initialized = useInstallerInit();
  const plan = useInstallerStore((state) => state.plan);
  return initialized && plan ? <InstallRun steps={plan.steps} intent={resolveIntent(plan)} /> : <LoadingPanel />;
}

function InstallRun({ steps, intent }: { steps: readonly PlanStep[]; intent: SetupIntent }) {
  const { t } = useAppTranslation();
  const { showToast } = useToast();
  const navigate = useNavigate();
  const present = useIsPresent();
  const running = useInstallerStore((state) => state.running);
  const result = useInstallerStore((state) => state.result);
  const error = useInstallerStore((state) => state.error);
  const logs = useInstallerStore((state) => state.logs);
  const minecraftDir = useInstallerStore((state) => state.settings?.minecraftDir ?? null);
  const activeStep = useInstallerStore((state) => state.progress?.stepIndex ?? 0);
  const clearLogs = useInstallerStore((state) => state.clearLogs);
  const cancel = useInstallerStore((state) => state.cancel);

  const [logsOpen, setLogsOpen] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [password, setPassword] = useState("");
  const [passwordShown, setPasswordShown] = useState(false);
  const [requiredShown, setRequiredShown] = useState(false);
  const [dismissed, setDismissed] = useState(false);
  const [runStart, setRunStart] = useState<number | null>(null);
  const lastPromptedError = useRef("");

  const succeeded = result?.response.success === true;
  const failed = result !== null && !succeeded;
  const passwordError = isPasswordError(error);
  const waiting = !running && passwordError && !dismissed;
  const shownRunning = running || waiting;
  const shownFailed = failed && !waiting;

  const openDialog = useCallback(() => {
    setPassword("");
    setPasswordShown(false);
    setRequiredShown(false);
    setDismissed(false);
    setDialogOpen(true);
  }, []);

  useEffect(() => {
    if (running && runStart === null) setRunStart(Date.now());
    else if (!running && !waiting && runStart !== null) setRunStart(null);
  }, [running, waiting, runStart]);

  // The dialog opens by itself once per new password error text.
  useEffect(() => {
    if (running || !error || !isPasswordError(error) || error === lastPromptedError.current) return undefined;
    const timer = setTimeout(() => {
      lastPromptedError.current = error;
      openDialog();
    }, 0);
    return () => clearTimeout(timer);
  }, [running, error, openDialog]);

  useEffect(() => {
    if (!present || running || !result) return undefined;
    const outcome = result.response;
    if (!outcome.success && isPasswordError(outcome.message)) return undefined;
    const delay = outcome.success ? DONE_AFTER_SUCCESS_MS : DONE_AFTER_FAILURE_MS;
    const timer = setTimeout(() => navigate("/done"), delay);
    return () => clearTimeout(timer);
  }, [present, running, result, navigate]);

  const toggleLogs = useCallback(() => setLogsOpen((open) => !open), []);

  const cancelDialog = () => {
    setDialogOpen(false);
    setPasswordShown(false);
    setRequiredShown(false);
    setDismissed(true);
  };
  const confirmDialog = () => {
    setRequiredShown(true);
    const entered = password.trim();
    if (entered === "") {
      showToast({
        kind: "error",
        title: t("password_modal_title"),
        message: t("password_modal_required"),
      });
      return;
    }
    setDialogOpen(false);
    setPasswordShown(false);
    setDismissed(false);
    void runAgainWithPassword(installerStore, entered);
  };

  return (
    <PagePanel testId="page-install">
      <LiveProgress
        headline={t(HEADLINE_KEYS[intent])}
        steps={steps}
        running={running}
        waiting={waiting}
        shownRunning={shownRunning}
        succeeded={succeeded}
        runStart={runStart}
      />
      {shownFailed && error ? <InlineAlert kind="error" message={error} className="mt-4" /> : null}
      <div className="mt-4 space-y-3">
        <CollapsibleSection testId="install-details" title={t("install_details_title")}>
          <StepList steps={steps} activeStep={activeStep} running={shownRunning} failed={shownFailed} paused={waiting} />
        </CollapsibleSection>
        <LogsPanel open={logsOpen} lines={logs} onToggle={toggleLogs} onClear={clearLogs} />
      </div>
      <PageFooter className="justify-end">
        {running ? (
          <SecondaryButton data-testid="install-cancel" onClick={() => void cancel()}>
            {t("common_cancel")}
          </SecondaryButton>
        ) : null}
        {shownFailed ? (
          <SecondaryButton data-testid="install-view-summary" onClick={() => navigate("/done")}>
            {t("install_view_summary")}
          </SecondaryButton>
        ) : null}
        {/* One button for the failed and the waiting page (waiting means a password error), so
            that the password dialog it opens gives the focus back to it. */}
        {shownFailed || waiting ? (
          <PrimaryButton data-testid={passwordError ? "install-continue" : "install-retry"} onClick={openDialog}>
            {passwordError ? t("common_continue") : t("common_retry")}
          </PrimaryButton>
        ) : null}
        {!running && succeeded && minecraftDir !== null ? (
          <>
            <Button
              variant="secondary"
              data-testid="install-open-folder"
              onClick={() => {
                installerApi.openFolder(minecraftDir).catch(() => undefined);
              }}
            >
              {t("common_open_folder")}
            </Button>
            <PrimaryButton data-testid="install-done" onClick={() => navigate("/done")}>
              {t("common_continue")}
            </PrimaryButton>
          </>
        ) : null}
      </PageFooter>
      <PasswordDialog
        open={dialogOpen}
        wrongPassword={isWrongPasswordError(error)}
        password={password}
        passwordShown={passwordShown}
        requiredShown={requiredShown}
        onPasswordChange={setPassword}
        onToggleShown={() => setPasswordShown((shown) => !shown)}
        onConfirm={confirmDialog}
        onCancel={cancelDialog}
      />
    </PagePanel>
  );
}

/**
 * The headline, status and the two progress cards: the only part of the page that follows
 * every progress update.
 */
const LiveProgress = memo(function LiveProgress({
  headline,
  steps,
  running,
  waiting,
  shownRunning,
  succeeded,
  runStart,
}: {
  headline: string;
  steps: readonly PlanStep[];
  running: boolean;
  waiting: boolean;
  shownRunning: boolean;
  succeeded: boolean;
  runStart: number | null;
}) {
  const { t } = useAppTranslation();
  const progress = useInstallerStore((state) => state.progress);
  const overall = clampPercent(progress?.overallProgress) ?? (running ? 0 : succeeded ? 100 : 0);
  const stepPercent = clampPercent(progress?.stepProgress);
  const activeStep = progress?.stepIndex ?? 0;
  const status = statusText(progress?.statusMessage, waiting, running, t);
  const stepName = steps.find((step) => step.index === activeStep)?.name;
  const remaining = useMemo(
    () => estimateRemainingSeconds(overall, running, runStart, Date.now()),
    [overall, running, runStart],
  );

  return (
    <>
      <header className="flex items-start gap-3">
        <span className="inline-flex size-11 shrink-0 items-center justify-center rounded-2xl bg-teal-50 text-teal-700 dark:bg-teal-900/40 dark:text-teal-300">
          <LoaderCircle
            aria-hidden
            className={joinClasses("size-5", shownRunning && "animate-spin motion-reduce:animate-none")}
          />
        </span>
        <div className="min-w-0">
          <h1 className="text-2xl font-semibold text-slate-900 dark:text-slate-50">{headline}</h1>
          <p data-testid="install-status" className="mt-1 text-sm text-slate-600 dark:text-slate-300">
            {statusSentence(status)}
          </p>
        </div>
      </header>
      <div className="mt-6 grid gap-3 md:grid-cols-2">
        <section className="app-subpanel p-4" data-testid="install-overall">
          <ProgressBar testId="overall-progress" label={t("install_overall_progress")} value={overall} />
          <div className="mt-3 flex items-baseline justify-between gap-3">
            <span className="font-display text-3xl font-semibold tabular-nums text-slate-900 dark:text-slate-50">
              {`${Math.round(overall)}%`}
            </span>
            {remaining !== null ? (
              <span data-testid="install-eta" className="text-sm font-medium tabular-nums text-slate-600 dark:text-slate-300">
                {t("install_eta", { value: formatDuration(remaining) })}
              </span>
            ) : null}
          </div>
        </section>
        <section className="app-subpanel p-4" data-testid="install-current-step">
          <p className="text-xs font-semibold uppercase tracking-wide text-slate-500 dark:text-slate-400">
            {t("install_current_step_title")}
          </p>
          <p data-testid="install-step-name" className="mb-3 mt-1 truncate font-medium text-slate-900 dark:text-slate-100">
            {stepName === undefined ? t("common_loading") : translateBackendText(stepName, t)}
          </p>
          <ProgressBar testId="step-progress" label={t("install_step_progress")} value={stepPercent} />
          <p data-testid="install-status-full" className="mt-3 break-words text-xs text-slate-500 dark:text-slate-400">
            {status}
          </p>
        </section>
      </div>
    </>
  );
});

function statusText(message: string | undefined, waiting: boolean, running: boolean, t: Translate): string {
  if (message) return toSetupWording(translateBackendText(message, t));
  if (waiting) return t("password_modal_waiting");
  return running ? t("install_starting") : t("common_loading");
}

function PasswordDialog({
  open,
  wrongPassword,
  password,
  passwordShown,
  requiredShown,
  onPasswordChange,
  onToggleShown,
  onConfirm,
  onCancel,
}: {
  open: boolean;
  wrongPassword: boolean;
  password: string;
  passwordShown: boolean;
  requiredShown: boolean;
  onPasswordChange: (password: string) => void;
  onToggleShown: () => void;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const { t } = useAppTranslation();
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onConfirm();
  };
  return (
    <ModalDialog
      testId="password-dialog"
      open={open}
      title={wrongPassword ? t("password_modal_wrong_title") : t("password_modal_title")}
      description={wrongPassword ? t("password_modal_wrong_desc") : t("password_modal_desc")}
      confirmLabel={t("password_modal_confirm")}
      cancelLabel={t("common_cancel")}
      onConfirm={onConfirm}
      onCancel={onCancel}
    >
      <form onSubmit={submit} noValidate>
        <FieldLabel htmlFor="archive-password">{t("password_modal_label")}</FieldLabel>
        <div className="relative">
          <Input
            id="archive-password"
            data-testid="password-input"
            type={passwordShown ? "text" : "password"}
            value={password}
            placeholder={t("password_modal_placeholder")}
            autoComplete="off"
            spellCheck={false}
            autoFocus
            className="pr-16"
            onChange={(event) => onPasswordChange(event.target.value)}
          />
          <button
            type="button"
            data-testid="password-toggle"
            onClick={onToggleShown}
            className="absolute inset-y-1.5 right-1.5 rounded-lg px-2.5 text-xs font-semibold text-teal-700 hover:bg-teal-50 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-teal-600 dark:text-teal-300 dark:hover:bg-teal-900/30"
          >
            {passwordShown ? t("password_modal_hide") : t("password_modal_show")}
          </button>
        </div>
        {requiredShown && password.trim() === "" ? (
          <FieldError testId="password-required">{t("password_modal_required")}</FieldError>
        ) : null}
      </form>
    </ModalDialog>
  );
}
