import { de } from "./languages/de";
import { en, type TextKey } from "./languages/en";
import { es } from "./languages/es";
import { it } from "./languages/it";
import { pt } from "./languages/pt";
import { ro } from "./languages/ro";
import type { Language } from "./language";

export type { TextKey };

/** Language code to (text key to text). English holds every key. */
export const translations: Record<Language, Partial<Record<TextKey, string>>> = {
  en,
  es,
  de,
  ro,
  it,
  pt,
};
