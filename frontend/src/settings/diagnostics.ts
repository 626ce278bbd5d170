// The front end's copy of the diagnostics consent and its error reports.
// Reports leave only with consent; the error-reporting client itself is
// loaded on demand after consent.

import { invoke, isInApp } from '../platform/bridge';
import type { AppSettings } from '../platform/records';

export const CONSENT_READ_LIMIT_MS = 2000;

let diagnosticsConsent = false;
let consentGeneration = 0;

export function isDiagnosticsEnabled(): boolean {
  return diagnosticsConsent;
}

/** Starts the error-reporting client once consent is given (built with the consent flow). */
async function ensureErrorReporter(): Promise<void> {}

/** Sets the front end's consent; when enabled, resolves once the client has started (or failed to). */
export async function setDiagnosticsConsent(enabled: boolean): Promise<void> {
  if (enabled !== diagnosticsConsent) consentGeneration += 1;
  diagnosticsConsent = enabled;
  if (enabled) await ensureErrorReporter();
}

/**
 * Reads the stored consent before the first render: `load_settings` raced
 * against a 2-second limit; any failure means no consent. Never rejects.
 */
export async function restoreDiagnosticsConsent(): Promise<void> {
  if (!isInApp()) return;
  let timer: number | undefined;
  try {
    const limit = new Promise<never>((_, reject) => {
      timer = window.setTimeout(() => reject(new Error('Diagnostics settings read timed out')), CONSENT_READ_LIMIT_MS);
    });
    const settings = await Promise.race([invoke<AppSettings>('load_settings'), limit]);
    await setDiagnosticsConsent(settings?.send_diagnostics === true);
  } catch {
    await setDiagnosticsConsent(false);
  } finally {
    window.clearTimeout(timer);
  }
}

export interface ReportOptions {
  level?: 'error' | 'warning';
  reason?: string;
  itemCount?: number;
}

/** Sends one report of a handled failure when consent allows it; never rejects. */
export async function reportDiagnosticError(_operation: string, _error: unknown, _options: ReportOptions = {}): Promise<void> {
  if (!diagnosticsConsent) return;
  const generation = consentGeneration;
  try {
    await ensureErrorReporter();
  } catch {
    return;
  }
  if (!diagnosticsConsent || generation !== consentGeneration) return;
}

/** Hands an error caught by the error boundary to the client; never throws. */
export async function reportBoundaryError(error: unknown, componentStack: string | null | undefined): Promise<void> {
  try {
    await reportDiagnosticError('render', error, { reason: componentStack ? 'error_boundary' : undefined });
  } catch {
    // A report never raises a second error.
  }
}

export type CaptureLevel = 'error' | 'warning' | 'info';

/**
 * Captures a message through the error-reporting client, with the extra
 * record naming where it happened; dropped without consent. (The client's
 * set-up lands with the consent flow; until then nothing is sent.)
 */
export async function captureDiagnosticMessage(
  _message: string,
  _level: CaptureLevel,
  _extra: Record<string, unknown>,
): Promise<void> {
  if (!diagnosticsConsent) return;
}

/** Captures a failure value through the error-reporting client; dropped without consent. */
export async function captureDiagnosticException(
  _error: unknown,
  _extra: Record<string, unknown>,
  _level?: CaptureLevel,
): Promise<void> {
  if (!diagnosticsConsent) return;
}
