import { ChevronDown } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useId, useState, type ReactNode } from "react";
import { useMotionTransition } from "./motionPreference";
import { joinClasses } from "./joinClasses";

/**
 * A card with a full-width header button and a body that exists only while open, growing and
 * fading in over `seconds` (at once under reduced motion). Its owner holds the open state.
 */
export function FoldingCard({
  open,
  onToggle,
  title,
  children,
  seconds,
  className,
  bodyClassName = "px-4 pb-4",
  testId,
  toggleTestId,
}: {
  open: boolean;
  onToggle: () => void;
  title: ReactNode;
  children: ReactNode;
  seconds: number;
  className?: string;
  bodyClassName?: string;
  testId?: string;
  toggleTestId?: string;
}) {
  const bodyId = useId();
  const transition = useMotionTransition({ duration: seconds, ease: "easeOut" });
  return (
    <section
      data-testid={testId}
      className={joinClasses(
        "rounded-2xl border border-slate-200 bg-white dark:border-slate-700 dark:bg-slate-900",
        className,
      )}
    >
      <button
        type="button"
        aria-expanded={open}
        aria-controls={bodyId}
        data-testid={toggleTestId}
        onClick={onToggle}
        className="flex w-full items-center justify-between gap-3 rounded-2xl px-4 py-3 text-left text-sm font-semibold text-slate-900 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-teal-600 dark:text-slate-100"
      >
        <span className="min-w-0">{title}</span>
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
            <div className={bodyClassName}>{children}</div>
          </motion.div>
        ) : null}
      </AnimatePresence>
    </section>
  );
}

/** A folding card that keeps its own open state after starting as `defaultOpen` says. */
export function CollapsibleSection({
  title,
  children,
  defaultOpen = false,
  className,
  testId,
}: {
  title: ReactNode;
  children: ReactNode;
  defaultOpen?: boolean;
  className?: string;
  /** A stable name for tests on the section; its header button gets it with "-toggle". */
  testId?: string;
}) {
  const [open, setOpen] = useState(defaultOpen);
  return (
    <FoldingCard
      open={open}
      onToggle={() => setOpen((value) => !value)}
      title={title}
      seconds={0.22}
      className={className}
      testId={testId}
      toggleTestId={testId && `${testId}-toggle`}
    >
      {children}
    </FoldingCard>
  );
}
