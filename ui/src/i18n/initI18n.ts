import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { detectSystemLanguage } from "./language";
import { translations } from "./translations";

let started = false;

/** Loads the text tables once, with English as fallback, in the system's language. */
export function initI18n(): typeof i18next {
  if (started) return i18next;
  started = true;
  const resources = Object.fromEntries(
    Object.entries(translations).map(([code, table]) => [code, { translation: table }]),
  );
  void i18next.use(initReactI18next).init({
    resources,
    lng: detectSystemLanguage(),
    fallbackLng: "en",
    initAsync: false,
    keySeparator: false,
    nsSeparator: false,
    returnNull: false,
    // Filled texts are rendered as text by React, never as markup.
    interpolation: { escapeValue: false },
  });
  return i18next;
}
