import { CircleAlert, CircleCheck, Info } from "lucide-react";
import { toSetupWording } from "../i18n/setupWording";
import { joinClasses } from "./joinClasses";

export type AlertKind = "error" | "success" | "info";

const LOOK: Record<AlertKind, { box: string; icon: typeof Info }> = {
  error: {
    box: "border-red-200 bg-red-50 text-red-700 dark:border-rose-900/70 dark:bg-rose-950/40 dark:text-rose-200",
    icon: CircleAlert,
  },
  success: {
    box: "border-emerald-200 bg-emerald-50 text-emerald-800 dark:border-emerald-900/70 dark:bg-emerald-950/40 dark:text-emerald-200",
    icon: CircleCheck,
  },
  info: {
    box: "border-sky-200 bg-sky-50 text-sky-800 dark:border-sky-900/70 dark:bg-sky-950/40 dark:text-sky-200",
    icon: Info,
  },
};

export function InlineAlert({
  kind = "info",
  message,
  className,
}: {
  kind?: AlertKind;
  message: string;
  className?: string;
}) {
  const { box, icon: Icon } = LOOK[kind];
  return (
    <div
      role={kind === "error" ? "alert" : "status"}
      className={joinClasses("flex items-start gap-2.5 rounded-xl border px-3.5 py-2.5 text-sm", box, className)}
    >
      <Icon aria-hidden className="mt-0.5 size-4 shrink-0" />
      <span className="min-w-0 break-words">{toSetupWording(message)}</span>
    </div>
  );
}
