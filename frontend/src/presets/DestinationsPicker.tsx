// "Destinations (n)": the button in the results header that opens a dialog
// where the user ticks the presets a batch save prepares the photos for.
// It only edits the destinations; Custom is never one.

import { AnimatePresence, m } from 'motion/react';
import { useEffect, useMemo, useState } from 'react';
import { createPortal } from 'react-dom';
import { useMainView, useOps } from '../app/view';
import type { Preset } from '../platform/records';
import { useFade } from '../ui/motion';
import { useDialogFocusTrap } from '../ui/useDialogFocusTrap';
import { choosablePresets, toggleDestination } from './presetOptions';
import { shownName } from './presetTexts';
import './destinations-picker.css';

export interface DestinationsPickerProps {
  presets: Preset[];
  selectedDestinations: string[];
  onChange: (ids: string[]) => void;
  disabled?: boolean;
  locked?: boolean;
}

const TITLE_ID = 'destination-selector-title';

function choosableOnly(ids: readonly string[], choosable: readonly Preset[]): string[] {
  return ids.filter((id) => choosable.some((p) => p.id === id));
}

function DestinationsDialog({
  choosable,
  selectedDestinations,
  disabled,
  onApply,
  onClose,
}: {
  choosable: Preset[];
  selectedDestinations: string[];
  disabled: boolean;
  onApply: (ids: string[]) => void;
  onClose: () => void;
}) {
  const { dialogRef, onDialogKeyDown } = useDialogFocusTrap<HTMLDivElement>(true);
  const [pending, setPending] = useState<string[]>(() => choosableOnly(selectedDestinations, choosable));
  const backdropFade = useFade(0.18);
  const cardFade = useFade(0.16);

  // Rebuilt from the destinations on opening, and again whenever they or the
  // list change while the dialog is open.
  useEffect(() => {
    setPending(choosableOnly(selectedDestinations, choosable));
  }, [choosable, selectedDestinations]);

  const canApply = pending.length > 0 && !disabled;

  return (
    <m.div
      className="help-modal-backdrop destination-selector-backdrop"
      data-testid="destination-selector-backdrop"
      {...backdropFade}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <m.div
        ref={dialogRef}
        className="help-modal destination-selector"
        role="dialog"
        aria-modal="true"
        aria-labelledby={TITLE_ID}
        tabIndex={-1}
        data-testid="destination-selector-dialog"
        {...cardFade}
        onKeyDown={onDialogKeyDown}
      >
        <h2 id={TITLE_ID} className="destination-selector__title">
          Choose destinations
        </h2>
        <p className="destination-selector__intro">
          Select where you want your images prepared. Pravolin will create a separate folder for each destination.
        </p>
        <p className="destination-selector__hint">Need a custom size? Close this and choose Custom above.</p>
        <div className="destination-grid" data-testid="multi-destination-picker">
          {choosable.map((preset) => {
            const ticked = pending.includes(preset.id);
            return (
              <label
                key={preset.id}
                className={`destination-tile${ticked ? ' is-ticked' : ''}`}
                data-testid={`destination-tile-${preset.id}`}
              >
                <input
                  type="checkbox"
                  checked={ticked}
                  disabled={disabled}
                  onChange={() => setPending((p) => toggleDestination(p, preset.id))}
                />
                <span>{shownName(preset.label)}</span>
              </label>
            );
          })}
        </div>
        {pending.length === 0 && (
          <p className="destination-selector__error" role="alert">
            Choose at least one destination.
          </p>
        )}
        <p className="destination-selector__note">
          Using the same platform for more than one shop? Save once, then duplicate and rename the folder.
        </p>
        <div className="destination-selector__actions">
          <button type="button" className="btn-secondary destination-selector__cancel" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="destination-selector__apply"
            data-autofocus="true"
            disabled={!canApply}
            onClick={() => {
              if (canApply) onApply(pending);
            }}
          >
            Apply
          </button>
        </div>
      </m.div>
    </m.div>
  );
}

export function DestinationsPicker({
  presets,
  selectedDestinations,
  onChange,
  disabled = false,
  locked = false,
}: DestinationsPickerProps) {
  // Open state lives in the view's record: the dialog counts as an open
  // overlay and takes its turn in the Escape order.
  const open = useMainView((r) => r.destinationsPickerOpen);
  const ops = useOps();
  const choosable = useMemo(() => choosablePresets(presets), [presets]);

  // A picker that leaves the page (its results gone) leaves no overlay behind.
  useEffect(() => () => ops.closeDestinationsPicker(), [ops]);

  if (locked) {
    return (
      <span className="destinations-saved" data-testid="destinations-saved">
        Destinations saved
      </span>
    );
  }

  return (
    <>
      <button
        type="button"
        className="btn-secondary destinations-toggle"
        data-testid="multi-destination-toggle"
        title="Change where to save"
        disabled={disabled}
        onClick={ops.openDestinationsPicker}
      >
        Destinations ({selectedDestinations.length})
      </button>
      {createPortal(
        <AnimatePresence>
          {open && (
            <DestinationsDialog
              key="destinations"
              choosable={choosable}
              selectedDestinations={selectedDestinations}
              disabled={disabled}
              onApply={(ids) => {
                ops.closeDestinationsPicker();
                onChange(ids);
              }}
              onClose={ops.closeDestinationsPicker}
            />
          )}
        </AnimatePresence>,
        // Above the whole window, outside any transformed or clipping parent.
        document.body,
      )}
    </>
  );
}

/** The picker as the results header shows it, wired to the view's record. */
export function ResultsDestinationsPicker() {
  const presets = useMainView((r) => r.presets);
  const selectedDestinations = useMainView((r) => r.selectedDestinations);
  const disabled = useMainView((r) => r.isSavingBatch || r.isCompressing);
  const locked = useMainView((r) => r.savedDestinationShown !== null);
  const ops = useOps();
  return (
    <DestinationsPicker
      presets={presets}
      selectedDestinations={selectedDestinations}
      onChange={(ids) => void ops.applyDestinations(ids)}
      disabled={disabled}
      locked={locked}
    />
  );
}
