import { ArrowLeft, CircleQuestionMark, Settings, Sparkles } from "lucide-react";
import { useEffect, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router-dom";
import { joinClasses } from "../controls/joinClasses";
import { useAppTranslation } from "../i18n/useAppTranslation";
import { useInstallerStore } from "../store/appStore";
import { DEFAULT_WIZARD_ROUTE } from "../store/installerStore";
import { isWindowsPlatform } from "./platform";
import { TitleBar, type TitleBarAction, type TitleBarLink } from "./TitleBar";
import { isWizardRoute, wizardStepIndex, wizardSteps } from "./wizard";
import { WizardStepper } from "./WizardStepper";

const onWindows = isWindowsPlatform();

/** The frame around every page: title bar or header card, the wizard stepper, the page. */
export function AppLayout({ children }: { children: ReactNode }) {
  const { t } = useAppTranslation();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const lastWizardRoute = useInstallerStore((state) => state.lastWizardRoute);
  const setLastWizardRoute = useInstallerStore((state) => state.setLastWizardRoute);
  const inWizard = isWizardRoute(pathname);

  useEffect(() => {
    if (isWizardRoute(pathname)) setLastWizardRoute(pathname);
  }, [pathname, setLastWizardRoute]);

  const backToWizard = () => navigate(lastWizardRoute || DEFAULT_WIZARD_ROUTE);
  const links: TitleBarLink[] = [
    { key: "setup", label: t("nav_setup"), icon: Sparkles, active: inWizard, onClick: backToWizard },
    {
      key: "settings",
      label: t("nav_settings"),
      icon: Settings,
      active: pathname.startsWith("/settings"),
      onClick: () => navigate("/settings"),
    },
    {
      key: "about",
      label: t("nav_about"),
      icon: CircleQuestionMark,
      active: pathname.startsWith("/about"),
      onClick: () => navigate("/about"),
    },
  ];
  const returnAction: TitleBarAction | null = inWizard
    ? null
    : { label: t("nav_continue"), icon: ArrowLeft, onClick: backToWizard };

  return (
    <div className="min-h-screen bg-[#f8fafc] text-slate-900 dark:bg-[#020617] dark:text-slate-200">
      <div className="mx-auto flex w-full max-w-[960px] flex-col gap-4 px-4 py-6 sm:px-6 sm:py-8">
        {onWindows ? (
          <TitleBar title={t("welcome_title")} links={links} returnAction={returnAction} />
        ) : (
          <HeaderCard title={t("welcome_title")} links={links} returnAction={returnAction} />
        )}
        {inWizard ? <WizardStepper steps={wizardSteps} activeIndex={wizardStepIndex(pathname)} /> : null}
        <main className="min-w-0">{children}</main>
      </div>
    </div>
  );
}

/** The header outside Windows: the links as buttons, no window buttons, no active marking. */
function HeaderCard({
  title,
  links,
  returnAction,
}: {
  title: string;
  links: TitleBarLink[];
  returnAction: TitleBarAction | null;
}) {
  return (
    <header className="app-panel flex flex-wrap items-center gap-2 px-4 py-3">
      <div className="mr-auto flex min-w-0 items-center gap-2">
        <span aria-hidden className="size-2 shrink-0 rounded-full bg-teal-600" />
        <span className="truncate text-xs font-semibold uppercase tracking-[0.18em] text-slate-700 dark:text-slate-200">
          {title}
        </span>
      </div>
      <nav className="flex flex-wrap items-center gap-1.5">
        {links.map((link) => (
          <HeaderButton key={link.key} testId={`nav-${link.key}`} label={link.label} icon={link.icon} onClick={link.onClick} />
        ))}
        {returnAction ? (
          <HeaderButton
            testId="nav-continue"
            label={returnAction.label}
            icon={returnAction.icon}
            onClick={returnAction.onClick}
            accent
          />
        ) : null}
      </nav>
    </header>
  );
}

function HeaderButton({
  label,
  icon: Icon,
  onClick,
  accent = false,
  testId,
}: {
  label: string;
  icon: TitleBarLink["icon"];
  onClick: () => void;
  accent?: boolean;
  testId: string;
}) {
  return (
    <button
      type="button"
      data-testid={testId}
      onClick={onClick}
      className={joinClasses(
        "inline-flex items-center gap-1.5 rounded-lg px-2.5 py-1.5 text-xs font-semibold transition-colors",
        "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-teal-600",
        accent
          ? "text-teal-700 hover:bg-teal-50 dark:text-teal-300 dark:hover:bg-teal-900/30"
          : "text-slate-600 hover:bg-slate-100 hover:text-slate-900 dark:text-slate-300 dark:hover:bg-slate-800 dark:hover:text-slate-50",
      )}
    >
      <Icon aria-hidden className="size-3.5" />
      {label}
    </button>
  );
}
