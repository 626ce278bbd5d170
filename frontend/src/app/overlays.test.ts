import { describe, expect, test } from 'vitest';
import { escapeCase, overlayOpen } from './overlays';
import { initialMainViewRecord, type MainViewRecord, type PendingReview } from './record';

const closed = initialMainViewRecord();
const REVIEW = {} as PendingReview;
const help = { topic: 'DISK_FULL' as const, platform: 'saved' };

describe('overlayOpen', () => {
  test.each<[string, Partial<MainViewRecord>, boolean]>([
    ['nothing open', {}, false],
    ['settings drawer', { settingsDrawerOpen: true }, true],
    ['open-source notices', { noticesOpen: true }, true],
    ['help modal', { helpRequest: help }, true],
    ['start-over confirmation', { startOverConfirmOpen: true }, true],
    ['unsaved-images question', { closeGuardQuestionOpen: true }, true],
    ['failed-files list', { failedFilesOpen: true }, true],
    ['photo picker', { photoPickerOpen: true }, true],
    ['folder picker', { folderPickerOpen: true }, true],
    ['batch save running', { isSavingBatch: true }, true],
    ['existing-folder question', { existingFolderPrompt: { folder: '/tmp/a', leaf: 'a' } }, true],
    ['destinations picker', { destinationsPickerOpen: true }, true],
    ['preflight review', { pendingReview: REVIEW }, true],
    ['compressing alone is not an overlay', { appState: 'compressing', isCompressing: true }, false],
  ])('%s', (_name, fields, expected) => {
    expect(overlayOpen({ ...closed, ...fields })).toBe(expected);
  });
});

describe('escapeCase', () => {
  test.each<[string, Partial<MainViewRecord>, ReturnType<typeof escapeCase>]>([
    ['nothing to do', {}, null],
    ['done view without overlays', { appState: 'done' }, null],
    ['notices over the drawer close first', { noticesOpen: true, settingsDrawerOpen: true }, 'notices'],
    ['help over the failed-files list', { helpRequest: help, failedFilesOpen: true }, 'help'],
    ['failed-files list (the attention dialog)', { failedFilesOpen: true, startOverConfirmOpen: true }, 'failedFiles'],
    ['the attention dialog over the drawer', { failedFilesOpen: true, settingsDrawerOpen: true }, 'failedFiles'],
    ['unsaved-images question', { closeGuardQuestionOpen: true, settingsDrawerOpen: true }, 'closeGuard'],
    ['existing-folder question', { existingFolderPrompt: { folder: '/x', leaf: 'x' }, isSavingBatch: true }, 'existingFolder'],
    ['start-over confirmation', { startOverConfirmOpen: true, settingsDrawerOpen: true }, 'startOver'],
    ['destinations picker', { destinationsPickerOpen: true, settingsDrawerOpen: true }, 'destinations'],
    ['preflight review', { pendingReview: REVIEW, settingsDrawerOpen: true }, 'review'],
    ['drawer while compressing only closes the drawer', { settingsDrawerOpen: true, appState: 'compressing' }, 'settingsDrawer'],
    ['compressing without overlays cancels the run', { appState: 'compressing' }, 'cancelRun'],
    ['a native picker takes no Escape', { photoPickerOpen: true }, null],
    ['a running batch save takes no Escape', { isSavingBatch: true, appState: 'done' }, null],
  ])('%s', (_name, fields, expected) => {
    expect(escapeCase({ ...closed, ...fields })).toBe(expected);
  });
});
