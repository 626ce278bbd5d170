// What the areas' operations take from the main view: its store, and every
// operation of the view, reached late so that the groups can call each
// other. The view that builds them (app/operations.ts) sits above the areas;
// this module sits below them and knows none of them.

import type { MainViewRecord } from './record';
import type { ViewStore } from './store';

/**
 * Every operation of the main view. Each group of operations adds its own
 * interface here where the group is defined:
 *
 *     declare module '../app/context' {
 *       interface MainViewOps extends RunOps {}
 *     }
 *
 * so the areas depend on this module and never the other way round.
 */
export interface MainViewOps {}

export interface ViewContext {
  store: ViewStore<MainViewRecord>;
  /** Every operation of the view (late-bound, so groups can call each other). */
  ops: () => MainViewOps;
}
