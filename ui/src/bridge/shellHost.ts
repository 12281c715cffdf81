// The one place that knows how the page talks to the program's shell. The shell injects a global
// object before any page script runs; everything else in the page goes through `ShellHost`, so a
// different shell (or a test) only has to provide this interface.

export type Unlisten = () => void;

/** Window operations the page may use on its own window. */
export interface ShellWindow {
  isMaximized(): Promise<boolean>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  startDragging(): Promise<void>;
  /** Calls the handler after every resize of the window; resolves once subscribed. */
  onResized(handler: () => void): Promise<Unlisten>;
}

export interface ShellHost {
  /** Calls a back-end command; rejects with the back end's error value. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a back-end event; resolves once the subscription is registered. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  /** The current window, or null when the page does not run inside the shell's window. */
  currentWindow(): ShellWindow | null;
  /** The application's configured version. */
  appVersion(): Promise<string>;
}

/** Name of the global object that the shell injects at document start. */
export const SHELL_GLOBAL_NAME = "__VELTRANE__";

/** What the shell hands to an event handler. */
interface EventEnvelope {
  event: string;
  id: number;
  payload: unknown;
}

/** The injected global as the shell provides it (every call answers with a promise). */
interface InjectedShell {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (envelope: EventEnvelope) => void): Promise<() => Promise<void>>;
  window?: {
    label: string;
    isMaximized(): Promise<boolean>;
    minimize(): Promise<unknown>;
    toggleMaximize(): Promise<unknown>;
    close(): Promise<unknown>;
    startDragging(): Promise<unknown>;
    onResized(handler: (envelope: EventEnvelope) => void): Promise<() => Promise<void>>;
  };
  app?: {
    getVersion(): Promise<string>;
  };
}

export const SHELL_MISSING_TEXT = "The setup program's back end is not available.";

function injected(): InjectedShell | null {
  const value = (globalThis as Record<string, unknown>)[SHELL_GLOBAL_NAME];
  if (value && typeof value === "object" && typeof (value as InjectedShell).invoke === "function") {
    return value as InjectedShell;
  }
  return null;
}

function requireShell(): InjectedShell {
  const shell = injected();
  if (!shell) throw new Error(SHELL_MISSING_TEXT);
  return shell;
}

/** Runs a shell call, turning a synchronous throw into a rejection. */
async function call<T>(body: () => T | Promise<T>): Promise<T> {
  return await body();
}

/** The shell's asynchronous unlisten as a plain function whose failure is of no interest. */
function quietUnlisten(stop: () => Promise<void>): Unlisten {
  return () => {
    stop().catch(() => undefined);
  };
}

/** The shell host backed by the injected global, looked up at each call. */
export const injectedShellHost: ShellHost = {
  invoke: (command, args) => call(() => requireShell().invoke(command, args ?? {})),
  listen: (event, handler) =>
    call(() => requireShell().listen(event, (envelope) => handler(envelope?.payload))).then(
      quietUnlisten,
    ),
  currentWindow() {
    const win = injected()?.window;
    if (!win) return null;
    return {
      isMaximized: () => call(() => win.isMaximized()).then(Boolean),
      minimize: () => call(() => win.minimize()).then(() => undefined),
      toggleMaximize: () => call(() => win.toggleMaximize()).then(() => undefined),
      close: () => call(() => win.close()).then(() => undefined),
      startDragging: () => call(() => win.startDragging()).then(() => undefined),
      onResized: (handler) => call(() => win.onResized(() => handler())).then(quietUnlisten),
    };
  },
  appVersion: () =>
    call(() => {
      const app = requireShell().app;
      if (!app) throw new Error(SHELL_MISSING_TEXT);
      return app.getVersion();
    }),
};

/**
 * The text of a failure: a rejected command carries the back end's error text (a JSON string);
 * any other failure gives its own message text.
 */
export function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  if (failure && typeof failure === "object" && "message" in failure) {
    const message = (failure as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  return String(failure);
}
