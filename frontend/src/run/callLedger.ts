// Which compression call an "image_done" event belongs to.
//
// The core runs one `handle_images` call at a time, in the order they were
// sent, and gives each call one run number (`runId`, increasing). An event
// therefore belongs to the oldest call still waiting for its answer, unless
// its run number shows it to be a late event of a call already answered, or
// an early one of the call after. Every call is entered here with the tag of
// the run that sent it (a compression run's generation, or null for work
// whose events nobody collects), so a run takes only the events of its own
// calls: a photo of a cancelled run never lands in the run that follows it.

interface PendingCall {
  tag: number | null;
  /** The call's run number, once an event or its answer has shown it. */
  runId: number | null;
}

const pending: PendingCall[] = [];
/** Run numbers up to this one belong to calls already answered. */
let answeredRunIds = 0;

export interface CallHandle {
  readonly call: PendingCall;
}

/** Enters a call about to be sent. */
export function beginCall(tag: number | null): CallHandle {
  const call: PendingCall = { tag, runId: null };
  pending.push(call);
  return { call };
}

/** The call's answer (or rejection) arrived; its run number is spent. */
export function endCall(handle: CallHandle, answered: readonly { runId?: unknown }[] = []): void {
  const { call } = handle;
  const index = pending.indexOf(call);
  if (index >= 0) pending.splice(index, 1);
  const ids = answered.map((r) => r.runId).filter((id): id is number => typeof id === 'number' && id > 0);
  if (ids.length === 0) {
    if (call.runId !== null) answeredRunIds = Math.max(answeredRunIds, call.runId);
    return;
  }
  const own = Math.max(...ids);
  answeredRunIds = Math.max(answeredRunIds, own);
  // An event taken for this call came from the next one, which got to the
  // core before this answer got here: that number is the next call's.
  if (call.runId !== null && call.runId > own) {
    const next = pending[index];
    if (next && next.runId === null) next.runId = call.runId;
  }
}

/**
 * The tag of the call an event with this run number belongs to, or undefined
 * when it belongs to no call still waiting.
 */
export function claimEvent(runId: unknown): number | null | undefined {
  if (typeof runId !== 'number' || runId <= answeredRunIds) return undefined;
  for (const call of pending) {
    if (call.runId === null) {
      call.runId = runId;
      return call.tag;
    }
    if (call.runId === runId) return call.tag;
    if (runId < call.runId) return undefined;
  }
  return undefined;
}

/** The tag of the call the core works on now (the oldest waiting), or undefined when none waits. */
export function currentCallTag(): number | null | undefined {
  return pending[0]?.tag;
}

/** Forgets every call (tests). */
export function resetCallLedger(): void {
  pending.length = 0;
  answeredRunIds = 0;
}
