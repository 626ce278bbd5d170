// A small store for the main view's record: plain React (an external store
// read through useSyncExternalStore), no state library.
//
// `store.current` is the record as it is now, readable at once from any
// code: event handlers, command answers and timers read their fields there
// after every await, never from values captured earlier. `store.set` merges
// a patch into a new record at once and then lets the subscribed components
// render.

import { useCallback, useSyncExternalStore } from 'react';

export type Patch<T> = Partial<T> | ((current: T) => Partial<T>);

export class ViewStore<T extends object> {
  private record: T;
  private readonly listeners = new Set<() => void>();

  constructor(initial: T) {
    this.record = initial;
  }

  /** The record as it is now. Never mutate it: change it through `set`. */
  get current(): T {
    return this.record;
  }

  /** Merges `patch` (or what the function answers for the current record). */
  set(patch: Patch<T>): void {
    const changes = typeof patch === 'function' ? patch(this.record) : patch;
    let changed = false;
    for (const key of Object.keys(changes) as (keyof T)[]) {
      if (!Object.is(this.record[key], changes[key])) {
        changed = true;
        break;
      }
    }
    if (!changed) return;
    this.record = { ...this.record, ...changes };
    for (const listener of [...this.listeners]) listener();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };
}

/**
 * Reads one value of the store in a component, which renders again when
 * that value changes (compared with Object.is). The selector must answer a
 * stored value or a primitive, not a new object on every call.
 */
export function useStoreValue<T extends object, S>(store: ViewStore<T>, select: (record: T) => S): S {
  const snapshot = useCallback(() => select(store.current), [store, select]);
  return useSyncExternalStore(store.subscribe, snapshot, snapshot);
}
