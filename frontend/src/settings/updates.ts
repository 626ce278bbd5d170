// Looking for a newer version: once silently after the main view mounts,
// and whenever the user asks from the settings drawer. Nothing is downloaded
// without the user's "Update Now", and nothing is installed while photos are
// compressing or compressed photos are unsaved: the restart would lose them.
// A copy the system's package manager installed is told where its update
// comes from instead.

import type { MainViewRecord } from '../app/record';
import { isSuccessfulResult } from '../app/workflow';
import { ask, checkForUpdate, downloadAndInstallUpdate, message, relaunch, type UpdateInfo } from '../platform/services';
import { reportDiagnosticError } from './diagnostics';

/** The silent check starts this long after the main view mounts. */
export const SILENT_UPDATE_CHECK_DELAY_MS = 3000;

export type UpdatePhase = 'check' | 'install';

/** True when a restart would lose nothing: no run, and every successful result saved. */
export function canInstallUpdate(r: Pick<MainViewRecord, 'appState' | 'isCompressing' | 'results' | 'savedPaths'>): boolean {
  if (r.appState === 'compressing' || r.isCompressing) return false;
  return r.results.filter(isSuccessfulResult).every((result) => r.savedPaths.has(result.compressedPath));
}

/** An update's text: the version line, the notes (or a stock line when there are none), then `closing`. */
function updateText(update: Pick<UpdateInfo, 'version' | 'body'>, closing: string): string {
  const notes = typeof update.body === 'string' ? update.body : 'Bug fixes and improvements.';
  return [`Pravolin ${update.version} is available.`, '', notes, '', closing].join('\n');
}

/** The question's text, ending in the question. */
export function updateQuestionText(update: Pick<UpdateInfo, 'version' | 'body'>): string {
  return updateText(update, 'Install now? The app will restart automatically.');
}

/** The text for a copy the system's package manager installed, which the app cannot replace. */
export function packageUpdateText(update: Pick<UpdateInfo, 'version' | 'body'>): string {
  return updateText(update, "Updates for this copy come through your system's package manager.");
}

/** What a failed phase shows, and how it is reported (none: a failed silent check says nothing). */
export function updateFailureOutcome(
  phase: UpdatePhase,
  manual: boolean,
  online: boolean,
): { report: 'error' | 'warning' | null; message: string } | null {
  if (phase === 'check' && !manual) return null;
  if (phase === 'install') {
    return { report: 'error', message: 'The update could not be installed. Your current version is unchanged. Please try again later.' };
  }
  return { report: online ? 'warning' : null, message: 'Update check failed. Please try again later.' };
}

function isOnline(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false;
}

/**
 * Runs one check with its dialogs; `mayInstall` is asked when an update
 * exists (the state may have changed since the check began). Never rejects.
 */
export async function checkForUpdates(manual = false, mayInstall: () => boolean = () => true): Promise<void> {
  let phase: UpdatePhase = 'check';
  try {
    const update = await checkForUpdate();
    if (!update) {
      if (manual) await message("You're on the latest version of Pravolin.", { title: 'Up to Date', kind: 'info', okLabel: 'OK' });
      return;
    }
    if (update.packageManaged) {
      // Nothing is downloaded and nothing restarts, so unsaved photos are safe.
      await message(packageUpdateText(update), { title: 'Update Available', kind: 'info', okLabel: 'OK' });
      return;
    }
    if (!mayInstall()) {
      await message('Save or discard your compressed images before installing the update. The update will remain available.', {
        title: 'Save Your Images First',
        kind: 'warning',
        okLabel: 'OK',
      });
      return;
    }
    const accepted = await ask(updateQuestionText(update), {
      title: 'Update Available',
      kind: 'info',
      okLabel: 'Update Now',
      cancelLabel: 'Later',
    });
    if (!accepted) return;
    phase = 'install';
    await downloadAndInstallUpdate();
    await relaunch();
  } catch (error) {
    console.error('Updater error:', error);
    const outcome = updateFailureOutcome(phase, manual, isOnline());
    if (!outcome) return;
    if (outcome.report) void reportDiagnosticError(`update_${phase}`, error, { level: outcome.report });
    try {
      await message(outcome.message, { title: 'Error', kind: 'error', okLabel: 'OK' });
    } catch {
      // The dialog itself failed: the console line above is all that is left.
    }
  }
}
