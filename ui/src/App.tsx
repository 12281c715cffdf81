import { AnimatePresence, motion } from "motion/react";
import { useEffect, useLayoutEffect, useState, type ComponentType } from "react";
import { Navigate, Route, Routes, useLocation, useNavigate } from "react-router-dom";
import { installerApi } from "./bridge/installerApi";
import { useMotionTransition } from "./controls/motionPreference";
import { AppLayout } from "./frame/AppLayout";
import { ReinstallQuestion } from "./frame/ReinstallQuestion";
import { isPagePath, pagePaths, type PagePath } from "./frame/routes";
import { useDocumentTheme } from "./frame/theme";
import { useToast } from "./frame/ToastProvider";
import { createToastRules } from "./frame/toastRules";
import { useAppTranslation } from "./i18n/useAppTranslation";
import {
  AboutScreen,
  DoneScreen,
  InstallScreen,
  OptionsScreen,
  PathScreen,
  ReviewScreen,
  SettingsScreen,
  WelcomeScreen,
} from "./pages";
import { useInstallerStore } from "./store/appStore";
import { DEFAULT_WIZARD_ROUTE } from "./store/installerStore";

const PAGES: Record<PagePath, ComponentType> = {
  "/welcome": WelcomeScreen,
  "/path": PathScreen,
  "/options": OptionsScreen,
  "/review": ReviewScreen,
  "/install": InstallScreen,
  "/done": DoneScreen,
  "/settings": SettingsScreen,
  "/about": AboutScreen,
};

/** Puts the window's scroll position back to the top when a new page comes in. */
function StartAtTop() {
  useLayoutEffect(() => {
    window.scrollTo(0, 0);
  }, []);
  return null;
}

/**
 * Replaces a start path that names no page ("/", or the page file's own path "/index.html") by
 * the Welcome route before the first render, as the "*" route's redirect would after it. The first
 * frame then already holds the Welcome page, and its start-up calls go out with that frame
 * instead of one render later.
 */
export function replaceUnknownStartPath(): void {
  if (!isPagePath(window.location.pathname)) {
    window.history.replaceState(window.history.state, "", DEFAULT_WIZARD_ROUTE);
  }
}

export function App() {
  const location = useLocation();
  const navigate = useNavigate();
  const { t } = useAppTranslation();
  const { showToast } = useToast();

  const theme = useInstallerStore((state) => state.settings?.theme ?? "auto");
  const error = useInstallerStore((state) => state.error);
  const result = useInstallerStore((state) => state.result);
  const plan = useInstallerStore((state) => state.plan);
  const initialized = useInstallerStore((state) => state.initialized);
  const autoRunAction = useInstallerStore((state) => state.autoRunAction);
  const consumeAutoRunAction = useInstallerStore((state) => state.consumeAutoRunAction);
  const execute = useInstallerStore((state) => state.execute);

  useDocumentTheme(theme);
  const pageTransition = useMotionTransition({ duration: 0.2, ease: "easeOut" });

  useEffect(() => {
    const block = (event: Event) => event.preventDefault();
    document.addEventListener("contextmenu", block);
    return () => document.removeEventListener("contextmenu", block);
  }, []);

  // Layout effect: the call leaves as soon as the page is in the document, not after its first
  // paint.
  useLayoutEffect(() => {
    installerApi.warmLauncherCache();
  }, []);

  const [toastRules] = useState(createToastRules);
  useEffect(() => {
    const toast = toastRules.onError(error, t);
    if (toast) showToast(toast);
  }, [toastRules, error, t, showToast]);
  useEffect(() => {
    const toast = toastRules.onResult(result, t);
    if (toast) showToast(toast);
  }, [toastRules, result, t, showToast]);
  useEffect(() => {
    const toast = toastRules.onPlan(plan, t);
    if (toast) showToast(toast);
  }, [toastRules, plan, t, showToast]);

  useEffect(() => {
    if (!initialized || !autoRunAction) return;
    consumeAutoRunAction();
    void execute(autoRunAction, false);
    navigate("/install");
  }, [initialized, autoRunAction, consumeAutoRunAction, execute, navigate]);

  const known = isPagePath(location.pathname);

  return (
    <AppLayout>
      {known ? (
        <AnimatePresence mode="wait" initial={false}>
          <motion.div
            key={location.pathname}
            initial={{ opacity: 0, x: 10 }}
            animate={{ opacity: 1, x: 0 }}
            exit={{ opacity: 0, x: -10 }}
            transition={pageTransition}
          >
            <StartAtTop />
            <Routes location={location}>
              {pagePaths.map((path) => {
                const Page = PAGES[path];
                return <Route key={path} path={path} caseSensitive element={<Page />} />;
              })}
            </Routes>
          </motion.div>
        </AnimatePresence>
      ) : (
        <Navigate to={DEFAULT_WIZARD_ROUTE} replace />
      )}
      <ReinstallQuestion />
    </AppLayout>
  );
}
