import { describe, expect, test } from 'vitest';
import { placeFloatingIn, type Placement, type Rect, type Side } from './placeFloating';

const window1000 = { width: 1000, height: 800 };
const box = (left: number, top: number, width: number, height: number): Rect => ({ left, top, width, height });

describe('placeFloatingIn', () => {
  test.each<[string, Side, Rect, [number, number], { width: number; height: number }, Rect[], Placement]>([
    ['preferred top fits', 'top', box(450, 400, 100, 30), [200, 50], window1000, [], { side: 'top', top: 342, left: 400 }],
    ['preferred bottom fits', 'bottom', box(450, 400, 100, 30), [200, 50], window1000, [], { side: 'bottom', top: 438, left: 400 }],
    ['preferred left fits', 'left', box(450, 400, 100, 30), [200, 50], window1000, [], { side: 'left', top: 390, left: 242 }],
    ['preferred right fits', 'right', box(450, 400, 100, 30), [200, 50], window1000, [], { side: 'right', top: 390, left: 558 }],
    // Anchor near the top edge: top would leave the window, bottom is next.
    ['top falls back to bottom', 'top', box(450, 20, 100, 30), [200, 50], window1000, [], { side: 'bottom', top: 58, left: 400 }],
    ['bottom falls back to top', 'bottom', box(450, 740, 100, 30), [200, 50], window1000, [], { side: 'top', top: 682, left: 400 }],
    // Near the left edge the left side is clamped onto the anchor and loses.
    ['left falls back to right', 'left', box(20, 400, 100, 30), [200, 50], window1000, [], { side: 'right', top: 390, left: 128 }],
    ['right falls back to left', 'right', box(880, 400, 100, 30), [200, 50], window1000, [], { side: 'left', top: 390, left: 672 }],
    // Centred positions are held 12 px inside the edges.
    ['centring is limited at the left edge', 'top', box(0, 400, 40, 30), [200, 50], window1000, [], { side: 'top', top: 342, left: 12 }],
    ['centring is limited at the right edge', 'bottom', box(960, 400, 40, 30), [200, 50], window1000, [], { side: 'bottom', top: 438, left: 788 }],
    // A window too small for the surface: the margin wins and nothing fits,
    // so the side with the best remaining score (no overlap) is taken.
    ['too small a window keeps the 12 px margin', 'top', box(40, 40, 20, 20), [200, 200], { width: 100, height: 100 }, [], { side: 'top', top: -168, left: 12 }],
    // Nothing fits: the left and right places are pushed onto the anchor, top stays clear of it.
    ['nothing fits: clear of the anchor beats the preferred side', 'left', box(0, 0, 100, 100), [100, 100], { width: 100, height: 100 }, [], { side: 'top', top: -108, left: 12 }],
    // Bottom, left and right all fit: the earlier side in the order wins the tie.
    ['ties go to the earlier side', 'right', box(450, 400, 100, 30), [200, 50], { width: 1000, height: 800 }, [box(558, 390, 200, 50)], { side: 'left', top: 390, left: 242 }],
    // An obstacle below the anchor pushes a bottom-preferred surface to the left side instead.
    ['obstacles are avoided', 'bottom', box(450, 100, 100, 30), [200, 50], window1000, [box(300, 130, 400, 100), box(300, 40, 400, 50)], { side: 'left', top: 90, left: 242 }],
    ['obstacles only cost their overlap', 'bottom', box(450, 100, 100, 30), [200, 50], window1000, [box(590, 140, 20, 20)], { side: 'top', top: 42, left: 400 }],
  ])('%s', (_name, preferred, anchor, [w, h], viewport, obstacles, expected) => {
    expect(placeFloatingIn(preferred, anchor, w, h, viewport, obstacles)).toEqual(expected);
  });
});
