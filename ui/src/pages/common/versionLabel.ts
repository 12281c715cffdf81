// Version texts from the back end are shown only when they look like a version.

const VERSION_LABEL = /^[A-Za-z0-9][A-Za-z0-9._+-]{0,63}$/;

/**
 * The trimmed text when it is 1 to 64 ASCII letters, digits, ".", "_", "+" or "-", starts with
 * a letter or digit and holds a digit; else the empty text.
 */
export function sanitizeVersionLabel(version: string | null | undefined): string {
  const value = (version ?? "").trim();
  return VERSION_LABEL.test(value) && /[0-9]/.test(value) ? value : "";
}
