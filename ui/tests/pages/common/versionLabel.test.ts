import { describe, expect, it } from "vitest";
import { sanitizeVersionLabel } from "../../../src/pages/common/versionLabel";

describe("sanitizeVersionLabel", () => {
  it.each([
    ["1.4.2", "1.4.2"],
    ["  BETA-1.5.0-rc_2+build7 \n", "BETA-1.5.0-rc_2+build7"],
    ["v2", "v2"],
    ["9", "9"],
    ["1".repeat(64), "1".repeat(64)],
    ["1".repeat(65), ""],
    ["none", ""],
    ["release", ""],
    ["-1.0", ""],
    [".1", ""],
    ["1.0 beta", ""],
    ["1.0/2", ""],
    ["1\u0661", ""],
    ["", ""],
    [null, ""],
    [undefined, ""],
  ])("%j gives %j", (version, label) => {
    expect(sanitizeVersionLabel(version)).toBe(label);
  });
});
