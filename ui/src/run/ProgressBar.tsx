import { memo } from "react";
import { joinClasses } from "../controls/joinClasses";
import { useAppTranslation } from "../i18n/useAppTranslation";

/** A rounded bar: determinate for a number (clamped, non-finite counts as 0), else pulsing. */
export const ProgressBar = memo(function ProgressBar({
  value,
  label,
  testId,
  className,
}: {
  value: number | null | undefined;
  label?: string;
  testId?: string;
  className?: string;
}) {
  const { t } = useAppTranslation();
  const determinate = typeof value === "number";
  const percent = determinate ? (Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0) : 0;
  const shown = Math.round(percent);
  return (
    <div className={className}>
      {label ? (
        <div className="mb-1.5 flex items-center justify-between gap-3 text-xs font-medium text-slate-600 dark:text-slate-300">
          <span className="truncate">{label}</span>
          <span className="shrink-0 tabular-nums" data-testid={testId && `${testId}-value`}>
            {determinate ? `${shown}%` : t("common_working")}
          </span>
        </div>
      ) : null}
      <div
        role="progressbar"
        aria-label={label}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={determinate ? shown : undefined}
        data-testid={testId}
        className="h-2.5 w-full overflow-hidden rounded-full bg-slate-200 dark:bg-slate-800"
      >
        <div
          className={joinClasses(
            "h-full rounded-full bg-gradient-to-r from-teal-600 to-cyan-500",
            determinate
              ? "transition-[width] duration-[90ms] ease-linear motion-reduce:transition-none"
              : "w-1/2 animate-pulse",
          )}
          style={determinate ? { width: `${percent}%` } : undefined}
        />
      </div>
    </div>
  );
});
