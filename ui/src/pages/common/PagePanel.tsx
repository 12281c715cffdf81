// Building blocks every page shares: the main panel, its heading, the loading panel, the
// footer row of buttons.

import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { joinClasses } from "../../controls/joinClasses";
import { useAppTranslation } from "../../i18n/useAppTranslation";

export function PagePanel({
  children,
  className,
  testId,
}: {
  children: ReactNode;
  className?: string;
  testId?: string;
}) {
  return (
    <section data-testid={testId} className={joinClasses("app-panel p-5 sm:p-7", className)}>
      {children}
    </section>
  );
}

export function PageHeading({
  title,
  description,
  icon: Icon,
  iconClassName,
}: {
  title: ReactNode;
  description?: ReactNode;
  icon?: LucideIcon;
  iconClassName?: string;
}) {
  return (
    <header className="flex items-start gap-3">
      {Icon ? (
        <span className="inline-flex size-11 shrink-0 items-center justify-center rounded-2xl bg-teal-50 text-teal-700 dark:bg-teal-900/40 dark:text-teal-300">
          <Icon aria-hidden className={joinClasses("size-5", iconClassName)} />
        </span>
      ) : null}
      <div className="min-w-0">
        <h1 className="text-2xl font-semibold text-slate-900 dark:text-slate-50">{title}</h1>
        {description ? (
          <p className="mt-1 text-sm text-slate-600 dark:text-slate-300">{description}</p>
        ) : null}
      </div>
    </header>
  );
}

/** The panel a page shows until the store holds what it needs. */
export function LoadingPanel() {
  const { t } = useAppTranslation();
  return (
    <PagePanel testId="page-loading">
      <p role="status" className="text-sm text-slate-500 dark:text-slate-400">
        {t("common_loading")}
      </p>
    </PagePanel>
  );
}

export function PageFooter({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <footer
      className={joinClasses(
        "mt-6 flex flex-wrap items-center justify-between gap-2 border-t border-slate-200 pt-5 dark:border-slate-700",
        className,
      )}
    >
      {children}
    </footer>
  );
}

/** A small card inside a page panel. */
export function InfoCard({
  title,
  action,
  children,
  testId,
}: {
  title: ReactNode;
  action?: ReactNode;
  children: ReactNode;
  testId?: string;
}) {
  return (
    <section data-testid={testId} className="app-subpanel p-4">
      <div className="mb-2 flex items-center justify-between gap-2">
        <h2 className="text-xs font-semibold uppercase tracking-wide text-slate-500 dark:text-slate-400">
          {title}
        </h2>
        {action}
      </div>
      {children}
    </section>
  );
}

/** A button that looks like a link (it moves between the page's own routes). */
export function TextLink({
  children,
  onClick,
  testId,
}: {
  children: string;
  onClick: () => void;
  testId?: string;
}) {
  return (
    <button
      type="button"
      data-testid={testId}
      onClick={onClick}
      className="rounded font-medium text-teal-700 underline-offset-4 hover:underline focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-teal-600 dark:text-teal-300"
    >
      {children}
    </button>
  );
}
