import { matchRoutes } from "react-router-dom";

/** The paths that show a page, in matching order; every other path redirects to the Welcome page. */
export const pagePaths = [
  "/welcome",
  "/path",
  "/options",
  "/review",
  "/install",
  "/done",
  "/settings",
  "/about",
] as const;

export type PagePath = (typeof pagePaths)[number];

// Letter case counts: "/WELCOME" is an unknown path like any other.
const PAGE_ROUTES = pagePaths.map((path) => ({ path, caseSensitive: true }));

/** True when the location path shows one of the pages. */
export function isPagePath(pathname: string): boolean {
  return matchRoutes(PAGE_ROUTES, pathname) !== null;
}
