import { describe, expect, test } from 'vitest';
import { waitUntilReady, type ReadinessClock } from './readiness';

// A virtual clock: every wait is a timer on it, run in time order.
function virtualClock(frameMs: number, fontsMs: number | 'never' | 'fail' | 'absent') {
  let now = 0;
  const timers: { at: number; run: () => void }[] = [];
  const after = (ms: number) => new Promise<void>((resolve) => timers.push({ at: now + ms, run: resolve }));
  const clock: ReadinessClock = {
    now: () => now,
    frame: () => after(frameMs),
    sleep: (ms) => after(ms),
    fontsReady:
      fontsMs === 'absent'
        ? undefined
        : () =>
            fontsMs === 'never'
              ? new Promise(() => undefined)
              : fontsMs === 'fail'
                ? Promise.reject(new Error('fonts failed'))
                : after(fontsMs),
  };
  const run = async (work: Promise<void>) => {
    let done = false;
    void work.then(() => (done = true));
    for (let i = 0; i < 1000 && !done; i++) {
      await new Promise((r) => setTimeout(r, 0));
      if (done) break;
      timers.sort((a, b) => a.at - b.at);
      const next = timers.shift();
      if (!next) continue;
      now = Math.max(now, next.at);
      next.run();
    }
    await work;
    return now;
  };
  return { clock, run };
}

describe('waitUntilReady', () => {
  test.each<[string, number, number | 'never' | 'fail' | 'absent', number]>([
    ['fonts at once: the 2,400 ms floor', 16, 0, 2400],
    ['fonts never load: the floor still governs', 16, 'never', 2400],
    ['fonts fail: counted as done', 16, 'fail', 2400],
    ['no font interface', 16, 'absent', 2400],
    ['slow fonts are waited for at most 800 ms', 1000, 'never', 2800],
    ['fonts ready within the limit after slow frames', 1000, 300, 2400],
    ['fonts just before the limit after very slow frames', 1500, 700, 3700],
    ['slow frames alone', 1300, 0, 2600],
  ])('%s', async (_name, frameMs, fontsMs, expected) => {
    const { clock, run } = virtualClock(frameMs, fontsMs);
    expect(await run(waitUntilReady(clock, 0))).toBe(expected);
  });
});
