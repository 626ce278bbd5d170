// The modal that covers the window while photos are checked and compressed:
// a rotating status line, the bar and counter, the per-photo savings list,
// a low-memory notice and Cancel. Everything it shows comes from the main
// view's progress fields; its only action is onCancel.

import { ChevronDown, Square } from 'lucide-react';
import { AnimatePresence, m, useReducedMotion } from 'motion/react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import type { CompressionProgressState, FileStatusFlags } from '../app/record';
import { Logo } from '../ui/Logo';
import { useDialogFocusTrap } from '../ui/useDialogFocusTrap';
import type { ProgressPanelHandle } from './operations';
import {
  buildEntries,
  counterText,
  countUpEase,
  entryStatus,
  isCheckPhase,
  isLowMemory,
  lookupEntry,
  percentOf,
  savingsLabel,
  statusMessages,
  type EntryStatus,
  type ProgressEntry,
} from './progressPanel';
import './progress-panel.css';

export const STATUS_ROTATE_MS = 3000;
export const STATUS_FADE_MS = 300;
export const LOW_MEMORY_NOTICE_MS = 4000;
export const COUNT_UP_MS = 800;
const FOLLOW_SLACK_PX = 32;

export interface CompressionProgressPanelProps {
  compressionProgress: CompressionProgressState | null;
  cyclingStatusMessage: string;
  machineMode: string | null;
  isCancelled: boolean;
  onCancel: () => void;
  batchTotal: number;
  batchCompleted: number;
  batchFileNames: string[];
  fileReductions?: ReadonlyMap<string, number>;
  fileStatuses?: ReadonlyMap<string, FileStatusFlags>;
  /** Lets the run set the bar and the status line between renders. */
  registerHandle?: (handle: ProgressPanelHandle | null) => void;
}

const EMPTY_REDUCTIONS: ReadonlyMap<string, number> = new Map();
const EMPTY_STATUSES: ReadonlyMap<string, FileStatusFlags> = new Map();

/** Shown (with its fades) for as long as `open` holds, above the whole window. */
export function CompressionProgressLayer(props: CompressionProgressPanelProps & { open: boolean }) {
  const { open, ...panel } = props;
  const reduced = useReducedMotion();
  return createPortal(
    <AnimatePresence>
      {open && (
        <m.div
          key="compression-stage"
          className="compression-loading-stage"
          data-testid="compression-progress"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1, transition: { duration: reduced ? 0 : 0.2, ease: 'easeOut' } }}
          exit={{ opacity: 0, transition: { duration: reduced ? 0 : 0.15, ease: 'easeOut' } }}
        >
          <CompressionProgressPanel {...panel} />
        </m.div>
      )}
    </AnimatePresence>,
    document.body,
  );
}

function useNoPageScroll(): void {
  useEffect(() => {
    const body = document.body;
    const before = body.style.overflow;
    body.style.overflow = 'hidden';
    return () => {
      body.style.overflow = before;
    };
  }, []);
}

function useStatusRotation(messages: string[]) {
  const [index, setIndex] = useState(0);
  const [visible, setVisible] = useState(true);
  const [override, setOverride] = useState<string | null>(null);
  const count = messages.length;
  useEffect(() => {
    setIndex(0);
    setVisible(true);
    setOverride(null);
    if (count < 2) return undefined;
    let fade: number | undefined;
    const timer = window.setInterval(() => {
      setVisible(false);
      fade = window.setTimeout(() => {
        setIndex((i) => (i + 1) % count);
        setOverride(null);
        setVisible(true);
      }, STATUS_FADE_MS);
    }, STATUS_ROTATE_MS);
    return () => {
      window.clearInterval(timer);
      window.clearTimeout(fade);
    };
  }, [count]);
  const text = override ?? messages[index % count] ?? '';
  return { text, visible, setOverride };
}

/** True for LOW_MEMORY_NOTICE_MS from each moment `condition` starts to hold. */
function useTimedNotice(condition: boolean): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (!condition) {
      setShown(false);
      return undefined;
    }
    setShown(true);
    const timer = window.setTimeout(() => setShown(false), LOW_MEMORY_NOTICE_MS);
    return () => window.clearTimeout(timer);
  }, [condition]);
  return shown;
}

