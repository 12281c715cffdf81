import { useLocation, useNavigate } from "react-router-dom";
import { ModalDialog } from "../controls/ModalDialog";
import { useAppTranslation } from "../i18n/useAppTranslation";
import { useInstallerStore } from "../store/appStore";

/**
 * Asks the reinstall question when an install stopped because the pack is already up to date
 * and the run was not forced (the automatic start, or a plan that changed since the Review page
 * asked). Reinstall runs again forced; Back leaves the idle Install / Update page for Review.
 */
export function ReinstallQuestion() {
  const { t } = useAppTranslation();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const open = useInstallerStore((state) => state.confirmReinstall);
  const dismiss = useInstallerStore((state) => state.dismissReinstallQuestion);
  const execute = useInstallerStore((state) => state.execute);

  return (
    <ModalDialog
      open={open}
      title={t("review_up_to_date_title")}
      description={t("review_up_to_date_desc")}
      confirmLabel={t("common_reinstall")}
      cancelLabel={t("common_back")}
      onConfirm={() => {
        dismiss();
        void execute("install", true);
        navigate("/install");
      }}
      onCancel={() => {
        dismiss();
        if (pathname.startsWith("/install")) navigate("/review");
      }}
    />
  );
}
