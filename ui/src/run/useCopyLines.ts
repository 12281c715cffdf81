import { useCallback, useState } from "react";

export const COPIED_LABEL_MS = 1400;

/**
 * Copies lines, joined by line feeds, to the clipboard; `copied` reads true for a moment
 * after a success. Nothing happens without lines; a clipboard failure is silent.
 */
export function useCopyLines(lines: readonly string[]): { copied: boolean; copy: () => void } {
  const [copied, setCopied] = useState(false);
  const copy = useCallback(() => {
    if (lines.length === 0) return;
    const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
    if (!clipboard) return;
    clipboard.writeText(lines.join("\n")).then(
      () => {
        setCopied(true);
        setTimeout(() => setCopied(false), COPIED_LABEL_MS);
      },
      () => undefined,
    );
  }, [lines]);
  return { copied, copy };
}
