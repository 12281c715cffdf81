// Stand-in for a page that is not built yet: the frame's routes, stepper and titles work
// around it, and it starts the store like the real page will.

import { useInstallerInit } from "../frame/useInstallerInit";
import { useAppTranslation } from "../i18n/useAppTranslation";
import type { TextKey } from "../i18n/translations";

export function PagePlaceholder({ titleKey, initStore = true }: { titleKey: TextKey; initStore?: boolean }) {
  return initStore ? <InitialisingPlaceholder titleKey={titleKey} /> : <Panel titleKey={titleKey} />;
}

function InitialisingPlaceholder({ titleKey }: { titleKey: TextKey }) {
  const initialized = useInstallerInit();
  return <Panel titleKey={titleKey} loading={!initialized} />;
}

function Panel({ titleKey, loading = false }: { titleKey: TextKey; loading?: boolean }) {
  const { t } = useAppTranslation();
  return (
    <section className="app-panel p-6 sm:p-8">
      <h1 className="text-2xl font-semibold text-slate-900 dark:text-slate-50">{t(titleKey)}</h1>
      {loading ? <p className="mt-2 text-sm text-slate-500 dark:text-slate-400">{t("common_loading")}</p> : null}
    </section>
  );
}
