// The finished batch: a header with the batch's actions, the result cards
// (or the drop zone for more photos in their place), and under them the save
// area with the save tip and the summary bar.

import { m, usePresence, useReducedMotion } from 'motion/react';
import { useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type RefObject } from 'react';
import { useMainView, useOps } from '../app/view';
import { GhostDropZone } from '../intake/DropZones';
import { nativeSourcePathFor } from '../intake/photoEntry';
import type { CompressionResult } from '../platform/records';
import { findPreset } from '../presets/presetOptions';
import { ResultsDestinationsPicker } from '../presets/DestinationsPicker';
import { isReadyResult } from './outcome';
import { activePresetLabel } from '../saving/saveRules';
import { SaveTip } from '../settings/HintBanner';
import { ResultCard } from './ResultCard';
import { ResultsSummaryBar } from './ResultsSummaryBar';
import './results-view.css';

/** After "+ Drop more images" shows the drop zone, it is scrolled into view this much later. */
const REVEAL_SCROLL_DELAY_MS = 50;

/** The ready results: those without an error, in list order. Kept while `results` is the same list. */
function useReadyResults(): CompressionResult[] {
  const results = useMainView((r) => r.results);
  return useMemo(() => results.filter(isReadyResult), [results]);
}

/** On the next turn of the event loop: the click that asked is over before the native picker opens. */
function later(action: () => void): () => void {
  return () => window.setTimeout(action, 0);
}

function ResultsHeader({ ghostRef, ready }: { ghostRef: RefObject<HTMLDivElement | null>; ready: number }) {
  const ops = useOps();
  const activePresetId = useMainView((r) => r.activePresetId);
  const hasResults = useMainView((r) => r.results.length > 0);
  const showAllResults = useMainView((r) => r.showAllResults);
  const saving = useMainView((r) => r.isSavingBatch);

  const dropMore = () => {
    ops.setShowAllResults(false);
    window.setTimeout(() => {
      ghostRef.current?.scrollIntoView({ behavior: 'smooth', block: 'center' });
    }, REVEAL_SCROLL_DELAY_MS);
  };

  return (
    <div className="done-results-header results-header">
      <div className="done-results-header__group">
        {activePresetId === 'custom' && (
          <button
            type="button"
            className="btn-recompress btn-secondary"
            data-testid="adjust-recompress-button"
            disabled={saving}
            onClick={() => ops.adjustAndRecompress()}
          >
            Adjust &amp; recompress
          </button>
        )}
      </div>
      {hasResults && (
        <div className="done-results-header__group is-end">
          {ready > 0 ? (
            <button
              type="button"
              className="btn-secondary results-toggle"
              data-testid="show-all-results-toggle"
              title={showAllResults ? 'Collapse the compression results list.' : 'Show the compression results list.'}
              aria-expanded={showAllResults}
              disabled={saving}
              onClick={() => ops.setShowAllResults(!showAllResults)}
            >
              {showAllResults ? 'Hide results' : `Show results (${ready})`}
            </button>
          ) : (
            <span className="results-toggle-placeholder" aria-hidden="true" />
          )}
          {showAllResults && (
            <button type="button" className="btn-secondary" disabled={saving} onClick={dropMore}>
              + Drop more images
            </button>
          )}
          <button
            type="button"
            className="btn-start-over btn-secondary"
            data-testid="start-over-button"
            title="Clear all and start again"
            disabled={saving}
            onClick={() => ops.startOver()}
          >
            Start over
          </button>
          <ResultsDestinationsPicker />
        </div>
      )}
    </div>
  );
}

function ResultCards({ readyResults, shown }: { readyResults: CompressionResult[]; shown: boolean }) {
  const ops = useOps();
  const renameMap = useMainView((r) => r.renameMap);
  const files = useMainView((r) => r.files);
  const savedPaths = useMainView((r) => r.savedPaths);
  const savedFolders = useMainView((r) => r.savedFolders);
  const individualSaveDestination = useMainView((r) => r.individualSaveDestination);
  const outputFolder = useMainView((r) => r.currentSettings?.output_folder || null);
  const activePresetId = useMainView((r) => r.activePresetId);
  const presetLabel = useMainView(activePresetLabel);
  const batchSaving = useMainView((r) => r.isSaving);
  const completedCount = useMainView((r) => r.completedKeys.size);
  const ready = readyResults.length;

  const onChoosePhotos = useMemo(() => later(() => void ops.choosePhotos()), [ops]);

  return (
    // Hidden rather than removed: the cards keep their names being edited and saves under way.
    <div className="results-shell" hidden={!shown}>
      <div
        className={`results-panel-scroll${ready >= 2 ? ' result-cards-scroll' : ''}`}
        data-testid="results-panel"
        data-completed-count={completedCount}
      >
        {readyResults.map((result, index) => {
          const path = result.compressedPath;
          return (
            <ResultCard
              key={path}
              result={result}
              index={index}
              onNameChange={ops.renameResult}
              renameMap={renameMap}
              initialName={renameMap.get(path) ?? null}
              outputFolder={outputFolder}
              individualSaveDestination={individualSaveDestination}
              nativeSourcePath={typeof result.originalPath === 'string' ? nativeSourcePathFor(result, files) : null}
              onSaved={(folder, destination) => ops.onResultSaved(path, folder, destination)}
              onSaveFailed={ops.singleSaveFailed}
              onSaveSuccess={ops.singleSaveSucceeded}
              onSaveFailure={ops.onSaveFailure}
              shouldSkipRetry={ops.shouldSkipRetry}
              onConfirmSaveFolder={ops.confirmSaveFolder}
              isSaved={savedPaths.has(path)}
              savedFolder={savedFolders.get(path) ?? null}
              showSavedOpenFolder={ready > 1}
              totalCount={ready}
              activePresetId={activePresetId}
              activePresetLabel={presetLabel}
              onRecompress={() => void ops.recompress([result])}
              onChoosePhotos={onChoosePhotos}
              batchSaving={batchSaving}
            />
          );
        })}
      </div>
    </div>
  );
}

