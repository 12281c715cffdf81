import { describe, expect, it } from "vitest";
import { LEGACY_FILE_HOST } from "../../../src/config/site";
import { isLegacyArchiveLink, isTrustedHttpsUrl } from "../../../src/pages/common/linkRules";

describe("isTrustedHttpsUrl", () => {
  it.each([
    ["https://beta.example/pack.zip", true],
    ["  HTTPS://Beta.Example/v.txt  ", true],
    ["https://beta.example:8443/a?b=c#d", true],
    ["https://127.0.0.2/pack.zip", true],
    ["http://beta.example/pack.zip", false],
    ["ftp://beta.example/pack.zip", false],
    ["beta.example/pack.zip", false],
    ["https://", false],
    ["not a link", false],
    ["https://localhost/pack.zip", false],
    ["https://LOCALHOST:443/pack.zip", false],
    ["https://127.0.0.1/pack.zip", false],
    // The URL parser writes these forms of the loopback address as 127.0.0.1.
    ["https://127.1/pack.zip", false],
    ["https://0x7f.0.0.1/pack.zip", false],
    ["https://[::1]/pack.zip", false],
    ["https://[0:0:0:0:0:0:0:1]:8443/pack.zip", false],
  ])("%j is %s", (link, trusted) => {
    expect(isTrustedHttpsUrl(link)).toBe(trusted);
  });

  it("gives the stated answer for an empty or blank text", () => {
    expect(isTrustedHttpsUrl("")).toBe(false);
    expect(isTrustedHttpsUrl("   ", true)).toBe(true);
    expect(isTrustedHttpsUrl(" \t", false)).toBe(false);
  });
});

describe("isLegacyArchiveLink", () => {
  it.each([
    [`https://${LEGACY_FILE_HOST}/d/abc/pack.zip`, true],
    [`  HTTPS://${LEGACY_FILE_HOST.toUpperCase()}/x  `, true],
    ["https://content.veltrane.example/old/VeltarneFiles.zip", true],
    ["https://content.veltrane.example/storage/veltrane/archives/release/VeltraneFiles.zip", false],
    ["", false],
  ])("%j is %s", (link, legacy) => {
    expect(isLegacyArchiveLink(link)).toBe(legacy);
  });
});