export function CompressionProgressPanel(props: CompressionProgressPanelProps) {
  const {
    compressionProgress,
    cyclingStatusMessage,
    machineMode,
    isCancelled,
    onCancel,
    batchTotal,
    batchCompleted,
    batchFileNames,
    registerHandle,
  } = props;
  const fileReductions = props.fileReductions ?? EMPTY_REDUCTIONS;
  const fileStatuses = props.fileStatuses ?? EMPTY_STATUSES;

  const total = batchTotal;
  const completed = Math.min(batchCompleted, total);
  const started = Math.min(compressionProgress?.started ?? 0, total);
  const percent = percentOf(batchCompleted, batchTotal);
  const checkPhase = isCheckPhase(cyclingStatusMessage);
  const lowMemory = isLowMemory(cyclingStatusMessage);

  useNoPageScroll();
  const { dialogRef, onDialogKeyDown } = useDialogFocusTrap<HTMLDivElement>(true);

  const messages = useMemo(() => statusMessages(checkPhase, machineMode), [checkPhase, machineMode]);
  const status = useStatusRotation(messages);

  // The bar: its width changes with the record or straight from the run's
  // events; it eases only from the second frame on, never on the first paint.
  const fillRef = useRef<HTMLDivElement | null>(null);
  const [barReady, setBarReady] = useState(false);
  const [shownPercent, setShownPercent] = useState(percent);
  useEffect(() => {
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => setBarReady(true));
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, []);
  useLayoutEffect(() => {
    if (fillRef.current) fillRef.current.style.width = `${percent}%`;
    setShownPercent(percent);
  }, [percent]);
  const setOverride = status.setOverride;
  useEffect(() => {
    if (!registerHandle) return undefined;
    registerHandle({
      setFillPercent(value) {
        if (fillRef.current) fillRef.current.style.width = `${value}%`;
        setShownPercent(value);
      },
      showStatus: (text) => setOverride(text),
    });
    return () => registerHandle(null);
  }, [registerHandle, setOverride]);

  // Entries: rebuilt (closed, nothing revealed) for every new total or list of names.
  const [open, setOpen] = useState(false);
  const [revealed, setRevealed] = useState<ReadonlySet<number>>(() => new Set());
  useEffect(() => {
    if (total <= 0) return;
    setOpen(false);
    setRevealed(new Set());
  }, [total, batchFileNames]);

  const entries = useMemo<ProgressEntry[]>(() => {
    if (total <= 0) return [];
    return buildEntries(total, batchFileNames).map((entry) => {
      const percentFound = lookupEntry(fileReductions, entry);
      const flags = lookupEntry(fileStatuses, entry);
      return {
        ...entry,
        ...(flags ?? {}),
        reductionPercent: typeof percentFound === 'number' ? percentFound : null,
        status: entryStatus(entry.id, completed, started),
      };
    });
  }, [total, batchFileNames, fileReductions, fileStatuses, completed, started]);

  // While the list is closed, finished entries need no count-up later.
  useEffect(() => {
    if (open) return;
    const done = entries.filter((e) => e.status === 'done' && !revealed.has(e.id));
    if (done.length === 0) return;
    setRevealed((r) => new Set([...r, ...done.map((e) => e.id)]));
  }, [open, entries, revealed]);

  const lowMemoryNotice = useTimedNotice(open && lowMemory);
  const shownCount = Math.max(started, completed);
  const visibleEntries = entries.slice(0, shownCount);
  const firstActive = visibleEntries.find((e) => e.status === 'active')?.id;

  return (
    <div
      ref={dialogRef}
      className="compression-loading-shell"
      role="dialog"
      aria-modal="true"
      aria-label="Processing your photos"
      tabIndex={-1}
      onKeyDown={onDialogKeyDown}
    >
      <div className="compression-icon-badge" aria-hidden="true">
        <span className="compression-icon-halo" />
        <span className="compression-icon-orbit" />
        <Logo size={24} className="compression-icon-glyph" />
      </div>

      <p
        className={`compression-status-copy${status.visible ? '' : ' is-fading'}`}
        data-testid="compression-status"
        aria-live="polite"
        aria-atomic="true"
      >
        {status.text}
      </p>

      {lowMemoryNotice && (
        <p className="compression-low-memory-banner" data-testid="low-memory-notice" role="status">
          Taking a moment — keeping your computer happy
        </p>
      )}

      <div
        className={`compression-progress-track${shownPercent > 0 ? '' : ' is-empty'}`}
        data-testid="compression-progress-track"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(percent)}
      >
        <div
          ref={fillRef}
          className={`compression-progress-fill${barReady ? ' is-animated' : ''}`}
          data-testid="compression-progress-fill"
        />
      </div>

      <p className="compression-counter" data-testid="compression-counter">
        {counterText(checkPhase, completed, batchCompleted, batchTotal)}
      </p>

      <div className="compression-details-area">
        {!checkPhase && (
          <>
            <button
              type="button"
              className={`progress-details-toggle${open ? ' is-open' : ''}`}
              data-testid="progress-details-toggle"
              aria-expanded={open}
              onClick={() => setOpen((o) => !o)}
            >
              <span>{open ? 'Hide savings' : 'See your savings'}</span>
              <ChevronDown size={16} className="progress-details-chevron" aria-hidden="true" />
            </button>
            {open && (
              <DetailsList
                entries={visibleEntries}
                showPlaceholders={shownCount === 0 && total > 0}
                firstActive={firstActive}
                message={cyclingStatusMessage}
                revealed={revealed}
                onRevealed={(id) => setRevealed((r) => new Set(r).add(id))}
              />
            )}
          </>
        )}
      </div>

      <button
        type="button"
        className="progress-cancel-button"
        data-testid="progress-cancel-button"
        data-autofocus="true"
        disabled={isCancelled}
        onClick={onCancel}
      >
        <Square size={12} fill="currentColor" aria-hidden="true" />
        <span>{isCancelled ? 'Cancelling...' : 'Cancel'}</span>
      </button>
    </div>
  );
}

