import { ChevronDown, CircleCheck, Info, TriangleAlert, X } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { joinClasses } from "../controls/joinClasses";
import { toSetupWording } from "../i18n/setupWording";
import { useAppTranslation } from "../i18n/useAppTranslation";
import { useMotionTransition } from "../controls/motionPreference";
import type { ToastInput, ToastKind } from "./toastRules";

export const MAX_TOASTS = 4;
export const ERROR_TOAST_MS = 7000;
export const OTHER_TOAST_MS = 4500;

export interface ToastMessage {
  id: string;
  kind: ToastKind | string;
  title: string;
  message: string;
  details?: string;
}

interface ToastContextValue {
  showToast(toast: ToastInput): void;
}

const ToastContext = createContext<ToastContextValue | null>(null);

export function useToast(): ToastContextValue {
  const value = useContext(ToastContext);
  if (!value) throw new Error("useToast must be used inside ToastProvider");
  return value;
}

function newToastId(): string {
  return `${Date.now()}-${Math.random().toString(36).slice(2, 8)}`;
}

/** Appends a toast and keeps only the newest ones. */
export function withToast(list: ToastMessage[], toast: ToastMessage): ToastMessage[] {
  const next = [...list, toast];
  return next.length > MAX_TOASTS ? next.slice(next.length - MAX_TOASTS) : next;
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<ToastMessage[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  const remove = useCallback((id: string) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.current.delete(id);
    setToasts((list) => list.filter((toast) => toast.id !== id));
  }, []);

  const showToast = useCallback(
    (input: ToastInput) => {
      const toast: ToastMessage = {
        id: newToastId(),
        kind: input.kind,
        title: toSetupWording(input.title),
        message: toSetupWording(input.message),
        details: input.details === undefined ? undefined : toSetupWording(input.details),
      };
      setToasts((list) => withToast(list, toast));
      const lifetime = toast.kind === "error" ? ERROR_TOAST_MS : OTHER_TOAST_MS;
      timers.current.set(
        toast.id,
        setTimeout(() => remove(toast.id), lifetime),
      );
    },
    [remove],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => {
      pending.forEach((timer) => clearTimeout(timer));
      pending.clear();
    };
  }, []);

  const value = useMemo(() => ({ showToast }), [showToast]);

  return (
    <ToastContext.Provider value={value}>
      {children}
      <div
        aria-live="polite"
        className="pointer-events-none fixed right-4 top-4 z-50 flex w-[420px] max-w-[calc(100vw-32px)] flex-col gap-2"
      >
        <AnimatePresence initial={false}>
          {toasts.map((toast) => (
            <ToastCard key={toast.id} toast={toast} onClose={() => remove(toast.id)} />
          ))}
        </AnimatePresence>
      </div>
    </ToastContext.Provider>
  );
}

const STRIP: Record<string, string> = {
  success: "from-[#10b981] to-[#14b8a6]",
  error: "from-[#f43f5e] to-[#ef4444]",
  info: "from-[#0ea5e9] to-[#06b6d4]",
};

function ToastIcon({ kind }: { kind: string }) {
  if (kind === "success") return <CircleCheck aria-hidden className="size-5 text-emerald-600 dark:text-emerald-400" />;
  if (kind === "error") return <TriangleAlert aria-hidden className="size-5 text-error dark:text-rose-400" />;
  return <Info aria-hidden className="size-5 text-sky-600 dark:text-sky-400" />;
}

function ToastCard({ toast, onClose }: { toast: ToastMessage; onClose: () => void }) {
  const { t } = useAppTranslation();
  const [detailsOpen, setDetailsOpen] = useState(false);
  const transition = useMotionTransition({ duration: 0.2 });
  const look = toast.kind === "success" || toast.kind === "error" ? toast.kind : "info";
  return (
    <motion.div
      layout
      role={look === "error" ? "alert" : "status"}
      initial={{ opacity: 0, y: -8, scale: 0.98 }}
      animate={{ opacity: 1, y: 0, scale: 1 }}
      exit={{ opacity: 0, y: -8, scale: 0.98 }}
      transition={transition}
      className="pointer-events-auto overflow-hidden rounded-2xl bg-white shadow-xl ring-1 ring-slate-200 dark:bg-slate-900 dark:ring-slate-700"
    >
      <div className={joinClasses("h-1 bg-gradient-to-r", STRIP[look])} />
      <div className="flex items-start gap-3 p-4">
        <span className="mt-0.5 shrink-0">
          <ToastIcon kind={look} />
        </span>
        <div className="min-w-0 flex-1">
          <p className="text-sm font-semibold text-slate-900 dark:text-slate-50">{toast.title}</p>
          <p className="mt-0.5 text-sm text-slate-600 dark:text-slate-300">{toast.message}</p>
          {toast.details ? (
            <div className="mt-2">
              <button
                type="button"
                aria-expanded={detailsOpen}
                onClick={() => setDetailsOpen((open) => !open)}
                className="inline-flex items-center gap-1 text-xs font-medium text-slate-500 hover:text-slate-800 dark:text-slate-400 dark:hover:text-slate-100"
              >
                {t("common_show_details")}
                <ChevronDown
                  aria-hidden
                  className={joinClasses("size-3.5 transition-transform motion-reduce:transition-none", detailsOpen && "rotate-180")}
                />
              </button>
              {detailsOpen ? (
                <pre className="mt-1.5 max-h-40 overflow-auto whitespace-pre-wrap break-words rounded-lg bg-slate-100 p-2 font-sans text-xs text-slate-700 dark:bg-slate-800 dark:text-slate-200">
                  {toast.details}
                </pre>
              ) : null}
            </div>
          ) : null}
        </div>
        <button
          type="button"
          aria-label={t("common_close")}
          onClick={onClose}
          className="shrink-0 rounded-lg p-1 text-slate-400 hover:bg-slate-100 hover:text-slate-700 dark:hover:bg-slate-800 dark:hover:text-slate-100"
        >
          <X aria-hidden className="size-4" />
        </button>
      </div>
    </motion.div>
  );
}
