import { useEffect, useState } from "react";

export type ResolvedTheme = "light" | "dark";

const DARK_QUERY = "(prefers-color-scheme: dark)";

/** "dark" and "light" stand; "auto" (and anything else) follows the system's preference. */
export function resolveTheme(setting: string | null | undefined, systemPrefersDark: boolean): ResolvedTheme {
  if (setting === "dark" || setting === "light") return setting;
  return systemPrefersDark ? "dark" : "light";
}

function systemPrefersDark(): boolean {
  return typeof window !== "undefined" && !!window.matchMedia?.(DARK_QUERY).matches;
}

/** Carries the resolved theme on the document root, and follows the system while on "auto". */
export function useDocumentTheme(setting: string): void {
  const [prefersDark, setPrefersDark] = useState(systemPrefersDark);

  useEffect(() => {
    if (setting === "dark" || setting === "light" || !window.matchMedia) return undefined;
    const query = window.matchMedia(DARK_QUERY);
    setPrefersDark(query.matches);
    const onChange = (event: MediaQueryListEvent) => setPrefersDark(event.matches);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, [setting]);

  const theme = resolveTheme(setting, prefersDark);
  useEffect(() => {
    const root = document.documentElement;
    root.classList.toggle("dark", theme === "dark");
    root.setAttribute("data-theme", theme);
  }, [theme]);
}