interface DetailsListProps {
  entries: ProgressEntry[];
  showPlaceholders: boolean;
  firstActive: number | undefined;
  message: string;
  revealed: ReadonlySet<number>;
  onRevealed: (id: number) => void;
}

function DetailsList({ entries, showPlaceholders, firstActive, message, revealed, onRevealed }: DetailsListProps) {
  const listRef = useRef<HTMLDivElement | null>(null);
  const scrolledUp = useRef(false);
  const signature = entries.map((e) => `${e.status}${e.reductionPercent ?? ''}`).join('|');
  useEffect(() => {
    const list = listRef.current;
    if (!list || scrolledUp.current) return;
    const last = list.lastElementChild;
    if (last instanceof HTMLElement) last.scrollIntoView({ behavior: 'smooth', block: 'nearest' });
  }, [signature, message]);

  return (
    <div
      ref={listRef}
      className="progress-details-list"
      data-testid="progress-details-list"
      onScroll={(event) => {
        const list = event.currentTarget;
        scrolledUp.current = list.scrollHeight - list.scrollTop - list.clientHeight >= FOLLOW_SLACK_PX;
      }}
    >
      {showPlaceholders
        ? [0, 1, 2].map((i) => (
            <div key={i} className="progress-details-row progress-details-placeholder" aria-hidden="true">
              <span className="progress-placeholder-bar progress-placeholder-bar--name" />
              <span className="progress-placeholder-bar progress-placeholder-bar--value" />
            </div>
          ))
        : entries.map((entry) => (
            <div key={entry.id} className="progress-details-entry">
              <div
                className={`progress-details-row is-${entry.failed && entry.status === 'done' ? 'failed' : entry.status}`}
                data-testid="progress-details-row"
                data-status={entry.failed && entry.status === 'done' ? 'failed' : entry.status}
              >
                <StatusDot status={entry.status} failed={entry.failed === true} />
                <span className="progress-details-name" title={entry.filename}>
                  {entry.filename}
                </span>
                <SavingsCell entry={entry} countUp={!revealed.has(entry.id)} onRevealed={onRevealed} />
              </div>
              {entry.id === firstActive && message !== '' && (
                <p className="progress-details-message" data-testid="progress-details-message">
                  {message}
                </p>
              )}
            </div>
          ))}
    </div>
  );
}

function StatusDot({ status, failed }: { status: EntryStatus; failed: boolean }) {
  const shown = failed && status === 'done' ? 'failed' : status;
  return <span className={`progress-status-dot is-${shown}`} data-status={shown} aria-hidden="true" />;
}

function SavingsCell({
  entry,
  countUp,
  onRevealed,
}: {
  entry: ProgressEntry;
  countUp: boolean;
  onRevealed: (id: number) => void;
}) {
  const reduced = useReducedMotion();
  const target = entry.reductionPercent;
  const counts = countUp && entry.status === 'done' && target !== null && !entry.failed;
  const [value, setValue] = useState<number | null>(counts ? 0 : target);
  useEffect(() => {
    if (!counts || target === null) {
      setValue(target);
      return undefined;
    }
    if (reduced) {
      setValue(target);
      onRevealed(entry.id);
      return undefined;
    }
    const start = performance.now();
    let frame = requestAnimationFrame(function step(now) {
      const t = (now - start) / COUNT_UP_MS;
      if (t >= 1) {
        setValue(target);
        onRevealed(entry.id);
        return;
      }
      setValue(target * countUpEase(t));
      frame = requestAnimationFrame(step);
    });
    return () => cancelAnimationFrame(frame);
    // onRevealed changes every render; the count-up restarts only for a new target.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [counts, target, entry.id, reduced]);

  const label = savingsLabel(entry, value);
  return (
    <span
      className={`progress-details-savings${label ? ` is-${label.tone}` : ''}`}
      data-testid="progress-details-savings"
    >
      {label?.text ?? ''}
    </span>
  );
}
