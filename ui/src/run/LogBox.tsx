import { memo, useLayoutEffect, useMemo, useRef } from "react";
import { joinClasses } from "../controls/joinClasses";
import { toSetupWording } from "../i18n/setupWording";

/** How many of the newest lines a log view shows. */
export const SHOWN_LOG_LINES = 600;

/**
 * A dark, scrolling, monospaced box with the newest lines (or the empty text). It follows new
 * lines while it is scrolled to its end.
 */
export const LogBox = memo(function LogBox({
  lines,
  emptyText,
  className,
  testId,
}: {
  lines: readonly string[];
  emptyText: string;
  className?: string;
  testId?: string;
}) {
  const box = useRef<HTMLPreElement>(null);
  const atEnd = useRef(true);
  const text = useMemo(
    () =>
      lines
        .slice(Math.max(0, lines.length - SHOWN_LOG_LINES))
        .map(toSetupWording)
        .join("\n"),
    [lines],
  );

  useLayoutEffect(() => {
    const element = box.current;
    if (element && atEnd.current) element.scrollTop = element.scrollHeight;
  }, [text]);

  return (
    <pre
      ref={box}
      data-testid={testId}
      onScroll={(event) => {
        const element = event.currentTarget;
        atEnd.current = element.scrollHeight - element.scrollTop - element.clientHeight < 8;
      }}
      className={joinClasses(
        "overflow-auto whitespace-pre-wrap rounded-xl bg-slate-950 p-3 font-mono text-xs leading-relaxed text-slate-200",
        "[overflow-wrap:anywhere] ring-1 ring-slate-800",
        className,
      )}
    >
      {lines.length === 0 ? <span className="text-slate-400">{emptyText}</span> : text}
    </pre>
  );
});
