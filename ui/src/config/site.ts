// Addresses the page is built with. The two hosts are the same build settings as the program's
// (CONTENT_SERVER_HOST, LEGACY_FILE_HOST): pass them in the environment of the page build. The
// defaults are the development build's reserved ".example" hosts.

const env = import.meta.env as Record<string, string | undefined>;

function setting(name: string, fallback: string): string {
  const value = env[name]?.trim();
  return value ? value : fallback;
}

/** Host of the maker's content server, which publishes the release version file and archive. */
export const CONTENT_SERVER_HOST = setting("CONTENT_SERVER_HOST", "content.veltrane.example");

/** Host (lower case) of the file-sharing service that older releases kept the archive on. */
export const LEGACY_FILE_HOST = setting("LEGACY_FILE_HOST", "files.legacy-share.example").toLowerCase();

/** The archive name of older releases (its misspelling is what the old links carry). */
export const LEGACY_ARCHIVE_FILE_NAME = "veltarnefiles.zip";

export const defaultArchiveUrl = `https://${CONTENT_SERVER_HOST}/storage/veltrane/archives/release/VeltraneFiles.zip`;
export const defaultVersionUrl = `https://${CONTENT_SERVER_HOST}/storage/veltrane/archives/release/version.txt`;

/** The About page's credit links: the pack's community site, Forge's downloads, the chat service. */
export const creditLinks = {
  community: setting("COMMUNITY_SITE_URL", "https://veltrane.example/"),
  forge: "https://files.minecraftforge.net/",
  support: "https://discord.com/",
} as const;
