import { useId } from "react";
import { joinClasses } from "./joinClasses";

export function ToggleRow({
  checked,
  onChange,
  label,
  description,
  className,
  testId,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  description?: string;
  className?: string;
  /** A stable name for tests, on the switch's checkbox. */
  testId?: string;
}) {
  const id = useId();
  return (
    <label
      htmlFor={id}
      className={joinClasses(
        "app-subpanel flex cursor-pointer items-center justify-between gap-4 px-4 py-3",
        className,
      )}
    >
      <span className="min-w-0">
        <span className="block text-sm font-medium text-slate-900 dark:text-slate-100">{label}</span>
        {description ? (
          <span className="mt-0.5 block text-xs text-slate-500 dark:text-slate-400">{description}</span>
        ) : null}
      </span>
      <input
        id={id}
        type="checkbox"
        role="switch"
        data-testid={testId}
        className="peer sr-only"
        checked={checked}
        onChange={(event) => onChange(event.target.checked)}
      />
      <span
        aria-hidden
        className={joinClasses(
          "relative inline-flex h-6 w-10 shrink-0 items-center rounded-full transition-colors duration-200",
          "peer-focus-visible:ring-2 peer-focus-visible:ring-teal-600 peer-focus-visible:ring-offset-2",
          "peer-focus-visible:ring-offset-white dark:peer-focus-visible:ring-offset-slate-900",
          checked ? "bg-teal-700" : "bg-slate-300 dark:bg-slate-600",
        )}
      >
        <span
          className={joinClasses(
            "inline-block size-4 rounded-full bg-white shadow transition-transform duration-200 motion-reduce:transition-none",
            checked ? "translate-x-5" : "translate-x-1",
          )}
        />
      </span>
    </label>
  );
}
