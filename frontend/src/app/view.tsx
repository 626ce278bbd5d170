// The main view's store and operations, handed down through one context.

import { createContext, useContext, useState, type ReactNode } from 'react';
import { createOperations, type MainViewOps } from './operations';
import { overlayOpen } from './overlays';
import { initialMainViewRecord, type MainViewRecord } from './record';
import { useStoreValue, ViewStore } from './store';

interface MainViewContextValue {
  store: ViewStore<MainViewRecord>;
  ops: MainViewOps;
}

const MainViewContext = createContext<MainViewContextValue | null>(null);

function useMainViewContext(): MainViewContextValue {
  const value = useContext(MainViewContext);
  if (!value) throw new Error('useMainView needs the MainViewProvider above it');
  return value;
}

/** Holds one main view record for the life of the view (a fresh one after "Try again"). */
export function MainViewProvider({ children, initial }: { children: ReactNode; initial?: Partial<MainViewRecord> }) {
  const [value] = useState(() => {
    const store = new ViewStore<MainViewRecord>({ ...initialMainViewRecord(), ...initial });
    return { store, ops: createOperations(store) };
  });
  return <MainViewContext.Provider value={value}>{children}</MainViewContext.Provider>;
}

/** One value of the record, kept current in the component. */
export function useMainView<S>(select: (record: MainViewRecord) => S): S {
  return useStoreValue(useMainViewContext().store, select);
}

/** The store itself, for code that reads store.current outside rendering. */
export function useMainViewStore(): ViewStore<MainViewRecord> {
  return useMainViewContext().store;
}

export function useOps(): MainViewOps {
  return useMainViewContext().ops;
}

/** True while any modal layer, native picker or batch save is active. */
export function useOverlayOpen(): boolean {
  return useMainView(overlayOpen);
}
