// The progress panel as the main view shows it: open while the view is
// "compressing", fed from the record, cancelling through cancelRun.

import { useMainView, useOps } from '../app/view';
import { CompressionProgressLayer } from './CompressionProgressPanel';

export function ProgressLayer() {
  const ops = useOps();
  const open = useMainView((r) => r.appState === 'compressing');
  const compressionProgress = useMainView((r) => r.compressionProgress);
  const cyclingStatusMessage = useMainView((r) => r.cyclingStatusMessage);
  const machineMode = useMainView((r) => r.machineMode);
  const isCancelled = useMainView((r) => r.isCancelled);
  const batchTotal = useMainView((r) => r.batchTotal);
  const batchCompleted = useMainView((r) => r.batchCompleted);
  const batchFileNames = useMainView((r) => r.batchFileNames);
  const fileReductions = useMainView((r) => r.fileReductions);
  const fileStatuses = useMainView((r) => r.fileStatuses);
  return (
    <CompressionProgressLayer
      open={open}
      compressionProgress={compressionProgress}
      cyclingStatusMessage={cyclingStatusMessage}
      machineMode={machineMode}
      isCancelled={isCancelled}
      onCancel={() => void ops.cancelRun()}
      batchTotal={batchTotal}
      batchCompleted={batchCompleted}
      batchFileNames={batchFileNames}
      fileReductions={fileReductions}
      fileStatuses={fileStatuses}
      registerHandle={ops.registerProgressPanel}
    />
  );
}
