import { ChevronDown } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { memo, useId } from "react";
import { Button } from "../controls/Button";
import { joinClasses } from "../controls/joinClasses";
import { useMotionTransition } from "../controls/motionPreference";
import { useAppTranslation } from "../i18n/useAppTranslation";
import { LogBox } from "./LogBox";
import { useCopyLines } from "./useCopyLines";

/** The foldable logs panel of the Install / Update page; it redraws only when its inputs change. */
export const LogsPanel = memo(function LogsPanel({
  open,
  lines,
  onToggle,
  onClear,
}: {
  open: boolean;
  lines: readonly string[];
  onToggle: () => void;
  onClear: () => void;
}) {
  const { t } = useAppTranslation();
  const bodyId = useId();
  const transition = useMotionTransition({ duration: 0.2, ease: "easeOut" });
  const { copied, copy } = useCopyLines(lines);
  const count = lines.length;

  return (
    <section data-testid="logs-panel" className="rounded-2xl border border-slate-200 bg-white dark:border-slate-700 dark:bg-slate-900">
      <button
        type="button"
        data-testid="logs-toggle"
        aria-expanded={open}
        aria-controls={bodyId}
        onClick={onToggle}
        className="flex w-full items-center justify-between gap-3 rounded-2xl px-4 py-3 text-left text-sm font-semibold text-slate-900 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-teal-600 dark:text-slate-100"
      >
        {open ? t("logs_title_hide", { count }) : t("logs_title_show", { count })}
        <ChevronDown
          aria-hidden
          className={joinClasses(
            "size-4 shrink-0 text-slate-500 transition-transform duration-200 motion-reduce:transition-none",
            open && "rotate-180",
          )}
        />
      </button>
      <AnimatePresence initial={false}>
        {open ? (
          <motion.div
            key="body"
            id={bodyId}
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={transition}
            className="overflow-hidden"
          >
            <div className="flex max-h-[320px] flex-col gap-2 px-4 pb-4">
              <LogBox testId="logs-box" lines={lines} emptyText={t("logs_empty")} className="min-h-0 flex-1 max-h-[260px]" />
              <div className="flex shrink-0 justify-end gap-2">
                <Button variant="ghost" data-testid="logs-copy" onClick={copy}>
                  {copied ? t("common_copied") : t("common_copy_logs")}
                </Button>
                <Button variant="ghost" data-testid="logs-clear" onClick={onClear}>
                  {t("common_clear_logs")}
                </Button>
              </div>
            </div>
          </motion.div>
        ) : null}
      </AnimatePresence>
    </section>
  );
});
