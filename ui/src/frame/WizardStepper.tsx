import { motion } from "motion/react";
import { memo } from "react";
import { joinClasses } from "../controls/joinClasses";
import { useAppTranslation } from "../i18n/useAppTranslation";
import { useMotionTransition } from "../controls/motionPreference";
import type { WizardStep } from "./wizard";

/** The six-cell step indicator; it only shows, it has no clicks. */
export const WizardStepper = memo(function WizardStepper({
  steps,
  activeIndex,
}: {
  steps: readonly WizardStep[];
  activeIndex: number;
}) {
  const { t } = useAppTranslation();
  const highlight = useMotionTransition({ duration: 0.18, ease: "easeOut" });
  return (
    <ol className="app-panel grid grid-cols-6 gap-1 p-1.5" aria-label="Setup steps">
      {steps.map((step, index) => {
        const state = index < activeIndex ? "done" : index === activeIndex ? "active" : "pending";
        const Icon = step.icon;
        return (
          <li
            key={step.route}
            aria-current={state === "active" ? "step" : undefined}
            className="relative flex min-w-0 items-center gap-1.5 rounded-xl px-2 py-2"
          >
            {state === "active" ? (
              <motion.span
                layoutId="wizard-active-step"
                transition={highlight}
                aria-hidden
                className="absolute inset-0 rounded-xl bg-teal-50 dark:bg-teal-900/30"
              />
            ) : null}
            <span
              className={joinClasses(
                "relative inline-flex size-5 shrink-0 items-center justify-center rounded-full text-[11px] font-semibold",
                state === "done" && "bg-teal-700 text-white",
                state === "active" &&
                  "bg-teal-100 text-teal-800 ring-2 ring-teal-600 dark:bg-teal-950 dark:text-teal-200",
                state === "pending" &&
                  "text-slate-400 ring-1 ring-slate-300 dark:text-slate-500 dark:ring-slate-600",
              )}
            >
              {step.number}
            </span>
            <Icon
              aria-hidden
              className={joinClasses(
                "relative size-4 shrink-0",
                state === "active" ? "text-teal-700 dark:text-teal-300" : "text-slate-400 dark:text-slate-500",
              )}
            />
            <span
              className={joinClasses(
                "relative min-w-0 truncate text-xs",
                state === "active"
                  ? "font-semibold text-teal-900 dark:text-teal-100"
                  : state === "done"
                    ? "font-medium text-slate-700 dark:text-slate-200"
                    : "text-slate-500 dark:text-slate-400",
              )}
            >
              {t(step.labelKey)}
            </span>
          </li>
        );
      })}
    </ol>
  );
});
