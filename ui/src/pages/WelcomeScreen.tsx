import { ArrowRight, Check, ShieldCheck } from "lucide-react";
import { useNavigate } from "react-router-dom";
import { PrimaryButton } from "../controls/Button";
import { useInstallerInit } from "../frame/useInstallerInit";
import { useAppTranslation } from "../i18n/useAppTranslation";
import type { TextKey } from "../i18n/translations";
import { PageHeading, PagePanel, TextLink } from "./common/PagePanel";

const BULLETS: TextKey[] = ["welcome_bullet_1", "welcome_bullet_2", "welcome_bullet_3"];

export function WelcomeScreen() {
  const { t } = useAppTranslation();
  const navigate = useNavigate();
  const initialized = useInstallerInit();

  return (
    <PagePanel testId="page-welcome">
      {!initialized ? (
        <p role="status" className="mb-4 text-sm text-slate-500 dark:text-slate-400">
          {t("common_loading")}
        </p>
      ) : null}
      <PageHeading icon={ShieldCheck} title={t("welcome_title")} description={t("welcome_desc")} />
      <ul className="mt-6 space-y-2.5">
        {BULLETS.map((key) => (
          <li key={key} className="flex items-start gap-2.5 text-sm text-slate-700 dark:text-slate-200">
            <span className="mt-0.5 inline-flex size-5 shrink-0 items-center justify-center rounded-full bg-emerald-100 text-emerald-700 dark:bg-emerald-900/50 dark:text-emerald-300">
              <Check aria-hidden className="size-3.5" />
            </span>
            {t(key)}
          </li>
        ))}
      </ul>
      <div className="mt-8 flex flex-wrap items-center gap-x-5 gap-y-3">
        <PrimaryButton data-testid="welcome-start" onClick={() => navigate("/path")}>
          {t("welcome_start")}
          <ArrowRight aria-hidden className="size-4" />
        </PrimaryButton>
        <nav className="flex items-center gap-4 text-sm">
          <TextLink testId="welcome-settings" onClick={() => navigate("/settings")}>
            {t("nav_settings")}
          </TextLink>
          <TextLink testId="welcome-about" onClick={() => navigate("/about")}>
            {t("nav_about")}
          </TextLink>
        </nav>
      </div>
    </PagePanel>
  );
}
