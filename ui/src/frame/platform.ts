/** The page runs on Windows, judged by the web view's user-agent text. */
export function isWindowsPlatform(
  userAgent: string | null | undefined = typeof navigator === "undefined"
    ? undefined
    : navigator.userAgent,
): boolean {
  return (userAgent ?? "").toLowerCase().includes("windows");
}
