// The front end's copy of the diagnostics consent and its error reports.
// Reports leave only with consent; the error-reporting client itself is
// loaded on demand after consent, and everything it sends passes the
// scrubbers below first.

import { appVersion, invoke, isInApp } from '../platform/bridge';
import type { AppSettings } from '../platform/records';
import type { Reporter, ReportLevel } from './reporterClient';

export const CONSENT_READ_LIMIT_MS = 2000;

/**
 * Where the client sends its reports: the error-tracking project's endpoint,
 * a build setting (PRV_ERROR_REPORT_DSN when the page is built). Empty by
 * default, and with no endpoint the client is never even loaded.
 */
export const errorReportEndpoint: string = __PRV_ERROR_REPORT_ENDPOINT__;

let diagnosticsConsent = false;
let consentGeneration = 0;

let reporter: Reporter | null = null;
let pendingStart: Promise<void> | null = null;

export function isDiagnosticsEnabled(): boolean {
  return diagnosticsConsent;
}

// ---------------------------------------------------------------------------
// The text scrubbers.

const REDACTED_PATH = '<redacted-path>';
const REDACTED_URL = '<redacted-url>';

/** Origin and path of a web address: no query, fragment or credentials. */
function originAndPath(url: string): string {
  try {
    const parsed = new URL(url);
    return parsed.origin + parsed.pathname;
  } catch {
    return REDACTED_URL;
  }
}

