// Fades for the modal layers through the animation library. Under a
// reduced-motion preference they settle at once, like every CSS animation.

import { useReducedMotion } from 'motion/react';

export interface FadeProps {
  initial: { opacity: number };
  animate: { opacity: number };
  exit: { opacity: number };
  transition: { duration: number; ease: 'easeOut' };
}

/** Props for an m.* element that fades in and out over `seconds`. */
export function useFade(seconds: number): FadeProps {
  const reduced = useReducedMotion();
  return {
    initial: { opacity: 0 },
    animate: { opacity: 1 },
    exit: { opacity: 0 },
    transition: { duration: reduced ? 0 : seconds, ease: 'easeOut' },
  };
}
