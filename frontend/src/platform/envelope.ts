// The answer of every call, whichever host carried it:
// {"ok":true,"value":<answer>} or {"ok":false,"error":<rejection>}.

export type Envelope = { ok: true; value: unknown } | { ok: false; error: unknown };

/** Reads an answer envelope; anything else is a transport failure. */
export function readEnvelope(raw: unknown): Envelope {
  const value = typeof raw === 'string' ? parseJson(raw) : raw;
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    throw new Error('The application sent an unreadable answer');
  }
  const record = value as Record<string, unknown>;
  if (record.ok === true && 'value' in record) return { ok: true, value: record.value };
  if (record.ok === false && 'error' in record) return { ok: false, error: record.error };
  throw new Error('The application sent an unreadable answer');
}

/** The settled value of a call: the answer, or the rejection thrown as-is. */
export function settle(envelope: Envelope): unknown {
  if (envelope.ok) return envelope.value;
  throw envelope.error;
}

/** The URL path of a command on the loopback host. */
export function commandPath(command: string): string {
  return `/ipc/${encodeURIComponent(command)}`;
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    throw new Error('The application sent an unreadable answer');
  }
}
