// The bar under the result cards: what the batch adds up to, what needs the
// user's attention, and the main button that saves the batch (or does what
// the last save failure asks for, or opens the saved folder).

import { AlertTriangle, CheckCircle2, CircleHelp, CirclePlay, Download, FolderOpen } from 'lucide-react';
import { useMotionValueEvent, useReducedMotion, useSpring } from 'motion/react';
import { useEffect, useMemo, useState, type KeyboardEvent } from 'react';
import type { DuplicateResult, FolderImportWarning } from '../app/record';
import { collectProblems } from '../intake/problems';
import { SaveHelpButton } from '../intake/SaveHelpButton';
import type { CompressionResult } from '../platform/records';
import type { HelpTopicKey } from '../ui/helpTopics';
import { isReadyResult } from './outcome';
import {
  attentionText,
  duplicatesText,
  FOLDER_WARNINGS,
  formatMegabytes,
  intakeHelpKey,
  mainButton,
  NO_ACTION_NEEDED,
  outcomeBreakdown,
  priorExportsText,
  REVIEW_AND_FIX,
  saveHelpKey,
  showsRefusedFiles,
  stacksLines,
  summarize,
  summaryLine,
  type Summary,
} from './summary';
import './summary-bar.css';

export interface ResultsSummaryBarProps {
  results: readonly CompressionResult[];
  activePlatform: string;
  selectedDestinationCount?: number;
  onSave: () => void;
  savedDestination: string | null;
  savedCount?: number;
  onOpenFolder: () => void;
  hasSaveFailed?: boolean;
  saveFailureKind?: string | null;
  onHelp: (topic: HelpTopicKey, platformLabel: string) => void;
  onShowFailedFiles: () => void;
  batchCorruptCount?: number;
  batchWrongFileCount?: number;
  batchHeicCount?: number;
  heicFileNames?: readonly string[];
  skippedFileNames?: readonly string[];
  wrongFileNames?: readonly string[];
  corruptFileNames?: readonly string[];
  duplicateResults?: readonly DuplicateResult[];
  folderImportWarnings?: readonly FolderImportWarning[];
  skippedPriorExports?: number;
  onChooseFolder: () => void;
  onRecompressRemaining: () => void;
  onChoosePhotos: () => void;
  isSaving?: boolean;
}

const SPRING = { stiffness: 300, damping: 30, mass: 0.8, duration: 0.6 };

/** The megabyte figure, moving to each new value with a spring (from 0 when first shown). */
function AnimatedMegabytes({ value, tiny }: { value: number | null; tiny: boolean }) {
  const reduced = useReducedMotion();
  const spring = useSpring(0, SPRING);
  const [shown, setShown] = useState(0);
  useMotionValueEvent(spring, 'change', setShown);
  const target = value ?? 0;
  useEffect(() => {
    if (reduced) spring.jump(target);
    else spring.set(target);
  }, [spring, target, reduced]);
  return (
    <strong className="summary-bar__figure" data-testid="saved-megabytes">
      {formatMegabytes(shown, tiny)}
    </strong>
  );
}

function activateOnKey(action: () => void) {
  return (event: KeyboardEvent) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    action();
  };
}

/** The question mark that turns into a play symbol under the pointer. */
function HelpVideoButton({ onClick }: { onClick: () => void }) {
  return (
    <button
      type="button"
      className="help-video-button"
      aria-label="Get help with this"
      title="Get help with this"
      onClick={(event) => {
        event.stopPropagation();
        onClick();
      }}
      onKeyDown={(event) => event.stopPropagation()}
    >
      <CircleHelp size={16} className="help-icon" aria-hidden="true" />
      <CirclePlay size={18} className="play-icon" aria-hidden="true" />
    </button>
  );
}

function SummaryLineView({ summary, onShowFailedFiles }: { summary: Summary; onShowFailedFiles: () => void }) {
  const line = summaryLine(summary);
  if (line.kind === 'mixed') {
    return (
      <>
        <p className="summary-bar__line" data-testid="summary-line">
          <strong>{line.readyText}</strong>
        </p>
        <button
          type="button"
          className="summary-bar__attention-button"
          title="See affected photos"
          data-testid="attention-button"
          onClick={onShowFailedFiles}
        >
          <AlertTriangle size={14} aria-hidden="true" />
          {line.attentionText}
        </button>
      </>
    );
  }
  return (
    <p className="summary-bar__line" data-testid="summary-line">
      {line.pieces.map((piece, i) =>
        'figure' in piece ? (
          <AnimatedMegabytes key={i} value={summary.megabytes} tiny={summary.tinyMegabytes} />
        ) : piece.strong ? (
          <strong key={i}>{piece.text}</strong>
        ) : (
          <span key={i}>{piece.text}</span>
        ),
      )}
    </p>
  );
}

