// The first code the main page runs: no context menu, the diagnostics
// consent restored, then the interface rendered in place of the start-up
// shell, inside the error boundary with the ready signal and the toaster.

import { LazyMotion, MotionConfig, domAnimation } from 'motion/react';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { restoreDiagnosticsConsent } from '../settings/diagnostics';
import { Toaster } from '../ui/Toaster';
import { ErrorBoundary } from './ErrorBoundary';
import { MainView } from './MainView';
import { ReadySignal } from './ReadySignal';
import { MainViewProvider } from './MainViewProvider';

/** The nonce of the page's own style element, for styles the animation library must add. */
function pageStyleNonce(): string | undefined {
  return document.querySelector<HTMLStyleElement>('style[nonce]')?.nonce || undefined;
}

export function App({ nonce }: { nonce?: string }) {
  return (
    <MotionConfig reducedMotion="user" nonce={nonce}>
      <LazyMotion features={domAnimation} strict>
        <ErrorBoundary>
          <ReadySignal />
          <Toaster />
          <MainViewProvider>
            <MainView />
          </MainViewProvider>
        </ErrorBoundary>
      </LazyMotion>
    </MotionConfig>
  );
}

export async function boot(): Promise<void> {
  document.addEventListener('contextmenu', (event) => event.preventDefault());
  await restoreDiagnosticsConsent();
  const root = document.getElementById('root');
  if (!root) return;
  const nonce = pageStyleNonce();
  createRoot(root).render(
    <StrictMode>
      <App nonce={nonce} />
    </StrictMode>,
  );
}
