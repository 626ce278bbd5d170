// The main view's operations for single and batch saves, the folder question, start over and closing.
// Each takes what it needs from the view context: ctx.store for the record
// (read store.current again after every await) and ctx.ops() for the other
// areas' operations.

import type { ViewContext } from '../app/context';
import { anotherFolderOperations, type AnotherFolderOps } from './anotherFolder';
import { batchSaveOperations, type BatchSaveOps } from './batchSave';
import { existingFolderOperations, type ExistingFolderOps } from './existingFolder';
import { recompressOperations, type RecompressOps } from './recompress';
import { singleSaveOperations, type SingleSaveOps } from './singleSave';
import { startOverOperations, type StartOverOps } from './startOver';

export interface SavingOps
  extends BatchSaveOps,
    ExistingFolderOps,
    AnotherFolderOps,
    SingleSaveOps,
    StartOverOps,
    RecompressOps {}

declare module '../app/context' {
  interface MainViewOps extends SavingOps {}
}

export function savingOperations(ctx: ViewContext): SavingOps {
  return {
    ...batchSaveOperations(ctx),
    ...existingFolderOperations(ctx),
    ...anotherFolderOperations(ctx),
    ...singleSaveOperations(),
    ...startOverOperations(ctx),
    ...recompressOperations(ctx),
  };
}
