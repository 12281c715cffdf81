import { useEffect, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { useInstallerStore } from "../store/appStore";
import { LANGUAGES, detectSystemLanguage, normalizeLanguage, type Language } from "./language";
import type { TextKey } from "./translations";

export type TextValues = Record<string, string | number>;
export type Translate = (key: TextKey, values?: TextValues) => string;

export interface LanguageOption {
  value: Language;
  label: string;
}

/** The page's language: the edited settings' language once loaded, else the system's. */
export function currentLanguage(settingsLanguage: string | null | undefined): Language {
  return settingsLanguage ? normalizeLanguage(settingsLanguage) : detectSystemLanguage();
}

export function useAppTranslation(): {
  language: Language;
  t: Translate;
  languageOptions: LanguageOption[];
} {
  const settingsLanguage = useInstallerStore((state) => state.settings?.language);
  const language = currentLanguage(settingsLanguage);
  const { i18n } = useTranslation();

  useEffect(() => {
    if (i18n.language !== language) void i18n.changeLanguage(language);
  }, [i18n, language]);

  // A translator fixed to the computed language, so a switch shows in the same render.
  const t = useMemo<Translate>(() => {
    const fixed = i18n.getFixedT(language);
    return (key, values) => String(fixed(key, values));
  }, [i18n, language]);

  const languageOptions = useMemo(
    () => LANGUAGES.map((code) => ({ value: code, label: t(`lang_${code}`) })),
    [t],
  );

  return { language, t, languageOptions };
}
