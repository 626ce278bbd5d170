// The support report: a short summary of the application's state that the
// user copies from the settings drawer and pastes into a support message.
// It carries no photos, paths or personal data.

import type { AppState } from '../app/record';
import { appVersion } from '../platform/bridge';
import { showToast } from '../ui/toast';
import { isDiagnosticsEnabled, scrubAll } from './diagnostics';
import { getLastProblem } from './errorDetail';

export interface SupportFacts {
  /** The application's version, or null when it could not be read. */
  version: string | null;
  appState: AppState;
  platform: string;
  userAgent: string;
  screenWidth: number;
  screenHeight: number;
  consent: boolean;
  lastProblem: string;
}

/**
 * The web view the page runs in. The window host names WebKitGTK and its
 * version in its user agent; the browser host is an ordinary browser.
 */
export function browserEngine(userAgent: string): string {
  if (userAgent.includes('WebView2')) return 'WebView2';
  const webkitGtk = /\bWebKitGTK\/([0-9][0-9A-Za-z.]*)/.exec(userAgent);
  if (webkitGtk) return `WebKitGTK ${webkitGtk[1]}`;
  return 'unknown';
}

export const SUPPORT_REPORT_CLOSING =
  'This report contains no photos, no file paths and no e-mail address.';

/** The report's lines, joined by line feeds, without one at the end. */
export function supportReportText(facts: SupportFacts): string {
  // The last problem is a fixed sentence today; the scrubber keeps the
  // report's promise should one ever hold a path or an address.
  const lastProblem = scrubAll(facts.lastProblem);
  return [
    'Pravolin support report',
    `App version: ${facts.version ?? 'unknown'}`,
    `App state: ${facts.appState}`,
    `Platform: ${facts.platform || 'unknown'}`,
    `Browser engine: ${browserEngine(facts.userAgent)}`,
    `Screen: ${facts.screenWidth}x${facts.screenHeight}`,
    `Diagnostics consent: ${facts.consent ? 'on' : 'off'}`,
    `Last problem: ${lastProblem || 'None recorded this session'}`,
    '',
    SUPPORT_REPORT_CLOSING,
  ].join('\n');
}

/**
 * Puts text on the clipboard. WebKit lets a page write only while the click
 * that asked for it is being handled, and the text waits for the version
 * read, so the write starts at once with the text still to come; a web view
 * without that form gets the text when it is ready.
 */
async function writeToClipboard(text: Promise<string>): Promise<void> {
  const clipboard = navigator.clipboard;
  if (typeof ClipboardItem === 'function' && typeof clipboard.write === 'function') {
    const blob = text.then((t) => new Blob([t], { type: 'text/plain' }));
    await clipboard.write([new ClipboardItem({ 'text/plain': blob })]);
    return;
  }
  await clipboard.writeText(await text);
}

async function reportText(appState: () => AppState): Promise<string> {
  let version: string | null = null;
  try {
    version = await appVersion();
  } catch {
    // The report then says "unknown".
  }
  return supportReportText({
    version,
    appState: appState(),
    platform: navigator.platform,
    userAgent: navigator.userAgent,
    screenWidth: window.screen.width,
    screenHeight: window.screen.height,
    consent: isDiagnosticsEnabled(),
    lastProblem: getLastProblem(),
  });
}

/** Builds the report for the workflow state it is given and copies it; never rejects. */
export async function copySupportReport(appState: () => AppState): Promise<void> {
  try {
    await writeToClipboard(reportText(appState));
    showToast({
      kind: 'success',
      title: 'Support report copied',
      description: 'Paste it into your support message if you need help.',
      duration: 5000,
    });
  } catch {
    showToast({
      kind: 'error',
      title: 'Couldn’t copy the support report',
      description: 'Please try again, or contact support with your app version.',
      duration: 7000,
    });
  }
}
