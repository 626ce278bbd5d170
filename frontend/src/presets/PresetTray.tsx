// The "More platforms" pill, its reset button and the tray of the eleven
// presets beyond the main row, in their groups.

import { ChevronDown, ChevronUp } from 'lucide-react';
import { m } from 'motion/react';
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import type { Preset } from '../platform/records';
import { Tooltip } from '../ui/Tooltip';
import { CUSTOM_ID, findPreset } from './presetOptions';
import { glowStyle, PILL_HOVER } from './pill';
import { MAIN_ROW_IDS, TRAY_GROUPS, presetDescription, shownName, trayGroupTestId } from './presetTexts';

interface PresetTrayProps {
  presets: Preset[];
  selected: string;
  disabled: boolean;
  /** No photos and no results: a tray choice may be cleared. */
  canReset: boolean;
  onPick: (preset: Preset) => void;
  onReset: () => void;
}

const TRAY_PILLS = '[data-testid^="tray-platform-"]';

export function PresetTray({ presets, selected, disabled, canReset, onPick, onReset }: PresetTrayProps) {
  const [open, setOpen] = useState(false);
  const triggerRef = useRef<HTMLButtonElement | null>(null);
  const panelRef = useRef<HTMLDivElement | null>(null);

  const trayChoice = (MAIN_ROW_IDS as readonly string[]).includes(selected) ? undefined : findPreset(presets, selected);
  const focusTriggerNextFrame = () => {
    requestAnimationFrame(() => triggerRef.current?.focus());
  };

  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  // While open: a click outside the tray and its trigger closes it (armed one
  // task later so the opening click does not count), and Escape closes it and
  // hands the focus back to the trigger.
  useEffect(() => {
    if (!open) return undefined;
    const onClick = (event: globalThis.MouseEvent) => {
      const target = event.target as Node;
      if (panelRef.current?.contains(target) || triggerRef.current?.contains(target)) return;
      setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      requestAnimationFrame(() => {
        setOpen(false);
        focusTriggerNextFrame();
      });
    };
    const timer = window.setTimeout(() => document.addEventListener('click', onClick, true), 0);
    document.addEventListener('keydown', onKey);
    return () => {
      window.clearTimeout(timer);
      document.removeEventListener('click', onClick, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const toggle = (event: MouseEvent<HTMLButtonElement>) => {
    if (disabled) return;
    const opening = !open;
    setOpen(opening);
    // A keyboard activation (no pointer click) takes the focus into the tray.
    if (opening && event.detail === 0) {
      requestAnimationFrame(() => panelRef.current?.querySelector<HTMLElement>(TRAY_PILLS)?.focus());
    }
  };

  const choose = (preset: Preset) => {
    onPick(preset);
    setOpen(false);
    focusTriggerNextFrame();
  };

  const Chevron = open ? ChevronUp : ChevronDown;
  const triggerName = trayChoice ? shownName(trayChoice.label) : 'More platforms';

  return (
    <div className="platform-tray-wrapper" data-testid="platform-tray-wrapper">
      <m.button
        ref={triggerRef}
        type="button"
        className={`platform-pill platform-pill--more${trayChoice ? ' is-selected' : ''}`}
        data-testid="platform-tray-trigger"
        title="See more platforms"
        aria-haspopup="true"
        aria-expanded={open}
        disabled={disabled}
        style={glowStyle(trayChoice ? trayChoice.id : CUSTOM_ID)}
        whileHover={disabled ? undefined : { scale: 1.02, transition: PILL_HOVER }}
        whileTap={disabled ? undefined : { filter: 'brightness(0.94)' }}
        onClick={toggle}
      >
        <span className="pill-label">{triggerName}</span> <Chevron size={14} aria-hidden="true" className="tray-chevron" />
      </m.button>
      {trayChoice && canReset && !disabled && (
        <button
          type="button"
          className="app-close-button app-close-button--tiny tray-reset-button"
          data-testid="tray-reset-btn"
          aria-label={`Clear ${shownName(trayChoice.label)} preset`}
          onClick={() => {
            setOpen(false);
            onReset();
          }}
        >
          <span className="tray-reset-cross" aria-hidden="true" />
        </button>
      )}
      <div
        ref={panelRef}
        className={`tray-panel${open ? ' tray-open' : ''}`}
        data-testid="platform-tray-panel"
        role="menu"
        aria-label="More platforms"
      >
        {TRAY_GROUPS.map((group) => (
          <div key={group.label} className="tray-group" data-testid={trayGroupTestId(group.label)}>
            <div className="tray-group-heading">{group.label}</div>
            <div className="tray-group-pills">
              {group.ids.map((id) => {
                const preset = findPreset(presets, id);
                if (!preset) return null;
                const isSelected = id === selected;
                return (
                  <Tooltip
                    key={id}
                    text={presetDescription(id)}
                    delay={500}
                    placement="left"
                    avoidOverlap={TRAY_PILLS}
                  >
                    <button
                      type="button"
                      role="menuitemradio"
                      aria-checked={isSelected}
                      className={`platform-pill platform-pill--tray tray-pill${isSelected ? ' is-selected' : ''}`}
                      data-testid={`tray-platform-${id}`}
                      disabled={disabled}
                      style={glowStyle(id)}
                      onClick={() => choose(preset)}
                    >
                      <span className="pill-label">{shownName(preset.label)}</span>
                    </button>
                  </Tooltip>
                );
              })}
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}
