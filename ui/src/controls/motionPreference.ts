import { useReducedMotion, type Transition } from "motion/react";

/** The given transition, or an instant one when the system asks for reduced motion. */
export function useMotionTransition(transition: Transition): Transition {
  return useReducedMotion() ? { duration: 0 } : transition;
}
