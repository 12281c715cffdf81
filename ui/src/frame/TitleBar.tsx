import { Minus, Square, X, type LucideIcon } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type MouseEvent } from "react";
import { failureText } from "../bridge/shellHost";
import { currentShellWindow } from "../bridge/shellWindow";
import { joinClasses } from "../controls/joinClasses";

export interface TitleBarLink {
  key: string;
  label: string;
  icon: LucideIcon;
  active: boolean;
  onClick: () => void;
}

export interface TitleBarAction {
  label: string;
  icon: LucideIcon;
  onClick: () => void;
}

export const MAXIMISED_POLL_MS = 1200;

/** The window's own title bar: title, window buttons, links, drag areas. */
export function TitleBar({
  title,
  links,
  returnAction,
}: {
  title: string;
  links: TitleBarLink[];
  returnAction?: TitleBarAction | null;
}) {
  const shellWindow = useMemo(() => currentShellWindow(), []);
  const [maximised, setMaximised] = useState(false);
  const [errorLine, setErrorLine] = useState<string | null>(null);

  const readMaximised = useCallback(async () => {
    if (!shellWindow) return;
    try {
      setMaximised(await shellWindow.isMaximized());
    } catch {
      setMaximised(false);
    }
  }, [shellWindow]);

  useEffect(() => {
    if (!shellWindow) return undefined;
    let active = true;
    let unlisten: (() => void) | null = null;
    void readMaximised();
    shellWindow
      .onResized(() => void readMaximised())
      .then((stop) => {
        if (active) unlisten = stop;
        else stop();
      })
      .catch(() => undefined);
    const timer = setInterval(() => void readMaximised(), MAXIMISED_POLL_MS);
    return () => {
      active = false;
      clearInterval(timer);
      unlisten?.();
    };
  }, [shellWindow, readMaximised]);

  const run = useCallback(async (operation: () => Promise<void>) => {
    try {
      await operation();
      return true;
    } catch (failure) {
      setErrorLine(failureText(failure));
      return false;
    }
  }, []);

  const toggleMaximise = useCallback(async () => {
    if (!shellWindow) return;
    if (await run(() => shellWindow.toggleMaximize())) {
      await readMaximised();
      setErrorLine(null);
    }
  }, [shellWindow, run, readMaximised]);

  const minimise = useCallback(async () => {
    if (!shellWindow) return;
    if (await run(() => shellWindow.minimize())) setErrorLine(null);
  }, [shellWindow, run]);

  const close = useCallback(() => {
    if (shellWindow) void run(() => shellWindow.close());
  }, [shellWindow, run]);

  // Pressing the left button on a drag area itself (not on what it holds) moves the window.
  const startDrag = (event: MouseEvent<HTMLElement>) => {
    if (!shellWindow || event.button !== 0 || event.target !== event.currentTarget) return;
    if (event.detail > 1) return;
    void run(() => shellWindow.startDragging());
  };

  const onRowOneDoubleClick = (event: MouseEvent<HTMLElement>) => {
    if (event.button !== 0) return;
    if ((event.target as HTMLElement).closest("button")) return;
    void toggleMaximise();
  };

  const onStretchDoubleClick = (event: MouseEvent<HTMLElement>) => {
    if (event.button !== 0 || event.target !== event.currentTarget) return;
    void toggleMaximise();
  };

  return (
    <header className="app-panel overflow-hidden px-3 pb-2">
      <div
        className="flex h-11 items-center gap-2"
        onMouseDown={startDrag}
        onDoubleClick={onRowOneDoubleClick}
      >
        <div className="flex min-w-0 items-center gap-2 pl-1" onMouseDown={startDrag}>
          <span aria-hidden className="size-2 shrink-0 rounded-full bg-teal-600" />
          <span className="truncate text-xs font-semibold uppercase tracking-[0.18em] text-slate-700 dark:text-slate-200">
            {title}
          </span>
        </div>
        <div className="h-full flex-1" onMouseDown={startDrag} />
        {shellWindow ? (
          <div className="flex items-center gap-1">
            <WindowButton label="Minimize" onClick={() => void minimise()}>
              <Minus aria-hidden className="size-4" />
            </WindowButton>
            <WindowButton label="Maximize" onClick={() => void toggleMaximise()}>
              <Square aria-hidden className={joinClasses("size-3.5", maximised && "scale-90")} />
            </WindowButton>
            <WindowButton label="Close" onClick={close} danger>
              <X aria-hidden className="size-4" />
            </WindowButton>
          </div>
        ) : null}
      </div>
      <nav className="flex items-center gap-1.5">
        {links.map((link) => (
          <button
            key={link.key}
            type="button"
            data-testid={`nav-${link.key}`}
            aria-current={link.active ? "page" : undefined}
            onClick={link.onClick}
            className={joinClasses(
              "inline-flex items-center gap-1.5 rounded-lg px-2.5 py-1.5 text-xs font-semibold transition-colors",
              link.active
                ? "bg-slate-900 text-slate-50 dark:bg-slate-100 dark:text-slate-900"
                : "text-slate-600 hover:bg-slate-100 hover:text-slate-900 dark:text-slate-300 dark:hover:bg-slate-800 dark:hover:text-slate-50",
            )}
          >
            <link.icon aria-hidden className="size-3.5" />
            {link.label}
          </button>
        ))}
        {returnAction ? (
          <button
            type="button"
            data-testid="nav-continue"
            onClick={returnAction.onClick}
            className="inline-flex items-center gap-1.5 rounded-lg px-2.5 py-1.5 text-xs font-semibold text-teal-700 transition-colors hover:bg-teal-50 dark:text-teal-300 dark:hover:bg-teal-900/30"
          >
            <returnAction.icon aria-hidden className="size-3.5" />
            {returnAction.label}
          </button>
        ) : null}
        <div
          className="h-8 flex-1"
          onMouseDown={startDrag}
          onDoubleClick={onStretchDoubleClick}
        />
      </nav>
      {errorLine ? <p className="px-1 pt-1 text-xs text-error dark:text-rose-400">{errorLine}</p> : null}
    </header>
  );
}

function WindowButton({
  label,
  onClick,
  danger = false,
  children,
}: {
  label: string;
  onClick: () => void;
  danger?: boolean;
  children: React.ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      className={joinClasses(
        "inline-flex size-8 items-center justify-center rounded-lg text-slate-500 transition-colors",
        "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-teal-600 dark:text-slate-300",
        danger
          ? "hover:bg-red-600 hover:text-white"
          : "hover:bg-slate-100 hover:text-slate-900 dark:hover:bg-slate-800 dark:hover:text-slate-50",
      )}
    >
      {children}
    </button>
  );
}
