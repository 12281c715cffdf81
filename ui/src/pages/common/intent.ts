import type { SetupIntent } from "../../contract/backendText";
import type { TextKey } from "../../i18n/translations";

const INTENT_KEYS: Record<SetupIntent, TextKey> = {
  install: "intent_install",
  upgrade: "intent_upgrade",
  reinstall: "intent_reinstall",
};

/** "Install", "Upgrade" or "Reinstall" in the current language. */
export function intentLabel(intent: SetupIntent, t: (key: TextKey) => string): string {
  return t(INTENT_KEYS[intent]);
}