export function ResultsSummaryBar(props: ResultsSummaryBarProps) {
  const {
    results,
    heicFileNames = [],
    skippedFileNames = [],
    wrongFileNames = [],
    corruptFileNames = [],
    duplicateResults = [],
    folderImportWarnings = [],
    skippedPriorExports = 0,
  } = props;
  const attention = useMemo(
    () =>
      collectProblems(
        results.filter((r) => !isReadyResult(r)),
        heicFileNames,
        skippedFileNames,
        wrongFileNames,
        corruptFileNames,
      ).length,
    [results, heicFileNames, skippedFileNames, wrongFileNames, corruptFileNames],
  );
  const input = {
    results,
    activePlatform: props.activePlatform,
    selectedDestinationCount: props.selectedDestinationCount ?? 1,
    savedDestination: props.savedDestination,
    savedCount: props.savedCount ?? 0,
    hasSaveFailed: props.hasSaveFailed ?? false,
    saveFailureKind: props.saveFailureKind ?? null,
    batchCorruptCount: props.batchCorruptCount ?? 0,
    batchWrongFileCount: props.batchWrongFileCount ?? 0,
    batchHeicCount: props.batchHeicCount ?? 0,
    duplicateResults,
    folderImportWarnings,
    skippedPriorExports,
    isSaving: props.isSaving ?? false,
    attention,
  };
  const summary = summarize(input);

  if (summary.failed > 0 && summary.ready === 0) {
    const helpKey = intakeHelpKey(summary, input);
    return (
      <div className="summary-bar is-all-failed" data-testid="summary-bar">
        <div
          className="summary-bar__all-failed"
          role="button"
          tabIndex={0}
          data-testid="attention-button"
          onClick={props.onShowFailedFiles}
          onKeyDown={activateOnKey(props.onShowFailedFiles)}
        >
          <AlertTriangle size={16} aria-hidden="true" />
          <span>
            {attentionText(summary.attention)} · {REVIEW_AND_FIX}
          </span>
          <HelpVideoButton onClick={() => props.onHelp(helpKey, '')} />
        </div>
      </div>
    );
  }

  const breakdown = outcomeBreakdown(summary);
  const button = mainButton(summary, input);
  const savedDestinationSet = !!props.savedDestination;
  const onMain = () => {
    switch (button.action) {
      case 'openFolder':
        return props.onOpenFolder();
      case 'recompressRemaining':
        return props.onRecompressRemaining();
      case 'choosePhotos':
        return props.onChoosePhotos();
      case 'save':
        return props.onSave();
      case 'none':
        return undefined;
    }
  };

  return (
    <div className="summary-bar" data-testid="summary-bar">
      <div className={`summary-bar__left${stacksLines(summary, input) ? ' is-stacked' : ''}`}>
        <SummaryLineView summary={summary} onShowFailedFiles={props.onShowFailedFiles} />
        {breakdown && (
          <p className="summary-bar__problems" data-testid="outcome-breakdown">
            <span className={`summary-bar__problem-heading${breakdown.warning ? ' is-warning' : ''}`}>
              {breakdown.warning ? <AlertTriangle size={14} aria-hidden="true" /> : <CheckCircle2 size={14} aria-hidden="true" />}
              {breakdown.text}
            </span>
          </p>
        )}
        {showsRefusedFiles(summary) && (
          <p className="summary-bar__problems is-warning" data-testid="refused-files">
            <AlertTriangle size={14} aria-hidden="true" />
            <span>{attentionText(summary.attention)}</span>
            <button type="button" className="summary-bar__fix-link" onClick={props.onShowFailedFiles}>
              {REVIEW_AND_FIX}
            </button>
          </p>
        )}
        {duplicateResults.length > 0 && (
          <p className="summary-bar__duplicates" data-testid="duplicate-files-disclosure">
            <CheckCircle2 size={14} aria-hidden="true" />
            <span>{duplicatesText(duplicateResults.length)}</span>
            <span className="summary-bar__duplicates-note">{NO_ACTION_NEEDED}</span>
          </p>
        )}
        {(['unreadable', 'truncated'] as const)
          .filter((w) => folderImportWarnings.includes(w))
          .map((w) => (
            <p key={w} className="summary-bar__problems is-warning" data-testid={`folder-warning-${w}`}>
              <AlertTriangle size={14} aria-hidden="true" />
              <span>{FOLDER_WARNINGS[w].text}</span>
              <button type="button" className="summary-bar__fix-link" onClick={props.onChooseFolder}>
                {FOLDER_WARNINGS[w].action}
              </button>
            </p>
          ))}
        {skippedPriorExports > 0 && (
          <p className="summary-bar__duplicates" data-testid="prior-exports-disclosure">
            <CheckCircle2 size={14} aria-hidden="true" />
            <span>{priorExportsText(skippedPriorExports)}</span>
            <span className="summary-bar__duplicates-note">{NO_ACTION_NEEDED}</span>
          </p>
        )}
      </div>
      {summary.ready > 0 && (
        <div className="summary-bar__right">
          {summary.allSaved && !savedDestinationSet ? (
            <span className="summary-bar__all-saved" data-testid="all-images-saved">
              <CheckCircle2 size={16} aria-hidden="true" />
              All images saved
            </span>
          ) : (
            <>
              <button
                type="button"
                className="summary-bar__save-button"
                data-testid="save-all-button"
                data-save-state={button.saveState}
                title={button.title}
                disabled={button.action === 'none'}
                aria-busy={props.isSaving ? true : undefined}
                onClick={onMain}
              >
                {button.icon === 'download' && <Download size={16} aria-hidden="true" />}
                {button.icon === 'open-folder' && <FolderOpen size={16} aria-hidden="true" />}
                <span>{button.label}</span>
              </button>
              {props.hasSaveFailed && !savedDestinationSet && (
                <SaveHelpButton onClick={() => props.onHelp(saveHelpKey(summary), '')} />
              )}
            </>
          )}
        </div>
      )}
    </div>
  );
}
