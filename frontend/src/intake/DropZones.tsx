// The two drop targets: the main zone of the idle screen and the ghost zone
// of the finished screen, with their format badges.

import { FolderOpen, Upload } from 'lucide-react';
import type { MouseEvent, Ref } from 'react';
import { useMainView, useOps, useOverlayOpen } from '../app/view';
import { ACCEPTED_FORMAT_LABELS } from './photoEntry';
import { useDropZone } from './useDropZone';
import './drop-zones.css';

/** How many times each badge pulses after a refused drop. */
const BADGE_PULSE_REPEATS = 3;
const PULSE_RUN = '0.8s cubic-bezier(0.4, 0, 0.2, 1)';

function pulseAnimation(index: number): string {
  return Array.from({ length: BADGE_PULSE_REPEATS }, (_, k) => `badgePulse ${PULSE_RUN} ${index * 100 + k * 900}ms`).join(', ');
}

function FormatBadges({ active, className }: { active: boolean; className: string }) {
  const pulse = useMainView((r) => r.badgePulseCount);
  return (
    // A new count rebuilds the badges, so a second refusal starts the pulse again.
    <div className={className} key={pulse} data-testid="format-badges">
      {ACCEPTED_FORMAT_LABELS.map((label, i) => (
        <span
          key={label}
          className={active ? 'format-badge is-active' : 'format-badge'}
          data-pulsing={pulse > 0 ? 'true' : undefined}
          style={pulse > 0 ? { animation: pulseAnimation(i), willChange: 'border-color, box-shadow, transform' } : undefined}
        >
          {label}
        </span>
      ))}
    </div>
  );
}

/** Disabled while compressing, under a modal layer, and while the preset list is not usable. */
function useZoneDisabled(): boolean {
  const compressing = useMainView((r) => r.appState === 'compressing');
  const overlay = useOverlayOpen();
  const presetsLoading = useMainView((r) => r.presetsLoading);
  const presetsError = useMainView((r) => r.presetsError);
  return compressing || overlay || presetsLoading || presetsError;
}

function useZone(activeState: 'idle' | 'done') {
  const ops = useOps();
  const disabled = useZoneDisabled();
  const appState = useMainView((r) => r.appState);
  const pickerOpen = useMainView((r) => r.photoPickerOpen);
  const zone = useDropZone({
    disabled,
    onDrop: (accepted, refused, entries) => void ops.handleZoneDrop(accepted, refused, entries),
  });
  const active = zone.isDragActive && appState === activeState;
  // The zone opens the native photo picker itself; its inline buttons open theirs.
  const inline = (action: () => void) => (event: MouseEvent) => {
    event.stopPropagation();
    action();
  };
  return {
    zone,
    active,
    pickerOpen,
    onClick: () => void ops.choosePhotos(),
    chooseFiles: inline(() => void ops.choosePhotos()),
    chooseFolder: inline(() => void ops.choosePhotoFolder()),
  };
}

const stopClick = (event: MouseEvent) => event.stopPropagation();

export function MainDropZone() {
  const { zone, active, pickerOpen, onClick, chooseFiles, chooseFolder } = useZone('idle');
  return (
    <div
      {...zone.rootProps}
      className={`drop-zone idle-dropzone dropzone-marching${active ? ' dropzone-marching--active' : ''}${pickerOpen ? ' is-picker-open' : ''}`}
      data-testid="drop-zone-main"
      data-active={active ? 'true' : 'false'}
      aria-label="Drop photos or a folder here"
      onClick={onClick}
    >
      <div className="drop-zone-content">
        <p className="drop-zone-heading">{active ? 'Drop to add' : 'Drop photos or a folder here'}</p>
        <p className="drop-zone-browse">
          <button type="button" className="inline-browse-button" disabled={pickerOpen} onClick={chooseFiles}>
            <Upload size={13} aria-hidden="true" />
            Choose files
          </button>{' '}
          <span className="drop-zone-or" onClick={stopClick}>
            or
          </span>{' '}
          <button type="button" className="inline-browse-button" disabled={pickerOpen} onClick={chooseFolder}>
            <FolderOpen size={13} aria-hidden="true" />
            folders
          </button>
        </p>
        <p className="drop-zone-note">Private and offline. Your photos never leave your computer.</p>
        <FormatBadges active={active} className="format-badges" />
      </div>
      <input {...zone.inputProps} />
    </div>
  );
}

/** The finished screen's zone; hidden while the results list is shown. */
export function GhostDropZone({ ref, className }: { ref?: Ref<HTMLDivElement>; className?: string }) {
  const { zone, active, pickerOpen, onClick, chooseFiles, chooseFolder } = useZone('done');
  const showAllResults = useMainView((r) => r.showAllResults);
  const classes = [
    'ghost-dropzone',
    'dropzone-marching',
    active ? 'dropzone-marching--active' : '',
    showAllResults ? 'ghost-hidden' : '',
    pickerOpen ? 'is-picker-open' : '',
    className ?? '',
  ];
  return (
    <div
      {...zone.rootProps}
      ref={ref}
      className={classes.filter(Boolean).join(' ')}
      data-testid="ghost-dropzone"
      data-active={active ? 'true' : 'false'}
      aria-label="Drop more photos or a folder"
      onClick={onClick}
    >
      <div className="drop-zone-content">
        {active ? (
          <p className="ghost-dropzone-hero ghost-dropzone-text is-active">Drop to add</p>
        ) : (
          <p className="ghost-dropzone-hero ghost-dropzone-text">
            Drop more photos or a folder.{' '}
            <button type="button" className="inline-browse-button ghost-inline" disabled={pickerOpen} onClick={chooseFiles}>
              Choose files
            </button>{' '}
            <span className="drop-zone-or" onClick={stopClick}>
              or
            </span>{' '}
            <button type="button" className="inline-browse-button ghost-inline" disabled={pickerOpen} onClick={chooseFolder}>
              folders
            </button>
          </p>
        )}
        {!active && <p className="drop-zone-note">Private and offline.</p>}
        <FormatBadges active={active} className="ghost-format-badges format-badges" />
      </div>
      <input {...zone.inputProps} />
    </div>
  );
}
