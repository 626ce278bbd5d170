// The main window's one view: the top bar, the content of the workflow
// state, and the layers above it.

import { AnimatePresence } from 'motion/react';
import { useEffect } from 'react';
import { AttentionDialog } from '../intake/AttentionDialog';
import { CheckingOverlay } from '../intake/CheckingOverlay';
import { MainDropZone } from '../intake/DropZones';
import { PreflightReviewLayer } from '../intake/PreflightReviewDialog';
import { useDocumentDrag } from '../intake/useDocumentDrag';
import { useShellHandover } from '../intake/useShellHandover';
import { MainPresetPicker } from '../presets/MainPresetPicker';
import { ResultsView } from '../results/ResultsView';
import { ProgressLayer } from '../run/ProgressLayer';
import { SavingLayers } from '../saving/SavingLayers';
import { SettingsDrawer } from '../settings/SettingsDrawer';
import { useSilentUpdateCheck } from '../settings/useSilentUpdateCheck';
import { HelpModal } from '../ui/HelpModal';
import { helpTopicContent } from '../ui/helpTopics';
import { NoticesDialog } from '../ui/NoticesDialog';
import { TopBar } from './TopBar';
import { useEscapeKey } from './useEscapeKey';
import { useScrollResultsOnDone, useWorkflowEvents } from './useWorkflowEvents';
import { useMainView, useOps } from './view';
import './main-view.css';

function SettingsDrawerLayer() {
  const ops = useOps();
  const open = useMainView((r) => r.settingsDrawerOpen);
  const settings = useMainView((r) => r.currentSettings);
  const isSelectingFolder = useMainView((r) => r.folderPickerOpen);
  const isCheckingUpdates = useMainView((r) => r.isCheckingUpdates);
  return (
    <SettingsDrawer
      open={open}
      settings={settings}
      onClose={() => ops.closeSettingsDrawer()}
      onSave={(record) => void ops.saveSettings(record)}
      onSelectFolder={() => void ops.chooseSaveFolder()}
      isSelectingFolder={isSelectingFolder}
      isCheckingUpdates={isCheckingUpdates}
      onResetHints={() => void ops.showTipsAgain()}
      onOpenLicenses={() => ops.openNotices()}
      onCheckUpdates={() => void ops.checkForUpdatesManually()}
      onCopyDiagnostics={() => void ops.copySupportReport()}
    />
  );
}

/** The settings load runs once, when the main view mounts. */
function useSettingsAtStart(): void {
  const ops = useOps();
  useEffect(() => {
    void ops.loadSettingsAtStart();
  }, [ops]);
}

function HelpLayer() {
  const request = useMainView((r) => r.helpRequest);
  const ops = useOps();
  const content = request ? helpTopicContent(request.topic, request.platform) : null;
  return (
    <HelpModal
      isOpen={request !== null}
      onClose={ops.closeHelp}
      title={content?.title ?? 'Settings'}
      oneliner={content?.oneliner ?? ''}
    />
  );
}

function NoticesLayer() {
  const open = useMainView((r) => r.noticesOpen);
  const ops = useOps();
  return <NoticesDialog open={open} onClose={ops.closeNotices} />;
}

export function MainView() {
  const appState = useMainView((r) => r.appState);
  const isCompressing = useMainView((r) => r.isCompressing);
  const confettiFired = useMainView((r) => r.confettiFired);
  useSettingsAtStart();
  useEscapeKey();
  useWorkflowEvents();
  useScrollResultsOnDone();
  useDocumentDrag();
  useShellHandover();
  useSilentUpdateCheck();
  return (
    <div
      className="main-view"
      data-testid="main-view"
      data-app-state={appState}
      data-is-compressing={isCompressing ? 'true' : 'false'}
      data-confetti-fired={confettiFired ? 'true' : 'false'}
    >
      <TopBar />
      <main className="app-main-content" data-testid="main-content">
        <MainPresetPicker />
        <div className="idle-dropzone-shell" data-testid="idle-dropzone-shell">
          <MainDropZone />
        </div>
        <AnimatePresence>{appState === 'done' && <ResultsView key="done" />}</AnimatePresence>
      </main>
      <PreflightReviewLayer />
      <CheckingOverlay />
      <AttentionDialog />
      <ProgressLayer />
      <SavingLayers />
      <SettingsDrawerLayer />
      <HelpLayer />
      <NoticesLayer />
    </div>
  );
}
