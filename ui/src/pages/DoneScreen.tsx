import { CircleCheck, CircleX } from "lucide-react";
import { useState } from "react";
import { useNavigate } from "react-router-dom";
import { Button, PrimaryButton, SecondaryButton } from "../controls/Button";
import { InlineAlert } from "../controls/InlineAlert";
import { useInstallerInit } from "../frame/useInstallerInit";
import { toSetupWording } from "../i18n/setupWording";
import { useAppTranslation } from "../i18n/useAppTranslation";
import { LauncherPicker } from "../launchers/LauncherPicker";
import { useLaunchers } from "../launchers/useLaunchers";
import { LogBox } from "../run/LogBox";
import { useCopyLines } from "../run/useCopyLines";
import { useInstallerStore } from "../store/appStore";
import type { RunResult } from "../store/installerStore";
import { PageFooter, PagePanel } from "./common/PagePanel";

export function DoneScreen() {
  const { t } = useAppTranslation();
  const navigate = useNavigate();
  const initialized = useInstallerInit();
  const result = useInstallerStore((state) => state.result);
  const launchers = useLaunchers();

  return (
    <>
      {initialized && result ? (
        <DoneSummary result={result} onOpenLauncher={launchers.openLauncherAction} />
      ) : (
        <PagePanel testId="page-done-empty">
          <p className="text-sm text-slate-600 dark:text-slate-300">{t("done_no_result")}</p>
          <PageFooter>
            <SecondaryButton data-testid="done-back" onClick={() => navigate("/welcome")}>
              {t("common_back")}
            </SecondaryButton>
          </PageFooter>
        </PagePanel>
      )}
      <LauncherPicker state={launchers} />
    </>
  );
}

function DoneSummary({ result, onOpenLauncher }: { result: RunResult; onOpenLauncher: () => void }) {
  const { t } = useAppTranslation();
  const navigate = useNavigate();
  const fullLogs = useInstallerStore((state) => state.fullLogs);
  const clearLogs = useInstallerStore((state) => state.clearLogs);
  const [logsShown, setLogsShown] = useState(false);
  const { copied, copy } = useCopyLines(fullLogs);
  const outcome = result.response;

  if (outcome.success) {
    return (
      <PagePanel testId="page-done" className="text-center">
        <CircleCheck aria-hidden className="mx-auto size-16 text-emerald-600 dark:text-emerald-400" strokeWidth={1.5} />
        <h1 data-testid="done-title" className="mt-4 text-2xl font-semibold text-slate-900 dark:text-slate-50">
          {t("done_success")}
        </h1>
        <p data-testid="done-message" className="mt-1 text-sm text-slate-600 dark:text-slate-300">
          {toSetupWording(outcome.message)}
        </p>
        <div className="mt-6 flex flex-wrap justify-center gap-2">
          <SecondaryButton data-testid="done-back" onClick={() => navigate("/welcome")}>
            {t("common_back")}
          </SecondaryButton>
          <PrimaryButton data-testid="done-open-launcher" onClick={onOpenLauncher}>
            {t("common_open_launcher")}
          </PrimaryButton>
        </div>
      </PagePanel>
    );
  }

  return (
    <PagePanel testId="page-done">
      <div className="text-center">
        <CircleX aria-hidden className="mx-auto size-16 text-error dark:text-rose-400" strokeWidth={1.5} />
        <h1 data-testid="done-title" className="mt-4 text-2xl font-semibold text-slate-900 dark:text-slate-50">
          {t("done_failed")}
        </h1>
        <p className="mt-1 text-sm text-slate-600 dark:text-slate-300">{t("done_review_retry")}</p>
      </div>
      <InlineAlert kind="error" message={outcome.message} className="mt-5" />
      {logsShown ? (
        <div className="mt-4" data-testid="done-logs">
          <LogBox testId="done-logs-box" lines={fullLogs} emptyText={t("done_no_logs")} className="max-h-72" />
          <div className="mt-2 flex justify-end gap-2">
            <Button variant="ghost" data-testid="done-copy-logs" onClick={copy}>
              {copied ? t("common_copied") : t("common_copy_logs")}
            </Button>
            <Button variant="ghost" data-testid="done-clear-logs" onClick={clearLogs}>
              {t("common_clear_logs")}
            </Button>
          </div>
        </div>
      ) : null}
      <PageFooter>
        <SecondaryButton data-testid="done-back" onClick={() => navigate("/review")}>
          {t("common_back")}
        </SecondaryButton>
        <div className="flex flex-wrap gap-2">
          <Button variant="ghost" data-testid="done-toggle-logs" onClick={() => setLogsShown((shown) => !shown)}>
            {logsShown ? t("common_hide_logs") : t("common_show_logs")}
          </Button>
          <SecondaryButton data-testid="done-open-launcher" onClick={onOpenLauncher}>
            {t("common_open_launcher")}
          </SecondaryButton>
          <PrimaryButton data-testid="done-retry" onClick={() => navigate("/review")}>
            {t("common_retry")}
          </PrimaryButton>
        </div>
      </PageFooter>
    </PagePanel>
  );
}
