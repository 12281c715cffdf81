import { CircleCheck, CirclePause, CircleX, LoaderCircle } from "lucide-react";
import { memo } from "react";
import type { PlanStep } from "../bridge/types";
import { translateStepName } from "../contract/backendText";
import { joinClasses } from "../controls/joinClasses";
import { useAppTranslation } from "../i18n/useAppTranslation";
import type { TextKey } from "../i18n/translations";
import { computeStepState, type StepState } from "./progressRules";

const LABEL_KEYS: Record<StepState, TextKey> = {
  pending: "step_state_pending",
  running: "step_state_running",
  paused: "step_state_paused",
  done: "step_state_done",
  failed: "step_state_failed",
  skipped: "step_state_skipped",
};

const ROW_LOOK: Record<StepState, string> = {
  pending: "bg-white text-slate-700 ring-slate-200 dark:bg-slate-900 dark:text-slate-200 dark:ring-slate-700",
  running: "bg-teal-50 font-medium text-teal-900 ring-2 ring-teal-500 dark:bg-teal-950/60 dark:text-teal-100 dark:ring-teal-600",
  paused: "bg-slate-100 text-slate-700 ring-slate-300 dark:bg-slate-800 dark:text-slate-200 dark:ring-slate-600",
  done: "bg-emerald-50 text-emerald-900 ring-emerald-200 dark:bg-emerald-950/40 dark:text-emerald-100 dark:ring-emerald-900",
  failed: "bg-red-50 text-red-900 ring-red-200 dark:bg-rose-950/40 dark:text-rose-100 dark:ring-rose-900",
  skipped: "bg-slate-50 text-slate-400 ring-slate-200 dark:bg-slate-900/60 dark:text-slate-500 dark:ring-slate-800",
};

export function StepStateIcon({ state }: { state: StepState }) {
  switch (state) {
    case "running":
      return <LoaderCircle aria-hidden className="size-4 animate-spin text-teal-600 motion-reduce:animate-none dark:text-teal-300" />;
    case "paused":
      return <CirclePause aria-hidden className="size-4 text-slate-500 dark:text-slate-400" />;
    case "done":
      return <CircleCheck aria-hidden className="size-4 text-emerald-600 dark:text-emerald-400" />;
    case "failed":
      return <CircleX aria-hidden className="size-4 text-error dark:text-rose-400" />;
    default:
      return (
        <span aria-hidden className="inline-flex size-4 items-center justify-center">
          <span className="size-1.5 rounded-full bg-slate-400 dark:bg-slate-500" />
        </span>
      );
  }
}

/** The plan's steps with their state; it redraws only when its inputs change. */
export const StepList = memo(function StepList({
  steps,
  activeStep,
  running,
  failed,
  paused = false,
}: {
  steps: readonly PlanStep[];
  activeStep: number;
  running: boolean;
  failed: boolean;
  paused?: boolean;
}) {
  const { t } = useAppTranslation();
  return (
    <ol className="space-y-1.5" data-testid="step-list">
      {steps.map((step) => {
        const state = computeStepState(step, activeStep, running, failed, paused);
        return (
          <li
            key={step.index}
            data-testid={`step-${step.index}`}
            data-state={state}
            className={joinClasses("flex items-center gap-2.5 rounded-xl px-3 py-2 text-sm ring-1", ROW_LOOK[state])}
          >
            <StepStateIcon state={state} />
            <span className="min-w-0 flex-1 truncate">{translateStepName(step.name, t)}</span>
            <span className="shrink-0 text-[11px] font-semibold uppercase tracking-wider opacity-80">
              {t(LABEL_KEYS[state])}
            </span>
          </li>
        );
      })}
    </ol>
  );
});