function SaveArea({ readyResults }: { readyResults: CompressionResult[] }) {
  const ops = useOps();
  const r = {
    results: useMainView((x) => x.results),
    presets: useMainView((x) => x.presets),
    activePresetId: useMainView((x) => x.activePresetId),
    selectedDestinations: useMainView((x) => x.selectedDestinations),
    savedDestination: useMainView((x) => x.savedDestinationShown),
    savedPaths: useMainView((x) => x.savedPaths),
    hasSaveFailed: useMainView((x) => x.hasSaveFailed),
    saveFailureKind: useMainView((x) => x.saveFailureKind),
    batchCorruptCount: useMainView((x) => x.batchCorruptCount),
    batchWrongFileCount: useMainView((x) => x.batchWrongFileCount),
    batchHeicCount: useMainView((x) => x.batchHeicCount),
    heicFileNames: useMainView((x) => x.heicFileNames),
    skippedFileNames: useMainView((x) => x.skippedFileNames),
    wrongFileNames: useMainView((x) => x.wrongFileNames),
    corruptFileNames: useMainView((x) => x.corruptFileNames),
    duplicateResults: useMainView((x) => x.duplicateResults),
    folderImportWarnings: useMainView((x) => x.folderImportWarnings),
    skippedPriorExports: useMainView((x) => x.skippedPriorExports),
    isSaving: useMainView((x) => x.isSaving),
  };
  const onChoosePhotos = useMemo(() => later(() => void ops.choosePhotos()), [ops]);
  const savedPaths = r.savedPaths;
  return (
    <div className="save-area" data-testid="save-area">
      <SaveTip />
      <ResultsSummaryBar
        results={r.results}
        activePlatform={findPreset(r.presets, r.activePresetId)?.label ?? 'your settings'}
        selectedDestinationCount={r.selectedDestinations.length}
        onSave={() => void ops.batchSave()}
        savedDestination={r.savedDestination}
        savedCount={savedPaths.size}
        onOpenFolder={() => ops.openSavedFolder()}
        hasSaveFailed={r.hasSaveFailed}
        saveFailureKind={r.saveFailureKind}
        onHelp={(topic, platform) => ops.openHelpTopic(topic, platform)}
        onShowFailedFiles={() => ops.openFailedFiles()}
        batchCorruptCount={r.batchCorruptCount}
        batchWrongFileCount={r.batchWrongFileCount}
        batchHeicCount={r.batchHeicCount}
        heicFileNames={r.heicFileNames}
        skippedFileNames={r.skippedFileNames}
        wrongFileNames={r.wrongFileNames}
        corruptFileNames={r.corruptFileNames}
        duplicateResults={r.duplicateResults}
        folderImportWarnings={r.folderImportWarnings}
        skippedPriorExports={r.skippedPriorExports}
        onChooseFolder={() => void ops.choosePhotoFolder()}
        onRecompressRemaining={() => void ops.recompress(readyResults.filter((x) => !savedPaths.has(x.compressedPath)))}
        onChoosePhotos={onChoosePhotos}
        isSaving={r.isSaving}
      />
    </div>
  );
}

const FADE_SECONDS = 0.2;

/**
 * While it fades out, the stack is lifted out of the flow where it stood,
 * so the view that follows takes its place at once.
 */
function useLeavingPlace(root: RefObject<HTMLDivElement | null>): { present: boolean; leavingStyle?: CSSProperties } {
  const [present, safeToRemove] = usePresence();
  const reduced = useReducedMotion();
  const [leavingStyle, setLeavingStyle] = useState<CSSProperties>();
  useLayoutEffect(() => {
    if (present) return undefined;
    const element = root.current;
    if (element) {
      const { offsetTop: top, offsetLeft: left, offsetWidth: width, offsetHeight: height } = element;
      setLeavingStyle({ position: 'absolute', top, left, width, height, margin: 0, pointerEvents: 'none' });
    }
    const timer = window.setTimeout(() => safeToRemove?.(), reduced ? 0 : FADE_SECONDS * 1000);
    return () => window.clearTimeout(timer);
  }, [present, reduced, root, safeToRemove]);
  return { present, leavingStyle };
}

export function ResultsView() {
  const readyResults = useReadyResults();
  const showAllResults = useMainView((r) => r.showAllResults);
  const ghostRef = useRef<HTMLDivElement | null>(null);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const reduced = useReducedMotion();
  const { present, leavingStyle } = useLeavingPlace(rootRef);
  return (
    <m.div
      ref={rootRef}
      className="done-results-stack"
      data-testid="done-results-stack"
      style={leavingStyle}
      initial={{ opacity: 0 }}
      animate={{ opacity: present ? 1 : 0 }}
      transition={{ duration: reduced ? 0 : FADE_SECONDS, ease: 'easeOut' }}
    >
      <ResultsHeader ghostRef={ghostRef} ready={readyResults.length} />
      <GhostDropZone ref={ghostRef} />
      {readyResults.length > 0 && <ResultCards readyResults={readyResults} shown={showAllResults} />}
      <SaveArea readyResults={readyResults} />
    </m.div>
  );
}
