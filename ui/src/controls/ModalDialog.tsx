import * as Dialog from "@radix-ui/react-dialog";
import { CircleAlert, X } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useState, type ReactNode, type RefObject } from "react";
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

/**
 * The control that had the keyboard focus when the dialog opened, so that it gets it back once
 * the dialog has gone. A control that is gone by then (the page moved on) gets nothing.
 */
function useFocusReturn(open: boolean, returnFocusTo?: RefObject<HTMLElement | null>) {
  // Taken while rendering the opening, before a field of the dialog takes the focus itself.
  const [shownOpen, setShownOpen] = useState(open);
  const [opener, setOpener] = useState<HTMLElement | null>(null);
  if (open !== shownOpen) {
    setShownOpen(open);
    if (open) {
      const active = document.activeElement;
      setOpener(active instanceof HTMLElement && active !== document.body ? active : null);
    }
  }
  return (event: Event) => {
    // The primitive would focus its own trigger, which these dialogs do not use.
    event.preventDefault();
    const target = returnFocusTo?.current ?? opener;
    if (target?.isConnected) target.focus();
  };
}

const stay = (event: { preventDefault: () => void }) => event.preventDefault();

/**
 * A modal dialog: it holds the keyboard focus while open (Tab and Shift+Tab cycle inside it) and
 * closes only when its owner says so; clicks on the backdrop and the Escape key do nothing.
 */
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
  returnFocusTo,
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
  /** The control to focus once the dialog has closed, when that is not the one focused when it opened. */
  returnFocusTo?: RefObject<HTMLElement | null>;
}) {
  const { t } = useAppTranslation();
  useBodyScrollLock(open);
  const returnFocus = useFocusReturn(open, returnFocusTo);
  const fade = useMotionTransition({ duration: 0.16 });
  const enter = useMotionTransition({ duration: 0.18, ease: "easeOut" });

  return (
    <Dialog.Root open={open}>
      <AnimatePresence>
        {open ? (
          <Dialog.Portal key="dialog" forceMount>
            <motion.div
              className="fixed inset-0 z-[60] flex items-center justify-center p-4"
              initial={{ opacity: 0 }}
              animate={{ opacity: 1 }}
              exit={{ opacity: 0 }}
              transition={fade}
            >
              <Dialog.Overlay
                forceMount
                className="absolute inset-0 bg-slate-950/80 backdrop-blur-sm"
                // A click on the backdrop does nothing, and leaves the focus where it was.
                onMouseDown={stay}
              />
              <Dialog.Content
                forceMount
                asChild
                aria-modal="true"
                // Without a description the dialog names none.
                {...(description ? {} : { "aria-describedby": undefined })}
                onEscapeKeyDown={stay}
                onPointerDownOutside={stay}
                onInteractOutside={stay}
                onCloseAutoFocus={returnFocus}
              >
                <motion.div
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
                  <div className="p-6">
                    <div className="flex items-start gap-3 pr-8">
                      <span className="inline-flex size-10 shrink-0 items-center justify-center rounded-xl bg-teal-700 text-white">
                        <CircleAlert aria-hidden className="size-5" />
                      </span>
                      <div className="min-w-0">
                        <Dialog.Title className="text-lg font-semibold text-slate-900 dark:text-slate-50">
                          {toSetupWording(title)}
                        </Dialog.Title>
                        {description ? (
                          <Dialog.Description className="mt-1 text-sm text-slate-600 dark:text-slate-300">
                            {toSetupWording(description)}
                          </Dialog.Description>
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
                  {/* Last in the focus order, so that the dialog opens on its fields or buttons. */}
                  <button
                    type="button"
                    aria-label={t("common_close")}
                    data-testid={testId && `${testId}-close`}
                    onClick={onCancel}
                    className="absolute right-3 top-4 rounded-lg p-1.5 text-slate-500 hover:bg-slate-100 hover:text-slate-800 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-teal-600 dark:hover:bg-slate-800 dark:hover:text-slate-100"
                  >
                    <X aria-hidden className="size-4" />
                  </button>
                </motion.div>
              </Dialog.Content>
            </motion.div>
          </Dialog.Portal>
        ) : null}
      </AnimatePresence>
    </Dialog.Root>
  );
}
