// When the interface tells the core it is ready: two painted frames after
// mounting, then the fonts (at most 800 ms), and never earlier than 2,400 ms
// after mounting, so the splash never flickers past.

export const READY_MINIMUM_MS = 2400;
export const FONT_WAIT_LIMIT_MS = 800;

export interface ReadinessClock {
  now(): number;
  frame(): Promise<void>;
  sleep(ms: number): Promise<void>;
  /** Resolves when the document's fonts are ready; absent when the page offers no font loading interface. */
  fontsReady?: () => Promise<unknown>;
}

/** Waits until the ready command may go out. `mountedAt` is the mount time on the same clock. */
export async function waitUntilReady(clock: ReadinessClock, mountedAt: number): Promise<void> {
  await clock.frame();
  await clock.frame();
  if (clock.fontsReady) {
    const fonts = clock.fontsReady().then(
      () => undefined,
      () => undefined,
    );
    await Promise.race([fonts, clock.sleep(FONT_WAIT_LIMIT_MS)]);
  }
  const rest = READY_MINIMUM_MS - (clock.now() - mountedAt);
  if (rest > 0) await clock.sleep(rest);
}

/** The page's own clock. */
export function pageClock(): ReadinessClock {
  return {
    now: () => performance.now(),
    frame: () => new Promise((resolve) => requestAnimationFrame(() => resolve())),
    sleep: (ms) => new Promise((resolve) => window.setTimeout(resolve, ms)),
    fontsReady: document.fonts ? () => document.fonts.ready : undefined,
  };
}
