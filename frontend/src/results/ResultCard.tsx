// One finished photo: the name its saved copy will get (renamable until it
// is saved), what happened to it, and its own save control.

import { AlertTriangle, Check, Download, FolderOpen, Pencil } from 'lucide-react';
import { memo, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { useOps } from '../app/view';
import { showToast } from '../ui/toast';
import { Tooltip } from '../ui/Tooltip';
import type { CardSaveState, ResultCardHandle, ResultCardProps } from './cardHandle';
import {
  commitOutcome,
  INVALID_FILENAME_TOAST_ID,
  INVALID_FILENAME_TOAST_MS,
  initialNameOf,
  shownExtensionOf,
  type CommitMode,
} from './fileName';
import { statusBadgeOf } from './outcome';
import './result-card.css';

/** Cards further down enter together with this one, so a long list is not kept waiting. */
const MAX_STAGGERED_CARDS = 16;
const STAGGER_SECONDS = 0.05;

const stop = (event: MouseEvent | KeyboardEvent) => event.stopPropagation();

function StatusBadge({ props }: { props: ResultCardProps }) {
  const badge = statusBadgeOf(props.result, props.activePresetId);
  switch (badge.kind) {
    case 'lowResolution':
      return (
        <Tooltip text={badge.tooltip}>
          <span className="result-status-badge is-warning" title={badge.text} data-testid="result-status" data-status="low-resolution">
            <AlertTriangle size={13} aria-hidden="true" />
            <span className="result-status-text">{badge.text}</span>
          </span>
        </Tooltip>
      );
    case 'alreadyOptimised':
      return (
        <span className="result-status-badge is-success" title={badge.text} data-testid="result-status" data-status={badge.status}>
          <Check size={13} aria-hidden="true" />
          <span className="result-status-text">{badge.text}</span>
        </span>
      );
    case 'compressed':
      return (
        <span
          className={`result-status-badge result-status-figure ${badge.warning ? 'is-warning' : 'is-success'}`}
          title={badge.text}
          data-testid="result-status"
          data-status={badge.status}
        >
          <span className="result-status-text">{badge.text}</span>
        </span>
      );
    case 'processing':
      return (
        <span className="result-status-badge is-muted" data-testid="result-status" data-status={badge.status}>
          <span className="result-status-text">{badge.text}</span>
        </span>
      );
  }
}

function SaveControl({ props, handle, saveState }: { props: ResultCardProps; handle: ResultCardHandle; saveState: CardSaveState }) {
  const ops = useOps();
  const effective = props.isSaved ? 'saved' : saveState;
  if (effective === 'saved' && props.savedFolder && props.showSavedOpenFolder) {
    const folder = props.savedFolder;
    return (
      <Tooltip text="Open the folder with this saved image">
        <button
          type="button"
          className="result-save-button is-open-folder"
          data-testid="save-image-button"
          data-save-state="saved"
          onClick={(event) => {
            event.stopPropagation();
            void ops.openResultFolder(handle, folder);
          }}
        >
          <FolderOpen size={14} aria-hidden="true" />
          Open folder
        </button>
      </Tooltip>
    );
  }
  if (effective === 'saved') {
    return (
      <span className="result-saved-pill" data-testid="save-image-button" data-save-state="saved">
        <Check size={13} strokeWidth={2.5} aria-hidden="true" />
        Saved
      </span>
    );
  }
  if (props.totalCount <= 1) return null;
  const busy = saveState === 'saving' || props.batchSaving;
  return (
    <Tooltip text="Save this image to your folder">
      <button
        type="button"
        className="result-save-button"
        data-testid="save-image-button"
        data-save-state={effective}
        disabled={busy}
        onClick={(event) => {
          event.stopPropagation();
          void ops.saveSingleResult(handle);
        }}
      >
        <Download size={14} aria-hidden="true" />
        {busy ? 'Saving…' : 'Save image'}
      </button>
    </Tooltip>
  );
}

function ResultCardView(props: ResultCardProps) {
  const { result, index } = props;
  const compressedPath = result.compressedPath ?? '';
  const [initial] = useState(() => initialNameOf(compressedPath, props.initialName));
  const [shownName, setShownName] = useState(initial);
  const [committedName, setCommittedName] = useState(initial);
  const [editing, setEditing] = useState(false);
  // The name kept for this photo changes when a save records the name its
  // file really got (numbered on a clash, or shortened): the card follows.
  const [keptName, setKeptName] = useState(props.initialName);
  if (props.initialName !== keptName) {
    setKeptName(props.initialName);
    const next = initialNameOf(compressedPath, props.initialName);
    setCommittedName(next);
    if (!editing) setShownName(next);
  }
  const [emptyError, setEmptyError] = useState(false);
  const [saveState, setSaveState] = useState<CardSaveState>('idle');

  // What asynchronous save code reads: always the card's current values.
  const live = useRef({ props, shownName, saveState });
  live.current = { props, shownName, saveState };
  const handle = useMemo<ResultCardHandle>(() => {
    const h: ResultCardHandle = {
      get props() {
        return live.current.props;
      },
      get shownName() {
        return live.current.shownName;
      },
      get saveState() {
        return live.current.saveState;
      },
      setSaveState(state) {
        live.current.saveState = state;
        setSaveState(state);
      },
      adoptSavedName(stem) {
        live.current.shownName = stem;
        setShownName(stem);
        setCommittedName(stem);
        live.current.props.onNameChange(live.current.props.result.compressedPath ?? '', stem);
      },
      saveUnderWay: false,
      pickerOpen: false,
    };
    return h;
  }, []);

  const effective = props.isSaved ? 'saved' : saveState;
  const locked = effective === 'saved' || saveState === 'saving' || props.batchSaving;
  const extension = shownExtensionOf(compressedPath);
  // Enter closes the editor and the input's removal may blur it: commit once.
  const closing = useRef(false);

  const openEditor = () => {
    if (locked) return;
    closing.current = false;
    setEmptyError(false);
    setEditing(true);
  };

  const commit = (mode: CommitMode) => {
    if (closing.current) return;
    const outcome = commitOutcome(shownName, mode);
    if (outcome.kind === 'emptyError') {
      setEmptyError(true);
      return;
    }
    closing.current = true;
    setEmptyError(false);
    setEditing(false);
    if (outcome.kind === 'revert') {
      setShownName(committedName);
      if (outcome.message) {
        showToast({ kind: 'error', id: INVALID_FILENAME_TOAST_ID, title: outcome.message, duration: INVALID_FILENAME_TOAST_MS });
      }
      return;
    }
    setShownName(outcome.stem);
    setCommittedName(outcome.stem);
    props.onNameChange(compressedPath, outcome.stem);
  };

  const delay = Math.min(index, MAX_STAGGERED_CARDS) * STAGGER_SECONDS;

  return (
    <div
      className="result-card"
      data-testid="result-card"
      data-index={index}
      data-compressed-path={compressedPath}
      data-original-sha256={result.originalSha256 ?? ''}
      style={{ animationDelay: `${delay}s` }}
    >
      <div className="result-card-header">
        <div className="result-card-name-cell">
          {editing ? (
            <div className="result-card-editor">
              <input
                className={`result-card-input${emptyError ? ' has-error' : ''}`}
                data-testid="filename-input"
                aria-label="File name"
                aria-invalid={emptyError}
                value={shownName}
                autoFocus
                spellCheck={false}
                onChange={(event) => {
                  setShownName(event.target.value);
                  if (event.target.value.trim() !== '') setEmptyError(false);
                }}
                onKeyDown={(event) => {
                  event.stopPropagation();
                  if (event.key === 'Enter') {
                    event.preventDefault();
                    commit('enter');
                  }
                }}
                onBlur={() => commit('blur')}
                onClick={stop}
              />
              {emptyError && (
                <p className="result-card-name-error" role="alert" data-testid="filename-empty-error">
                  Filename can't be empty.
                </p>
              )}
            </div>
          ) : (
            <div className={`result-card-name-row${effective === 'saved' ? ' is-saved' : ''}${locked ? ' is-locked' : ''}`}>
              <span
                className="result-card-name"
                data-testid="result-card-name"
                role={locked ? undefined : 'button'}
                tabIndex={locked ? undefined : 0}
                aria-label={locked ? 'Filename locked while saving or after save' : 'Click to rename file'}
                title={effective === 'saved' ? 'Saved — rename locked' : 'Click to rename before saving'}
                onClick={(event) => {
                  event.stopPropagation();
                  openEditor();
                }}
                onKeyDown={(event) => {
                  if (event.key !== 'Enter' && event.key !== ' ') return;
                  event.preventDefault();
                  event.stopPropagation();
                  openEditor();
                }}
              >
                {shownName}.{extension}
              </span>
              {effective !== 'saved' && <Pencil className="pencil-icon" size={13} aria-hidden="true" />}
            </div>
          )}
        </div>
        <div className="result-card-actions">
          <StatusBadge props={props} />
          <SaveControl props={props} handle={handle} saveState={saveState} />
        </div>
      </div>
    </div>
  );
}

export const ResultCard = memo(ResultCardView);
