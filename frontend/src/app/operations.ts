// The main view's operations, one group per area, composed once by the view;
// components reach them through useOps() and async code through ctx.ops().
// The groups take the view's context from ./context, never from here.

import { intakeOperations } from '../intake/operations';
import { presetsOperations } from '../presets/operations';
import { resultsOperations } from '../results/operations';
import { runOperations } from '../run/operations';
import { savingOperations } from '../saving/operations';
import { settingsOperations } from '../settings/operations';
import { helpPlatformLabel, isHelpTopicKey } from '../ui/helpTopics';
import type { MainViewOps, ViewContext } from './context';
import type { MainViewRecord } from './record';
import type { ViewStore } from './store';
import { workflowOperations } from './workflowOperations';

/** The operations that belong to the view itself: help and the overlays it owns. */
export interface CoreOps {
  /** Opens the help modal on a topic; a key outside the table opens nothing. */
  openHelpTopic(topic: string, platformLabel?: string | null): void;
  closeHelp(): void;
  openNotices(): void;
  /** Closing the notices closes the settings drawer beneath them too. */
  closeNotices(): void;
}

declare module './context' {
  interface MainViewOps extends CoreOps {}
}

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
