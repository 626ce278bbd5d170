// What every preset pill shares: its glow colours and its motion.

import type { CSSProperties } from 'react';
import { presetGlow } from './presetTexts';

/** The style variables that colour a pill's glow. */
export function glowStyle(id: string): CSSProperties {
  const [g1, g2, g3] = presetGlow(id);
  return { '--glow-1': g1, '--glow-2': g2, '--glow-3': g3 } as CSSProperties;
}

export const PILL_PRESS = { type: 'spring', stiffness: 300, damping: 30, mass: 0.8 } as const;
export const PILL_HOVER = { duration: 0.22, ease: [0.2, 0.8, 0.2, 1] } as const;
