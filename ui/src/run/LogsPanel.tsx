import { memo } from "react";
import { Button } from "../controls/Button";
import { FoldingCard } from "../controls/CollapsibleSection";
import { useAppTranslation } from "../i18n/useAppTranslation";
import { LogBox } from "./LogBox";
import { useCopyLines } from "./useCopyLines";

/** The foldable logs panel of the Install / Update page; it redraws only when its inputs change. */
export const LogsPanel = memo(function LogsPanel({
  open,
  lines,
  onToggle,
  onClear,
}: {
  open: boolean;
  lines: readonly string[];
  onToggle: () => void;
  onClear: () => void;
}) {
  const { t } = useAppTranslation();
  const { copied, copy } = useCopyLines(lines);
  const count = lines.length;

  return (
    <FoldingCard
      open={open}
      onToggle={onToggle}
      title={open ? t("logs_title_hide", { count }) : t("logs_title_show", { count })}
      seconds={0.2}
      bodyClassName="flex max-h-[320px] flex-col gap-2 px-4 pb-4"
      testId="logs-panel"
      toggleTestId="logs-toggle"
    >
      <LogBox testId="logs-box" lines={lines} emptyText={t("logs_empty")} className="min-h-0 flex-1 max-h-[260px]" />
      <div className="flex shrink-0 justify-end gap-2">
        <Button variant="ghost" data-testid="logs-copy" onClick={copy}>
          {copied ? t("common_copied") : t("common_copy_logs")}
        </Button>
        <Button variant="ghost" data-testid="logs-clear" onClick={onClear}>
          {t("common_clear_logs")}
        </Button>
      </div>
    </FoldingCard>
  );
});
