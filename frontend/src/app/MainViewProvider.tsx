// Builds the main view's store and operations once and hands them down.

import { useState, type ReactNode } from 'react';
import { createOperations } from './operations';
import { initialMainViewRecord, type MainViewRecord } from './record';
import { ViewStore } from './store';
import { MainViewContext } from './view';

/** Holds one main view record for the life of the view (a fresh one after "Try again"). */
export function MainViewProvider({ children, initial }: { children: ReactNode; initial?: Partial<MainViewRecord> }) {
  const [value] = useState(() => {
    const store = new ViewStore<MainViewRecord>({ ...initialMainViewRecord(), ...initial });
    return { store, ops: createOperations(store) };
  });
  return <MainViewContext.Provider value={value}>{children}</MainViewContext.Provider>;
}
