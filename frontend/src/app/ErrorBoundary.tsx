// Catches any render error below it and shows a calm fallback instead of a
// blank window. "Try again" renders the tree afresh.

import { Component, type ErrorInfo, type ReactNode } from 'react';
import { relaunch } from '../platform/services';
import { reportBoundaryError } from '../settings/diagnostics';
import { ReadySignal } from './ReadySignal';
import './error-boundary.css';

interface Props {
  children: ReactNode;
}

interface State {
  failed: boolean;
  attempt: number;
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { failed: false, attempt: 0 };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    void reportBoundaryError(error, info.componentStack);
  }

  private retry = () => {
    this.setState((s) => ({ failed: false, attempt: s.attempt + 1 }));
  };

  private restart = () => {
    relaunch().catch(() => window.location.reload());
  };

  render(): ReactNode {
    if (!this.state.failed) {
      // A new key mounts the whole tree anew, with fresh state.
      return <BoundaryChildren key={this.state.attempt}>{this.props.children}</BoundaryChildren>;
    }
    return (
      <div className="startup-shell error-fallback" role="alert" data-testid="error-fallback">
        {/* Also when the very first render fails: the window must not stay hidden. */}
        <ReadySignal />
        <div className="error-fallback__body">
          <h1 className="error-fallback__title">Something went wrong</h1>
          <p className="error-fallback__text">Please restart Pravolin.</p>
          <div>
            <button type="button" className="error-fallback__retry" onClick={this.retry}>
              Try again
            </button>
            <button type="button" className="error-fallback__restart" onClick={this.restart}>
              Restart app
            </button>
          </div>
        </div>
      </div>
    );
  }
}

function BoundaryChildren({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
