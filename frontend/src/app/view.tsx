// The main view's store and operations as components reach them, through
// one React context. The provider that builds them is MainViewProvider.

import { createContext, useContext } from 'react';
import type { MainViewOps } from './context';
import { overlayOpen } from './overlays';
import type { MainViewRecord } from './record';
import { useStoreValue, type ViewStore } from './store';

export interface MainViewContextValue {
  store: ViewStore<MainViewRecord>;
  ops: MainViewOps;
}

export const MainViewContext = createContext<MainViewContextValue | null>(null);

function useMainViewContext(): MainViewContextValue {
  const value = useContext(MainViewContext);
  if (!value) throw new Error('useMainView needs the MainViewProvider above it');
  return value;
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
