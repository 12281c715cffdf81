import { describe, expect, it } from "vitest";
import type { PlanStep } from "../../src/bridge/types";
import {
  clampPercent,
  computeStepState,
  estimateRemainingSeconds,
  formatDuration,
  statusSentence,
  type StepState,
} from "../../src/run/progressRules";

const step = (index: number, enabled = true): PlanStep => ({ index, name: `Step ${index}`, enabled });

/** The states of steps 1 to 5 for one view of the run. */
const states = (active: number, running: boolean, failed: boolean, paused = false, disabled = 0) =>
  [1, 2, 3, 4, 5].map((index) => computeStepState(step(index, index !== disabled), active, running, failed, paused));

describe("computeStepState", () => {
  it.each<[string, Parameters<typeof states>, StepState[]]>([
    ["running at step 3", [3, true, false], ["done", "done", "running", "pending", "pending"]],
    ["running wins over failed", [3, true, true], ["done", "done", "running", "pending", "pending"]],
    ["waiting for the password", [3, true, false, true], ["done", "done", "paused", "pending", "pending"]],
    ["failed at step 3", [3, false, true], ["done", "done", "failed", "pending", "pending"]],
    ["ended well at step 5", [5, false, false], ["done", "done", "done", "done", "done"]],
    ["ended at step 2 without failure", [2, false, false], ["done", "done", "pending", "pending", "pending"]],
    ["not started", [0, false, false], ["pending", "pending", "pending", "pending", "pending"]],
    ["before step 1 while running", [0, true, false], ["pending", "pending", "pending", "pending", "pending"]],
    ["a disabled step while running", [3, true, false, false, 2], ["done", "skipped", "running", "pending", "pending"]],
    ["a disabled step at the active step", [3, false, true, false, 3], ["done", "done", "skipped", "pending", "pending"]],
    ["a disabled step after success", [5, false, false, false, 4], ["done", "done", "done", "skipped", "done"]],
  ])("%s", (_name, args, expected) => {
    expect(states(...args)).toEqual(expected);
  });
});

describe("clampPercent", () => {
  it.each([
    [42.5, 42.5],
    [0, 0],
    [100, 100],
    [-3, 0],
    [250, 100],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    [Number.NEGATIVE_INFINITY, null],
    [null, null],
    [undefined, null],
    ["50", null],
  ])("%j gives %j", (value, percent) => {
    expect(clampPercent(value)).toBe(percent);
  });
});

describe("formatDuration", () => {
  it.each([
    [3725, "1h 2m"],
    [3600, "1h 0m"],
    [90, "1m 30s"],
    [60, "1m 0s"],
    [59.9, "59s"],
    [0, "0s"],
    [-5, "0s"],
    [Number.NaN, "0s"],
  ])("%j seconds read %j", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe("estimateRemainingSeconds", () => {
  const start = 1_000_000;
  it.each([
    // percent, running, seconds since the start (null: no start), estimate
    [25, true, 30, 90],
    [50, true, 0.2, 1], // at least one second counts as elapsed
    [99.5, true, 199, 1],
    [0, true, 30, null],
    [100, true, 30, null],
    [25, false, 30, null],
    [25, true, null, null],
  ])("%j%% while running %j after %j s gives %j", (percent, running, elapsed, estimate) => {
    const runStart = elapsed === null ? null : start;
    const now = start + (elapsed ?? 0) * 1000;
    const remaining = estimateRemainingSeconds(percent, running, runStart, now);
    if (estimate === null) expect(remaining).toBeNull();
    else expect(remaining).toBeCloseTo(estimate, 6);
  });

  it("reads as the page shows it", () => {
    expect(formatDuration(estimateRemainingSeconds(25, true, 0, 30_000) ?? -1)).toBe("1m 30s");
  });
});

describe("statusSentence", () => {
  it.each([
    ["Archive password required. Continue and enter the password to extract files.", "Archive password required."],
    ["Extracting archive... mods/create.jar", "Extracting archive..."],
    ["Done! Now starting\tnext", "Done!"],
    ["Why? Because.", "Why?"],
    ["Downloading archive...", "Downloading archive..."],
    ["  Version 1.2.3 is ready  ", "Version 1.2.3 is ready"],
    ["Saved to a.b.c", "Saved to a.b.c"],
    ["", ""],
  ])("%j gives %j", (status, sentence) => {
    expect(statusSentence(status)).toBe(sentence);
  });
});
