import { describe, expect, it } from "vitest";
import { detectSystemLanguage, normalizeLanguage } from "../../src/i18n/language";

describe("normalizeLanguage", () => {
  it.each([
    ["de-AT", "de"],
    ["PT-br", "pt"],
    ["fr-FR", "en"],
    ["Deutsch", "de"],
    ["english", "en"],
    ["DE", "de"],
    ["es", "es"],
    ["ro-RO", "ro"],
    ["it_IT", "it"],
    ["", "en"],
    [null, "en"],
    [undefined, "en"],
    ["x-es", "en"],
  ])("%s gives %s", (tag, expected) => {
    expect(normalizeLanguage(tag)).toBe(expected);
  });
});

describe("detectSystemLanguage", () => {
  it.each([
    [{ languages: ["pt-BR", "de"], language: "it" }, "pt"],
    [{ languages: ["fr-FR"], language: "de" }, "en"],
    [{ languages: [], language: "ro-RO" }, "ro"],
    [{ language: "es-MX" }, "es"],
    [{ languages: [""], language: "it" }, "it"],
    [{}, "en"],
    [undefined, "en"],
  ])("%j gives %s", (source, expected) => {
    expect(detectSystemLanguage(source)).toBe(expected);
  });
});
