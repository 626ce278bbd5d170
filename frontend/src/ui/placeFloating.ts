// Where a tooltip or help popover goes: the side of its anchor where it fits
// best, 8 px from the anchor and 12 px inside the window's edges.

export type Side = 'top' | 'bottom' | 'left' | 'right';

export interface Rect {
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface Placement {
  side: Side;
  top: number;
  left: number;
}

export const FLOATING_GAP = 8;
export const FLOATING_MARGIN = 12;

const ORDER: Record<Side, readonly Side[]> = {
  top: ['top', 'bottom', 'left', 'right'],
  bottom: ['bottom', 'top', 'left', 'right'],
  left: ['left', 'right', 'top', 'bottom'],
  right: ['right', 'left', 'top', 'bottom'],
};

// The upper limit first and the lower one last, so that in a window too small
// for the surface the margin wins.
function limit(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(value, high));
}

function candidate(side: Side, a: Rect, w: number, h: number, vw: number, vh: number): Placement {
  const centredLeft = limit(a.left + a.width / 2 - w / 2, FLOATING_MARGIN, vw - w - FLOATING_MARGIN);
  const centredTop = limit(a.top + a.height / 2 - h / 2, FLOATING_MARGIN, vh - h - FLOATING_MARGIN);
  switch (side) {
    case 'top':
      return { side, top: a.top - h - FLOATING_GAP, left: centredLeft };
    case 'bottom':
      return { side, top: a.top + a.height + FLOATING_GAP, left: centredLeft };
    case 'left':
      return { side, top: centredTop, left: Math.max(FLOATING_MARGIN, a.left - w - FLOATING_GAP) };
    case 'right':
      // No lower limit here: the right side may start left of the margin.
      return { side, top: centredTop, left: Math.min(a.left + a.width + FLOATING_GAP, vw - w - FLOATING_MARGIN) };
  }
}

function overlapArea(a: Rect, b: Rect): number {
  const x = Math.min(a.left + a.width, b.left + b.width) - Math.max(a.left, b.left);
  const y = Math.min(a.top + a.height, b.top + b.height) - Math.max(a.top, b.top);
  return x > 0 && y > 0 ? x * y : 0;
}

/**
 * The best placement of a w x h surface next to `anchor` in a vw x vh
 * window, avoiding the `obstacles` where it can. Pure: the caller measures.
 */
export function placeFloatingIn(
  preferred: Side,
  anchor: Rect,
  w: number,
  h: number,
  viewport: { width: number; height: number },
  obstacles: readonly Rect[] = [],
): Placement {
  let best: Placement | null = null;
  let bestScore = -Infinity;
  for (const side of ORDER[preferred]) {
    const place = candidate(side, anchor, w, h, viewport.width, viewport.height);
    const box = { top: place.top, left: place.left, width: w, height: h };
    let score = 0;
    if (
      box.left >= FLOATING_MARGIN &&
      box.top >= FLOATING_MARGIN &&
      box.left + w <= viewport.width - FLOATING_MARGIN &&
      box.top + h <= viewport.height - FLOATING_MARGIN
    ) {
      score += 10_000;
    }
    if (overlapArea(box, anchor) > 0) score -= 5_000;
    for (const obstacle of obstacles) score -= overlapArea(box, obstacle);
    // Strictly greater: on a tie the earlier side stays.
    if (score > bestScore) {
      best = place;
      bestScore = score;
    }
  }
  return best as Placement;
}

/**
 * placeFloatingIn for the current window, with the obstacles being the
 * visible elements matching `avoid` other than the anchor and what it holds.
 * An invalid selector means no obstacles.
 */
export function placeFloating(
  preferred: Side,
  anchor: Rect,
  w: number,
  h: number,
  avoid?: string,
  anchorElement?: Element | null,
): Placement {
  const obstacles: Rect[] = [];
  if (avoid) {
    let found: Element[] = [];
    try {
      found = [...document.querySelectorAll(avoid)];
    } catch {
      found = [];
    }
    for (const element of found) {
      if (anchorElement && (element === anchorElement || anchorElement.contains(element))) continue;
      const r = element.getBoundingClientRect();
      if (r.width > 0 && r.height > 0) obstacles.push({ top: r.top, left: r.left, width: r.width, height: r.height });
    }
  }
  return placeFloatingIn(preferred, anchor, w, h, { width: window.innerWidth, height: window.innerHeight }, obstacles);
}
