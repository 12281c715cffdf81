// How a run's progress is shown: step states, percentages, the time estimate, the status
// sentence. Pure functions; the Install / Update and Done pages draw from them.

import type { PlanStep } from "../bridge/types";

export type StepState = "pending" | "running" | "paused" | "done" | "failed" | "skipped";

/** The state of one plan step, seen from the step the run is at. */
export function computeStepState(
  step: PlanStep,
  activeStep: number,
  running: boolean,
  failed: boolean,
  paused = false,
): StepState {
  if (!step.enabled) return "skipped";
  const below = step.index < activeStep;
  const at = step.index === activeStep;
  if (running) {
    if (below) return "done";
    if (at) return paused ? "paused" : "running";
    return "pending";
  }
  if (failed) {
    if (below) return "done";
    return at ? "failed" : "pending";
  }
  return activeStep > 0 && step.index <= activeStep ? "done" : "pending";
}

/** A finite number clamped to 0..100, unrounded; anything else gives null. */
export function clampPercent(value: unknown): number | null {
  if (typeof value !== "number" || !Number.isFinite(value)) return null;
  return Math.min(100, Math.max(0, value));
}

/** "1h 2m", "3m 5s" or "59s" from seconds (rounded down, at least 0). */
export function formatDuration(seconds: number): string {
  const s = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = s % 60;
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m ${r}s`;
  return `${r}s`;
}

/**
 * Seconds left while a run goes on, from the time since it began and the overall percent
 * (strictly between 0 and 100); null when there is no estimate.
 */
export function estimateRemainingSeconds(
  percent: number,
  running: boolean,
  runStartMs: number | null,
  nowMs: number,
): number | null {
  if (!running || runStartMs === null || !(percent > 0 && percent < 100)) return null;
  const elapsed = Math.max(1, (nowMs - runStartMs) / 1000);
  const estimate = (elapsed * (100 - percent)) / percent;
  return Number.isFinite(estimate) && estimate > 0 ? estimate : null;
}

/** The status text up to its first sentence end (".", "!" or "?" before white space). */
export function statusSentence(status: string): string {
  const end = /[.!?]\s/.exec(status);
  const sentence = end ? status.slice(0, end.index + 1).trim() : status.trim();
  return sentence || status;
}
