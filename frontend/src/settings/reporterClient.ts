// The error-reporting browser client, a script asset of its own: the
// diagnostics module imports this file dynamically, and only after consent,
// so a page without consent never even loads it.

import { captureException, captureMessage, init, type ErrorEvent } from '@sentry/browser';

export interface ReporterOptions {
  endpoint: string;
  release: string;
  /** The before-send step: the event to send, or null to drop it. */
  beforeSend: (event: ErrorEvent) => ErrorEvent | null;
}

export type ReportLevel = 'error' | 'warning' | 'info';

export interface ReportContext {
  level: ReportLevel;
  tags?: Record<string, string>;
  fingerprint?: string[];
  extra?: Record<string, unknown>;
}

export interface Reporter {
  captureException(error: unknown, context: ReportContext): void;
  captureMessage(message: string, context: ReportContext): void;
}

/**
 * Starts the client with the client's own defaults otherwise: every event is
 * sent, uncaught errors and rejections are captured, and breadcrumbs come
 * from the console, clicks, requests and navigation.
 */
export function startReporter(options: ReporterOptions): Reporter {
  init({
    dsn: options.endpoint,
    release: options.release,
    environment: 'production',
    // No personal data by default: no IP address, no user details.
    dataCollection: { userInfo: false },
    beforeSend: (event) => options.beforeSend(event),
  });
  return {
    captureException: (error, context) => void captureException(error, context),
    captureMessage: (message, context) => void captureMessage(message, context),
  };
}
