import * as Select from "@radix-ui/react-select";
import { Check, ChevronDown } from "lucide-react";
import type { ReactNode, Ref } from "react";
import { useAppTranslation } from "../i18n/useAppTranslation";
import { joinClasses } from "./joinClasses";

export interface SelectOption {
  value: string;
  label: string;
  icon?: ReactNode;
}

export function SelectField({
  value,
  onChange,
  options,
  placeholder,
  className,
  id,
  "aria-label": ariaLabel,
  testId,
  triggerRef,
}: {
  value: string;
  onChange: (value: string) => void;
  options: SelectOption[];
  placeholder?: string;
  className?: string;
  id?: string;
  "aria-label"?: string;
  /** A stable name for tests on the field; each option gets it with "-" and its value. */
  testId?: string;
  /** The field's own button (the control that holds the focus while the list is closed). */
  triggerRef?: Ref<HTMLButtonElement>;
}) {
  const { t } = useAppTranslation();
  const chosen = options.find((option) => option.value === value);
  return (
    <Select.Root
      value={chosen ? value : ""}
      onValueChange={(next) => {
        if (next !== value) onChange(next);
      }}
    >
      <Select.Trigger
        ref={triggerRef}
        id={id}
        aria-label={ariaLabel}
        data-testid={testId}
        className={joinClasses(
          "flex h-11 w-full items-center justify-between gap-2 rounded-xl border border-slate-200 bg-white px-3.5",
          "text-left text-sm text-slate-900 focus:border-teal-600 focus:outline-none focus:ring-2 focus:ring-teal-600/25",
          "data-[placeholder]:text-slate-400 dark:border-slate-700 dark:bg-slate-900 dark:text-slate-100",
          className,
        )}
      >
        <span className="flex min-w-0 items-center gap-2 truncate">
          {chosen?.icon}
          <Select.Value placeholder={placeholder ?? t("common_select_option")}>
            {chosen?.label}
          </Select.Value>
        </span>
        <Select.Icon>
          <ChevronDown aria-hidden className="size-4 shrink-0 text-slate-500" />
        </Select.Icon>
      </Select.Trigger>
      <Select.Portal>
        <Select.Content
          position="popper"
          side="bottom"
          sideOffset={6}
          collisionPadding={12}
          className={joinClasses(
            "select-content z-[70] max-h-[min(18rem,var(--radix-select-content-available-height))]",
            "min-w-[var(--radix-select-trigger-width)] overflow-hidden rounded-xl border border-slate-200",
            "bg-white p-1 shadow-xl dark:border-slate-700 dark:bg-slate-900",
          )}
        >
          <Select.Viewport className="max-h-[18rem]">
            {options.map((option) => (
              <Select.Item
                key={option.value}
                value={option.value}
                data-testid={testId && `${testId}-${option.value}`}
                className={joinClasses(
                  "relative flex cursor-pointer select-none items-center gap-2 rounded-lg py-2 pl-3 pr-8 text-sm",
                  "text-slate-800 outline-none data-[highlighted]:bg-teal-50 data-[highlighted]:text-teal-900",
                  "dark:text-slate-100 dark:data-[highlighted]:bg-teal-900/40 dark:data-[highlighted]:text-teal-100",
                )}
              >
                {option.icon}
                <Select.ItemText>{option.label}</Select.ItemText>
                <Select.ItemIndicator className="absolute right-2.5 inline-flex items-center">
                  <Check aria-hidden className="size-4 text-teal-700 dark:text-teal-300" />
                </Select.ItemIndicator>
              </Select.Item>
            ))}
          </Select.Viewport>
        </Select.Content>
      </Select.Portal>
    </Select.Root>
  );
}
