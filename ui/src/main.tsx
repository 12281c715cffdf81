import { MotionConfig } from "motion/react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router-dom";
import { App, replaceUnknownStartPath } from "./App";
import { ToastProvider } from "./frame/ToastProvider";
import { initI18n } from "./i18n/initI18n";
import "./styles/fonts.css";
import "./styles/app.css";

initI18n();
replaceUnknownStartPath();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <MotionConfig reducedMotion="user">
      <ToastProvider>
        <BrowserRouter>
          <App />
        </BrowserRouter>
      </ToastProvider>
    </MotionConfig>,
  );
}
