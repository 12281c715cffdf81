import {
  CircleCheck,
  ClipboardList,
  FolderOpen,
  House,
  LoaderCircle,
  SlidersHorizontal,
  type LucideIcon,
} from "lucide-react";
import type { TextKey } from "../i18n/translations";

export interface WizardStep {
  number: number;
  route: string;
  labelKey: TextKey;
  icon: LucideIcon;
}

export const wizardSteps: readonly WizardStep[] = [
  { number: 1, route: "/welcome", labelKey: "wizard_step_welcome", icon: House },
  { number: 2, route: "/path", labelKey: "wizard_step_path", icon: FolderOpen },
  { number: 3, route: "/options", labelKey: "wizard_step_options", icon: SlidersHorizontal },
  { number: 4, route: "/review", labelKey: "wizard_step_review", icon: ClipboardList },
  { number: 5, route: "/install", labelKey: "wizard_step_install", icon: LoaderCircle },
  { number: 6, route: "/done", labelKey: "wizard_step_done", icon: CircleCheck },
];

export const wizardRoutes: readonly string[] = wizardSteps.map((step) => step.route);

/** A path belongs to the wizard when one of the wizard routes is a prefix of it. */
export function isWizardRoute(path: string): boolean {
  return wizardRoutes.some((route) => path.startsWith(route));
}

/** The index of the first wizard step whose route is a prefix of the path, else 0. */
export function wizardStepIndex(path: string): number {
  const index = wizardRoutes.findIndex((route) => path.startsWith(route));
  return index < 0 ? 0 : index;
}
