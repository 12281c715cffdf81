import { describe, expect, it } from "vitest";
import { initI18n } from "../../src/i18n/initI18n";
import { ENGLISH_ONLY_KEYS, en } from "../../src/i18n/languages/en";
import { LANGUAGES } from "../../src/i18n/language";
import { translations } from "../../src/i18n/translations";

const englishKeys = Object.keys(en);
const translatedKeys = englishKeys.filter(
  (key) => !(ENGLISH_ONLY_KEYS as readonly string[]).includes(key),
);
const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

describe("text tables", () => {
  it("English holds all 218 keys, seven of them English-only", () => {
    expect(englishKeys).toHaveLength(218);
    expect(new Set(englishKeys).size).toBe(218);
    expect(translatedKeys).toHaveLength(211);
  });

  it.each(LANGUAGES.filter((code) => code !== "en"))("%s holds exactly the 211 translated keys", (code) => {
    expect(Object.keys(translations[code]).sort()).toEqual([...translatedKeys].sort());
  });

  it.each(LANGUAGES)("%s is plain ASCII, non-empty and keeps every placeholder", (code) => {
    for (const [key, text] of Object.entries(translations[code])) {
      expect(text, key).toMatch(/^[\x20-\x7e]+$/);
      expect(placeholders(text!), key).toEqual(placeholders(en[key as keyof typeof en]));
    }
  });

  it.each(LANGUAGES.filter((code) => code !== "en"))("%s is translated, not copied", (code) => {
    const table = translations[code];
    const same = translatedKeys.filter((key) => table[key as keyof typeof table] === en[key as keyof typeof en]);
    // Product names, "Forge", "Beta" and the like read the same in every language.
    expect(same.length).toBeLessThan(20);
  });

  it("names the languages in each language", () => {
    const names = Object.fromEntries(
      LANGUAGES.map((code) => [code, LANGUAGES.map((other) => translations[code][`lang_${other}`])]),
    );
    expect(names).toEqual({
      en: ["English", "Espanol", "Deutsch", "Romana", "Italiano", "Portugues"],
      es: ["Ingles", "Espanol", "Aleman", "Rumano", "Italiano", "Portugues"],
      de: ["Englisch", "Spanisch", "Deutsch", "Rumaenisch", "Italienisch", "Portugiesisch"],
      ro: ["Engleza", "Spaniola", "Germana", "Romana", "Italiana", "Portugheza"],
      it: ["Inglese", "Spagnolo", "Tedesco", "Rumeno", "Italiano", "Portoghese"],
      pt: ["Ingles", "Espanhol", "Alemao", "Romeno", "Italiano", "Portugues"],
    });
  });
});

describe("lookup", () => {
  const i18n = initI18n();

  it("falls back to English for English-only keys and fills placeholders", () => {
    const de = i18n.getFixedT("de");
    expect(de("install_eta", { value: "1m 30s" })).toBe("ETA 1m 30s");
    expect(de("common_back")).toBe("Zurueck");
    expect(de("logs_title_show", { count: 3 })).toBe("Protokolle anzeigen (3)");
  });

  it("shows filled values as they are, without escaping", () => {
    const t = i18n.getFixedT("en");
    expect(t("review_override_modpack_url", { value: "https://a.example/x?a=1&b=<2>" })).toBe(
      "Modpack URL override: https://a.example/x?a=1&b=<2>",
    );
  });
});
