import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

/** Joins class names, skipping empty and false values; a later utility class wins a conflict. */
export function joinClasses(...classes: ClassValue[]): string {
  return twMerge(clsx(classes));
}
