/** A field's error line, under its help text. */
export function FieldError({ children, testId }: { children: string; testId?: string }) {
  return (
    <p data-testid={testId} role="alert" className="mt-1.5 text-xs font-medium text-error dark:text-rose-400">
      {children}
    </p>
  );
}
