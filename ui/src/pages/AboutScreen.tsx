import { ExternalLink, Globe, Info } from "lucide-react";
import { useEffect, useState } from "react";
import { getAppVersion } from "../bridge/shellWindow";
import { creditLinks } from "../config/site";
import { useAppTranslation } from "../i18n/useAppTranslation";
import type { TextKey } from "../i18n/translations";
import { PageHeading, PagePanel } from "./common/PagePanel";

/** Shown until the shell answers, and when it cannot. */
export const FALLBACK_VERSION = "0.1.0";

const CREDITS: { key: TextKey; href: string; testId: string }[] = [
  { key: "about_credit_community", href: creditLinks.community, testId: "about-credit-community" },
  { key: "about_credit_forge", href: creditLinks.forge, testId: "about-credit-forge" },
  { key: "about_credit_support", href: creditLinks.support, testId: "about-credit-support" },
];

export function AboutScreen() {
  const { t } = useAppTranslation();
  const [version, setVersion] = useState(FALLBACK_VERSION);

  useEffect(() => {
    let shown = true;
    getAppVersion().then(
      (reply) => {
        if (shown) setVersion(reply);
      },
      () => {
        if (shown) setVersion(FALLBACK_VERSION);
      },
    );
    return () => {
      shown = false;
    };
  }, []);

  const versionLine = `${t("welcome_title")} v${version}`;

  return (
    <div className="space-y-4">
      <PagePanel testId="page-about">
        <PageHeading icon={Info} title={t("about_title")} />
        <div className="mt-5 space-y-1 text-sm text-slate-700 dark:text-slate-200">
          <p data-testid="about-version-line" className="text-base font-semibold text-slate-900 dark:text-slate-50">
            {versionLine}
          </p>
          <p>{t("about_made_by")}</p>
          <p>{t("about_server_relation")}</p>
        </div>
        <dl className="app-subpanel mt-5 flex flex-wrap items-center justify-between gap-2 px-4 py-3 text-sm">
          <dt className="text-slate-500 dark:text-slate-400">{t("about_app_version")}</dt>
          <dd data-testid="about-app-version" className="font-medium text-slate-900 dark:text-slate-100">
            {versionLine}
          </dd>
        </dl>
      </PagePanel>
      <PagePanel testId="about-credits">
        <h2 className="text-lg font-semibold text-slate-900 dark:text-slate-50">{t("about_credits")}</h2>
        <ul className="mt-3 grid gap-2 sm:grid-cols-3">
          {CREDITS.map((credit) => (
            <li key={credit.key}>
              <a
                href={credit.href}
                target="_blank"
                rel="noopener noreferrer"
                referrerPolicy="no-referrer"
                data-testid={credit.testId}
                className="app-subpanel flex items-center gap-2 px-4 py-3 text-sm font-medium text-slate-800 transition-colors hover:text-teal-700 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-teal-600 dark:text-slate-100 dark:hover:text-teal-300"
              >
                <Globe aria-hidden className="size-4 shrink-0 text-teal-700 dark:text-teal-300" />
                <span className="min-w-0 flex-1 truncate">{t(credit.key)}</span>
                <ExternalLink aria-hidden className="size-4 shrink-0 text-slate-400" />
              </a>
            </li>
          ))}
        </ul>
      </PagePanel>
    </div>
  );
}
