import { beforeEach, describe, expect, test } from 'vitest';
import { beginCall, claimEvent, currentCallTag, endCall, resetCallLedger } from './callLedger';

describe('which call an event belongs to', () => {
  beforeEach(() => resetCallLedger());

  test('events go to the call in flight; a late event of an answered call goes nowhere', () => {
    const first = beginCall(1);
    expect(claimEvent(7)).toBe(1);
    expect(claimEvent(7)).toBe(1);
    endCall(first, [{ runId: 7 }]);
    const second = beginCall(1);
    expect(claimEvent(7)).toBeUndefined();
    expect(claimEvent(8)).toBe(1);
    endCall(second, [{ runId: 8 }]);
    expect(claimEvent(9)).toBeUndefined();
  });

  test('a cancelled run\u2019s call still in the core keeps its events from the next run', () => {
    const cancelled = beginCall(1);
    const next = beginCall(3);
    expect(currentCallTag()).toBe(1);
    expect(claimEvent(4)).toBe(1);
    // Its answer is empty (the core skipped the rest), but its events showed its number.
    endCall(cancelled, []);
    expect(claimEvent(4)).toBeUndefined();
    expect(currentCallTag()).toBe(3);
    expect(claimEvent(5)).toBe(3);
    endCall(next, []);
  });

  test('an event of the next call that arrives before the previous answer is not lost to the next call', () => {
    const cancelled = beginCall(1);
    const next = beginCall(3);
    // Taken for the older call, so not counted for the new run...
    expect(claimEvent(8)).toBe(1);
    endCall(cancelled, [{ runId: 7 }]);
    // ...but once the older call's answer shows its own number, 8 is the new call's.
    expect(claimEvent(8)).toBe(3);
    expect(claimEvent(7)).toBeUndefined();
    endCall(next, [{ runId: 8 }]);
  });

  test('an event older than the call in flight is dropped', () => {
    beginCall(2);
    expect(claimEvent(10)).toBe(2);
    expect(claimEvent(9)).toBeUndefined();
  });

  test('events without a run number, refusals (0) and events outside any call are dropped', () => {
    expect(claimEvent(3)).toBeUndefined();
    const call = beginCall(2);
    expect(claimEvent(undefined)).toBeUndefined();
    expect(claimEvent('3')).toBeUndefined();
    endCall(call, [{ runId: 0 }]);
    expect(currentCallTag()).toBeUndefined();
  });
});