const WEB_ADDRESS = /https?:\/\/[^\s"'<>]*/gi;

// Characters a path segment may hold in the drive and network rules.
const DRIVE_PATH = /\b[A-Za-z]:[\\/](?:[^\\/\s"'<>|:]+[\\/])*[^\\/\s"'<>|:]*/g;
const NETWORK_PATH = /\\\\[^\\\s"'<>|]+\\[^\s"'<>|]*/g;
// Besides the usual home and temporary roots, the roots where a Linux
// system keeps user data or mounts (/root, /srv, /opt, /run/user).
const UNIX_PATH = /(?<!:)\/(?:Users|home|tmp|var|private|mnt|media|root|srv|opt|run\/user)\/[^\s"'<>]*/g;

/** The user-name rules: whatever survived the path rules still loses its user name. */
const USER_FOLDER_RULES: readonly [RegExp, string][] = [
  [/([A-Za-z]:\\Users\\)[^\\/\s"'<>]+(?=\\)/gi, '$1<user>'],
  [/([A-Za-z]:\/Users\/)[^\\/\s"'<>]+(?=\/)/gi, '$1<user>'],
  [/([A-Za-z]%3A(?:%5C|%2F)Users(?:%5C|%2F))[^\r\n]+?(?=%5C|%2F)/gi, '$1<user>'],
  [/(^|[\s"])(\/Users\/)[^/]+/g, '$1$2<user>'],
  [/(^|[\s"])(\/home\/)[^/]+/g, '$1$2<user>'],
];

/**
 * The prefixes payment and account services put before their secret and
 * public keys; the core's scrubber uses the same four.
 */
export const KEY_PREFIXES = ['sk_', 'pk_', 'rk_', 'key_'] as const;

const EMAIL = /[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/g;
const KEY_TOKEN = new RegExp(`\\b(?:${KEY_PREFIXES.join('|')})[A-Za-z0-9_-]{20,}\\b`, 'gi');

/** Replaces file paths and the user names inside them. */
export function scrubUserPaths(text: string): string {
  let out = text.replace(DRIVE_PATH, REDACTED_PATH).replace(NETWORK_PATH, REDACTED_PATH).replace(UNIX_PATH, REDACTED_PATH);
  for (const [rule, replacement] of USER_FOLDER_RULES) out = out.replace(rule, replacement);
  return out;
}

/** Replaces e-mail addresses and key-like tokens. */
export function scrubSensitiveData(text: string): string {
  return text.replace(EMAIL, '<redacted-email>').replace(KEY_TOKEN, '<redacted-key>');
}

/** Web addresses cut to origin and path, then paths, user names, e-mail addresses and keys. */
export function scrubAll(text: string): string {
  return scrubSensitiveData(scrubUserPaths(text.replace(WEB_ADDRESS, originAndPath)));
}

const SENSITIVE_FIELD = /^(?:email|password|authorization|ciphertext|access_?token|refresh_?token)$/i;

/**
 * Scrubs a value in place (extra records, breadcrumb data) and answers it:
 * texts through scrubAll, sensitive fields replaced whole. Cycles are walked
 * once.
 */
export function scrubValue<T>(value: T, seen: WeakSet<object> = new WeakSet()): T {
  if (typeof value === 'string') return scrubAll(value) as T;
  if (typeof value !== 'object' || value === null || seen.has(value)) return value;
  seen.add(value);
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i += 1) value[i] = scrubValue(value[i], seen);
    return value;
  }
  const record = value as Record<string, unknown>;
  for (const key of Object.keys(record)) {
    record[key] = SENSITIVE_FIELD.test(key) ? '<redacted>' : scrubValue(record[key], seen);
  }
  return value;
}

/** The parts of a client event the scrubber reads. */
export interface ReportEvent {
  message?: string;
  exception?: { values?: { value?: string; stacktrace?: { frames?: { filename?: string }[] } }[] };
  request?: { url?: string };
  extra?: Record<string, unknown>;
  breadcrumbs?: { category?: string; message?: string; data?: Record<string, unknown> }[];
}

// A click breadcrumb names the element as a selector, with the values of
// attributes such as aria-label and title, which hold photo names here.
// Only the attribute names stay. A value may hold quotes or brackets, so it
// ends only where the next attribute, the next element or the end follows.
const SELECTOR_ATTRIBUTE_VALUE = /\[([\w-]+)=".*?"\](?=\[|\s>\s|$)/g;

function withoutAttributeValues(selector: string): string {
  return selector.replace(SELECTOR_ATTRIBUTE_VALUE, '[$1]');
}

// A console line may name a photo by a path the user-folder rules do not
// know, such as a dropped entry's path inside its drop ("/Summer/beach.jpg").
// In a console breadcrumb every rooted path goes, up to the ": " that
// starts an error text, a quote or bracket, or the end: names hold spaces.
const CONSOLE_PATH = /(^|[\s"'(=])\/[^"'()\n]*?(?=:\s|["')\n]|$)/g;

function withoutConsolePaths(text: string): string {
  return text.replace(CONSOLE_PATH, '$1<redacted-path>');
}

/** The client's before-send step: the scrubbed event, or undefined to drop it (no consent). */
export function scrubReportEvent<E extends ReportEvent>(event: E): E | undefined {
  if (!diagnosticsConsent) return undefined;
  if (typeof event.message === 'string') event.message = scrubAll(event.message);
  for (const exception of event.exception?.values ?? []) {
    if (typeof exception.value === 'string') exception.value = scrubAll(exception.value);
    for (const frame of exception.stacktrace?.frames ?? []) {
      if (typeof frame.filename === 'string') frame.filename = scrubAll(frame.filename);
    }
  }
  if (event.request && typeof event.request.url === 'string') event.request.url = originAndPath(event.request.url);
  if (event.extra) scrubValue(event.extra);
  for (const crumb of event.breadcrumbs ?? []) {
    const console = crumb.category === 'console';
    if (typeof crumb.message === 'string') {
      const message = crumb.category?.startsWith('ui.') ? withoutAttributeValues(crumb.message) : crumb.message;
      crumb.message = console ? withoutConsolePaths(scrubAll(message)) : scrubAll(message);
    }
    if (crumb.data) scrubValue(crumb.data);
    const args = crumb.data?.arguments;
    if (console && Array.isArray(args)) {
      crumb.data!.arguments = args.map((arg) => (typeof arg === 'string' ? withoutConsolePaths(arg) : arg));
    }
  }
  return event;
}

// ---------------------------------------------------------------------------
// Consent and the client.

async function startErrorReporter(): Promise<void> {
  try {
    if (!isInApp() || errorReportEndpoint === '') return;
    const client = await import('./reporterClient');
    let version = 'unknown';
    try {
      version = await appVersion();
    } catch {
      // The release then says "unknown".
    }
    if (!diagnosticsConsent) return;
    reporter = client.startReporter({
      endpoint: errorReportEndpoint,
      release: `pravolin@${version}`,
      beforeSend: (event) => scrubReportEvent(event) ?? null,
    });
  } catch {
    // Reporting stays off until the next attempt.
  }
}

/** Starts the client once; concurrent callers share one start, and a failed start is tried again later. */
async function ensureErrorReporter(): Promise<void> {
  if (reporter) return;
  if (!pendingStart) {
    pendingStart = startErrorReporter().finally(() => {
      pendingStart = null;
    });
  }
  await pendingStart;
}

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

/** The message of any failure value: an Error's, a text, a `message` or `kind` field. */
export function reportMessageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (typeof error === 'object' && error !== null) {
    const { message, kind } = error as { message?: unknown; kind?: unknown };
    if (typeof message === 'string') return message;
    if (typeof kind === 'string') return kind;
  }
  return 'Unexpected failure';
}

/** Sends one report of a handled failure when consent allows it; never rejects. */
export async function reportDiagnosticError(operation: string, error: unknown, options: ReportOptions = {}): Promise<void> {
  try {
    if (!diagnosticsConsent) return;
    const generation = consentGeneration;
    await ensureErrorReporter();
    if (!diagnosticsConsent || generation !== consentGeneration || !reporter) return;
    const exception = error instanceof Error ? error : new Error(scrubAll(reportMessageOf(error)));
    const reason = options.reason ? options.reason : undefined;
    const extra: Record<string, unknown> = { surface: operation };
    if (options.itemCount !== undefined) extra.itemCount = options.itemCount;
    reporter.captureException(exception, {
      level: options.level ?? 'error',
      tags: reason ? { operation, reason } : { operation },
      fingerprint: ['pravolin', operation, reason ?? 'unexpected'],
      extra,
    });
  } catch {
    // A report never raises a second failure.
  }
}

export type CaptureLevel = ReportLevel;

/**
 * Captures a message through the client, with the extra record naming where
 * it happened. Nothing happens unless consent started the client; the event
 * passes the scrubber like every other.
 */
export async function captureDiagnosticMessage(message: string, level: CaptureLevel, extra: Record<string, unknown>): Promise<void> {
  try {
    if (!diagnosticsConsent || !reporter) return;
    reporter.captureMessage(message, { level, extra });
  } catch (error) {
    console.warn('Diagnostics capture failed:', error);
  }
}

/** Captures a failure value through the client; nothing happens unless consent started it. */
export async function captureDiagnosticException(
  error: unknown,
  extra: Record<string, unknown>,
  level: CaptureLevel = 'error',
): Promise<void> {
  try {
    if (!diagnosticsConsent || !reporter) return;
    reporter.captureException(error, { level, extra });
  } catch (failure) {
    console.warn('Diagnostics capture failed:', failure);
  }
}

/** Hands an error caught by the error boundary to the client; never throws. */
export async function reportBoundaryError(error: unknown, componentStack: string | null | undefined): Promise<void> {
  await captureDiagnosticException(error, { surface: 'error_boundary', errorInfo: { componentStack: componentStack ?? null } });
}
