// Back-end texts say "installer" and "wizard"; the page calls both "setup".

const NOT_WORD = "(?<![\\p{L}\\p{Nd}_])";
const NOT_WORD_AFTER = "(?![\\p{L}\\p{Nd}_])";

function wordPattern(word: string): RegExp {
  return new RegExp(`${NOT_WORD}${word}${NOT_WORD_AFTER}`, "giu");
}

const INSTALLER = wordPattern("installer");
const WIZARD = wordPattern("wizard");

function asSetup(found: string): string {
  const first = found[0];
  return first !== first.toLowerCase() ? "Setup" : "setup";
}

/** Rewords each whole word "installer", then "wizard" (any letter case), to "Setup"/"setup". */
export function toSetupWording(text: string): string {
  return text.replace(INSTALLER, asSetup).replace(WIZARD, asSetup);
}
