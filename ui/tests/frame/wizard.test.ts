import { describe, expect, it } from "vitest";
import { isWindowsPlatform } from "../../src/frame/platform";
import { resolveTheme } from "../../src/frame/theme";
import { isWizardRoute, wizardRoutes, wizardStepIndex } from "../../src/frame/wizard";

describe("wizard routes", () => {
  it("lists the six steps in order", () => {
    expect(wizardRoutes).toEqual(["/welcome", "/path", "/options", "/review", "/install", "/done"]);
  });

  it.each([
    ["/welcome", 0, true],
    ["/path", 1, true],
    ["/options", 2, true],
    ["/review", 3, true],
    ["/install", 4, true],
    ["/done", 5, true],
    ["/done/extra", 5, true],
    ["/settings", 0, false],
    ["/about", 0, false],
    ["/", 0, false],
    ["", 0, false],
  ])("%j: step %i, wizard route %s", (path, index, wizard) => {
    expect(wizardStepIndex(path)).toBe(index);
    expect(isWizardRoute(path)).toBe(wizard);
  });
});

describe("isWindowsPlatform", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0", true],
    ["something WINDOWS something", true],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", false],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", false],
    ["", false],
    [null, false],
  ])("%j is %s", (userAgent, expected) => {
    expect(isWindowsPlatform(userAgent)).toBe(expected);
  });
});

describe("resolveTheme", () => {
  it.each([
    ["auto", true, "dark"],
    ["auto", false, "light"],
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["", true, "dark"],
    [null, false, "light"],
  ])("%j with a dark system %s gives %s", (setting, dark, expected) => {
    expect(resolveTheme(setting, dark)).toBe(expected);
  });
});
