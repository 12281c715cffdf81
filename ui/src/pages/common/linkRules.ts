// Tests the wizard applies to the archive and version links the user edits.

import { LEGACY_ARCHIVE_FILE_NAME, LEGACY_FILE_HOST } from "../../config/site";

/** The link points at the legacy file-sharing host or names the legacy archive file. */
export function isLegacyArchiveLink(link: string): boolean {
  const value = link.trim().toLowerCase();
  return value.includes(LEGACY_FILE_HOST) || value.includes(LEGACY_ARCHIVE_FILE_NAME);
}

const LOOPBACK_HOSTS = new Set(["localhost", "127.0.0.1", "[::1]"]);

/**
 * An absolute https link (WHATWG URL parsing) whose host is not a loopback name; the text is
 * trimmed first, and an empty text gives `whenEmpty`.
 */
export function isTrustedHttpsUrl(link: string, whenEmpty = false): boolean {
  const value = link.trim();
  if (value === "") return whenEmpty;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return false;
  }
  if (url.protocol !== "https:") return false;
  return !LOOPBACK_HOSTS.has(url.hostname.toLowerCase());
}
