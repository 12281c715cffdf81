import { forwardRef, type InputHTMLAttributes, type ReactNode } from "react";
import { joinClasses } from "./joinClasses";

export const Input = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(
  function Input({ className, ...rest }, ref) {
    return (
      <input
        ref={ref}
        className={joinClasses(
          "h-11 w-full rounded-xl border border-slate-200 bg-white px-3.5 text-sm text-slate-900",
          "placeholder:text-slate-400 focus:border-teal-600 focus:outline-none focus:ring-2 focus:ring-teal-600/25",
          "dark:border-slate-700 dark:bg-slate-900 dark:text-slate-100 dark:placeholder:text-slate-500",
          "dark:focus:border-teal-500",
          className,
        )}
        {...rest}
      />
    );
  },
);

export function FieldLabel({
  children,
  className,
  htmlFor,
}: {
  children: ReactNode;
  className?: string;
  htmlFor?: string;
}) {
  return (
    <label
      htmlFor={htmlFor}
      className={joinClasses(
        "mb-1.5 block text-xs font-semibold uppercase tracking-wide text-slate-600 dark:text-slate-300",
        className,
      )}
    >
      {children}
    </label>
  );
}

export function FieldHelp({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <p className={joinClasses("mt-1.5 text-xs text-slate-500 dark:text-slate-400", className)}>
      {children}
    </p>
  );
}
