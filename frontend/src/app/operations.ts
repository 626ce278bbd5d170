// The main view's operations, one group per area. The view builds them once;
// components reach them through useOps() and async code through ctx.ops().

import { intakeOperations, type IntakeOps } from '../intake/operations';
import { presetsOperations, type PresetsOps } from '../presets/operations';
import { resultsOperations, type ResultsOps } from '../results/operations';
import { runOperations, type RunOps } from '../run/operations';
import { savingOperations, type SavingOps } from '../saving/operations';
import { settingsOperations, type SettingsOps } from '../settings/operations';
import { helpPlatformLabel, isHelpTopicKey } from '../ui/helpTopics';
import type { ViewStore } from './store';
import type { MainViewRecord } from './record';
import { workflowOperations, type WorkflowOps } from './workflowOperations';

export interface ViewContext {
  store: ViewStore<MainViewRecord>;
  /** Every operation of the view (late-bound, so groups can call each other). */
  ops: () => MainViewOps;
}

/** The operations that belong to the view itself: help and the overlays it owns. */
export interface CoreOps {
  /** Opens the help modal on a topic; a key outside the table opens nothing. */
  openHelpTopic(topic: string, platformLabel?: string | null): void;
  closeHelp(): void;
  openNotices(): void;
  /** Closing the notices closes the settings drawer beneath them too. */
  closeNotices(): void;
}

export type MainViewOps = CoreOps &
  WorkflowOps &
  SettingsOps &
  PresetsOps &
  IntakeOps &
  RunOps &
  ResultsOps &
  SavingOps;

function coreOperations({ store }: ViewContext): CoreOps {
  return {
    openHelpTopic(topic, platformLabel) {
      if (!isHelpTopicKey(topic)) return;
      store.set({ helpRequest: { topic, platform: helpPlatformLabel(platformLabel) } });
    },
    closeHelp() {
      store.set({ helpRequest: null });
    },
    openNotices() {
      store.set({ noticesOpen: true });
    },
    closeNotices() {
      store.set({ noticesOpen: false, settingsDrawerOpen: false });
    },
  };
}

export function createOperations(store: ViewStore<MainViewRecord>): MainViewOps {
  let all: MainViewOps | undefined;
  const ctx: ViewContext = { store, ops: () => all as MainViewOps };
  all = {
    ...coreOperations(ctx),
    ...workflowOperations(ctx),
    ...settingsOperations(ctx),
    ...presetsOperations(ctx),
    ...intakeOperations(ctx),
    ...runOperations(ctx),
    ...resultsOperations(ctx),
    ...savingOperations(ctx),
  };
  return all;
}
