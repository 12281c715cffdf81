import { describe, expect, it } from "vitest";
import { isPagePath, pagePaths } from "../../src/frame/routes";

describe("page routes", () => {
  it("are the six wizard steps, then Settings and About", () => {
    expect(pagePaths).toEqual([
      "/welcome", "/path", "/options", "/review", "/install", "/done", "/settings", "/about",
    ]);
  });

  it.each<[string, boolean]>([
    ...pagePaths.map((path): [string, boolean] => [path, true]),
    ["/welcome/", true],
    // Only the exact letter case shows a page: any other is an unknown path.
    ["/WELCOME", false],
    ["/Welcome", false],
    ["/Settings", false],
    ["/aBOUT", false],
    ["/", false],
    ["/index.html", false],
    ["/install/extra", false],
    ["/nowhere", false],
    ["", false],
  ])("%j shows a page: %s", (path, known) => {
    expect(isPagePath(path)).toBe(known);
  });
});
