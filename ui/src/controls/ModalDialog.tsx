import { CircleAlert, X } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useId, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useAppTranslation } from "../i18n/useAppTranslation";
import { toSetupWording } from "../i18n/setupWording";
import { useMotionTransition } from "./motionPreference";
import { Button } from "./Button";
import { joinClasses } from "./joinClasses";

/** Keeps the page from scrolling while a dialog is open; puts the earlier settings back after. */
function useBodyScrollLock(active: boolean) {
  useEffect(() => {
    if (!active) return undefined;
    const style = document.body.style;
    const earlier = { overflow: style.overflow, overscrollBehavior: style.overscrollBehavior };
    style.overflow = "hidden";
    style.overscrollBehavior = "none";
    return () => {
      style.overflow = earlier.overflow;
      style.overscrollBehavior = earlier.overscrollBehavior;
    };
  }, [active]);
}

export function ModalDialog({
  open,
  title,
  description,
  confirmLabel,
  cancelLabel,
  onConfirm,
  onCancel,
  children,
  className,
  testId,
}: {
  open: boolean;
  title: string;
  description?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  onConfirm: () => void;
  onCancel: () => void;
  children?: ReactNode;
  className?: string;
  /** A stable name for tests; the confirm and cancel buttons get it with "-confirm", "-cancel". */
  testId?: string;
}) {
  const { t } = useAppTranslation();
  const titleId = useId();
  const descriptionId = useId();
  useBodyScrollLock(open);
  const fade = useMotionTransition({ duration: 0.16 });
  const enter = useMotionTransition({ duration: 0.18, ease: "easeOut" });

  return createPortal(
    <AnimatePresence>
      {open ? (
        <motion.div
          key="dialog"
          className="fixed inset-0 z-[60] flex items-center justify-center p-4"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={fade}
        >
          <div aria-hidden className="absolute inset-0 bg-slate-950/80 backdrop-blur-sm" />
          <motion.div
            role="dialog"
            aria-modal="true"
            aria-labelledby={titleId}
            aria-describedby={description ? descriptionId : undefined}
            data-testid={testId}
            className={joinClasses(
              "relative w-full max-w-[32rem] overflow-hidden rounded-2xl bg-white shadow-2xl ring-1 ring-slate-200",
              "dark:bg-slate-900 dark:ring-slate-700",
              className,
            )}
            initial={{ opacity: 0, y: 16 }}
            animate={{ opacity: 1, y: 0, transition: enter }}
            exit={{ opacity: 0, y: 8, transition: fade }}
          >
            <div className="h-1 bg-gradient-to-r from-[#14b8a6] via-[#22d3ee] to-[#0d9488]" />
            <button
              type="button"
              aria-label={t("common_close")}
              data-testid={testId && `${testId}-close`}
              onClick={onCancel}
              className="absolute right-3 top-4 rounded-lg p-1.5 text-slate-500 hover:bg-slate-100 hover:text-slate-800 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-teal-600 dark:hover:bg-slate-800 dark:hover:text-slate-100"
            >
              <X aria-hidden className="size-4" />
            </button>
            <div className="p-6">
              <div className="flex items-start gap-3 pr-8">
                <span className="inline-flex size-10 shrink-0 items-center justify-center rounded-xl bg-teal-700 text-white">
                  <CircleAlert aria-hidden className="size-5" />
                </span>
                <div className="min-w-0">
                  <h2 id={titleId} className="text-lg font-semibold text-slate-900 dark:text-slate-50">
                    {toSetupWording(title)}
                  </h2>
                  {description ? (
                    <p id={descriptionId} className="mt-1 text-sm text-slate-600 dark:text-slate-300">
                      {toSetupWording(description)}
                    </p>
                  ) : null}
                </div>
              </div>
              {children ? (
                <div className="mt-5 rounded-xl bg-slate-50 p-4 dark:bg-slate-800/70">{children}</div>
              ) : null}
              <div className="mt-6 flex justify-end gap-2">
                <Button variant="ghost" onClick={onCancel} data-testid={testId && `${testId}-cancel`}>
                  {cancelLabel ?? t("common_cancel")}
                </Button>
                <Button variant="primary" onClick={onConfirm} data-testid={testId && `${testId}-confirm`}>
                  {confirmLabel ?? t("common_continue")}
                </Button>
              </div>
            </div>
          </motion.div>
        </motion.div>
      ) : null}
    </AnimatePresence>,
    document.body,
  );
}
