// Collects progress events and hands them on at most once per 16 ms window: the newest
// non-log payload and every log line of the window.

import type { ProgressPayload } from "./types";

export const FLUSH_INTERVAL_MS = 16;

/** The log line of a payload, or null for kinds that make none. */
export function progressLogLine(payload: ProgressPayload): string | null {
  switch (payload.kind) {
    case "log":
      return `[${payload.timestamp}] ${payload.statusMessage}`;
    case "step":
    case "done":
      return `[${payload.timestamp}] [${payload.kind}] ${payload.statusMessage}`;
    default:
      return null;
  }
}

export interface ProgressBatcher {
  intake(payload: ProgressPayload): void;
  /** Stops a pending flush and drops everything collected so far. */
  reset(): void;
}

export function createProgressBatcher(
  flush: (progress: ProgressPayload | null, lines: string[]) => void,
): ProgressBatcher {
  let pendingProgress: ProgressPayload | null = null;
  let pendingLines: string[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;

  const fire = () => {
    timer = null;
    const progress = pendingProgress;
    const lines = pendingLines;
    pendingProgress = null;
    pendingLines = [];
    if (!progress && lines.length === 0) return;
    flush(progress, lines);
  };

  return {
    intake(payload) {
      if (payload.kind !== "log") pendingProgress = payload;
      const line = progressLogLine(payload);
      if (line !== null) pendingLines.push(line);
      if (timer === null) timer = setTimeout(fire, FLUSH_INTERVAL_MS);
    },
    reset() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      pendingProgress = null;
      pendingLines = [];
    },
  };
}
