import { StrictMode, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { invoke } from './platform/bridge';
import './styles.css';

// Tells the native side the interface has been painted, so it can show the
// main window and close the splash. Its failure changes nothing here.
function ReadySignal() {
  useEffect(() => {
    let cancelled = false;
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        if (!cancelled) invoke('frontend_ready').catch(() => undefined);
      }),
    );
    return () => {
      cancelled = true;
    };
  }, []);
  return null;
}

function App() {
  return (
    <main className="app-shell" aria-label="Pravolin">
      <div className="app-brand">
        <img className="app-logo" src="/pravolin-cube.svg" alt="" aria-hidden="true" />
        <span>Pravolin</span>
      </div>
    </main>
  );
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ReadySignal />
      <App />
    </StrictMode>,
  );
}
