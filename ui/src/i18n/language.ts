// Language codes of the page and the rule that maps any language tag to one of them.

export const LANGUAGES = ["en", "es", "de", "ro", "it", "pt"] as const;
export type Language = (typeof LANGUAGES)[number];

const PREFIXED: readonly Language[] = ["es", "de", "ro", "it", "pt"];

/** "es", "de", "ro", "it" or "pt" when the lower-cased tag starts with it, else "en". */
export function normalizeLanguage(tag: string | null | undefined): Language {
  const value = (tag ?? "").toLowerCase();
  return PREFIXED.find((code) => value.startsWith(code)) ?? "en";
}

export interface LanguageSource {
  readonly languages?: readonly string[];
  readonly language?: string;
}

/** The web view's first preferred language, else its language, normalised; "en" without either. */
export function detectSystemLanguage(
  source: LanguageSource | undefined = typeof navigator === "undefined" ? undefined : navigator,
): Language {
  const preferred = source?.languages?.[0];
  if (preferred) return normalizeLanguage(preferred);
  if (source?.language) return normalizeLanguage(source.language);
  return "en";
}
