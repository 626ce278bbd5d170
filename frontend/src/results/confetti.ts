// The celebration of a finished batch: one burst of confetti drawn on a
// canvas of our own over the window. Drawn on the page's own thread: the
// library's worker would be started from a blob, which the page's content
// policy refuses.

import confetti from 'canvas-confetti';

let cannon: confetti.CreateTypes | null = null;

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

export function burstConfetti(): void {
  if (prefersReducedMotion()) return;
  // Made on first use: the library adds its full-window canvas to the page then.
  cannon ??= confetti.create(undefined, { useWorker: false, resize: true, disableForReducedMotion: true });
  void cannon({
    particleCount: 55,
    spread: 65,
    origin: { y: 0.55 },
    colors: ['#00a872', '#00e5a0', '#ffffff', '#e0fdf4'],
    ticks: 90,
    gravity: 1.1,
    scalar: 0.85,
  });
}
