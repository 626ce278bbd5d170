// The row of marketplace presets at the top of the main window: five pills,
// the "More platforms" tray with the other eleven, the line under the row,
// and the Custom panel while Custom is chosen. It keeps the panel's values
// itself, reports every choice to onChange and never calls the core.

import { AnimatePresence, m, useReducedMotion } from 'motion/react';
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Preset } from '../platform/records';
import { Tooltip } from '../ui/Tooltip';
import { CustomPanel } from './CustomPanel';
import { customRecord, followListMode, INITIAL_CUSTOM_VALUES, type CustomValues } from './customValues';
import { CUSTOM_ID, DEFAULT_PRESET_ID, findPreset } from './presetOptions';
import { glowStyle, PILL_HOVER, PILL_PRESS } from './pill';
import { MAIN_ROW_IDS, presetDescription, presetTagline, shownName, sizingSummary } from './presetTexts';
import { PresetTray } from './PresetTray';
import './preset-picker.css';

export interface PresetPickerProps {
  presets: Preset[];
  selected: string;
  onChange: (preset: Preset) => void;
  onCustomCompress: (preset: Preset) => void;
  disabled: boolean;
  hasImages?: boolean;
  isDone: boolean;
  hasResults?: boolean;
}

function MainPill({
  preset,
  selected,
  disabled,
  onPick,
}: {
  preset: Preset;
  selected: boolean;
  disabled: boolean;
  onPick: (preset: Preset) => void;
}) {
  return (
    <Tooltip text={presetDescription(preset.id)} delay={300} placement="bottom">
      <m.button
        type="button"
        className={`platform-pill platform-pill--main${selected ? ' is-selected' : ''}`}
        data-testid={`preset-${preset.id}`}
        aria-pressed={selected}
        disabled={disabled}
        style={glowStyle(preset.id)}
        whileHover={disabled ? undefined : { scale: 1.02, transition: PILL_HOVER }}
        whileTap={disabled ? undefined : { scale: 0.97, transition: PILL_PRESS }}
        onClick={() => onPick(preset)}
      >
        <span className="pill-label">{shownName(preset.label)}</span>
      </m.button>
    </Tooltip>
  );
}

function TaglineLine({ selected, values }: { selected: string; values: CustomValues }) {
  const reduced = useReducedMotion();
  const seconds = reduced ? 0 : 0.2;
  const content =
    selected === CUSTOM_ID ? (
      <span className="preset-summary-chip" data-testid="preset-sizing-summary">
        {sizingSummary(values.sizingMode, values.width, values.height)}
      </span>
    ) : (
      presetTagline(selected)
    );
  return (
    <div className="preset-tagline" data-testid="preset-tagline">
      <AnimatePresence mode="wait" initial={false}>
        <m.div
          key={selected}
          className="preset-tagline__line"
          initial={{ opacity: 0, y: -4 }}
          animate={{ opacity: 1, y: 0 }}
          exit={{ opacity: 0, y: 4 }}
          transition={{ duration: seconds, ease: 'easeOut' }}
        >
          {content}
        </m.div>
      </AnimatePresence>
    </div>
  );
}

function PresetPickerImpl({
  presets,
  selected,
  onChange,
  onCustomCompress,
  disabled,
  hasImages = false,
  isDone,
  hasResults = false,
}: PresetPickerProps) {
  const [values, setValues] = useState<CustomValues>(INITIAL_CUSTOM_VALUES);
  const [advancedShown, setAdvancedShown] = useState(false);
  const listCustom = useMemo(() => findPreset(presets, CUSTOM_ID), [presets]);

  // Until the user picks a mode, the panel follows the list's Custom record.
  const listMode = listCustom?.sizingMode;
  useEffect(() => {
    setValues((v) => followListMode(v, listMode));
  }, [listMode]);

  const custom = useMemo(() => (listCustom ? customRecord(listCustom, values) : undefined), [listCustom, values]);

  // While Custom is chosen the selection handler sees every edit of the
  // panel (and a new list record). Custom becoming selected is reported by
  // the pill itself; a selection made elsewhere (a restored batch) is left
  // as it was set.
  const reported = useRef(custom);
  useEffect(() => {
    if (reported.current === custom) return;
    reported.current = custom;
    if (custom && selected === CUSTOM_ID) onChange(custom);
  }, [custom, selected, onChange]);

  const pick = useCallback(
    (preset: Preset) => {
      if (preset.id === CUSTOM_ID) {
        if (custom) onChange(custom);
        return;
      }
      onChange(preset);
    },
    [custom, onChange],
  );

  const reset = useCallback(() => {
    const shopify = findPreset(presets, DEFAULT_PRESET_ID);
    if (shopify) onChange(shopify);
  }, [presets, onChange]);

  const mainPresets = MAIN_ROW_IDS.map((id) => findPreset(presets, id)).filter((p): p is Preset => p !== undefined);
  const customSelected = selected === CUSTOM_ID;

  return (
    <div
      className={`preset-picker${disabled ? ' is-disabled' : ''}`}
      data-testid="preset-picker"
      aria-disabled={disabled || undefined}
    >
      <div className="platform-presets-row">
        {mainPresets.map((preset) => (
          <MainPill
            key={preset.id}
            preset={preset}
            selected={preset.id === selected}
            disabled={disabled}
            onPick={pick}
          />
        ))}
        <PresetTray
          presets={presets}
          selected={selected}
          disabled={disabled}
          canReset={!hasImages && !hasResults}
          onPick={pick}
          onReset={reset}
        />
      </div>
      <TaglineLine selected={selected} values={values} />
      {customSelected && !isDone && (
        <CustomPanel
          values={values}
          setValues={setValues}
          advancedShown={advancedShown}
          setAdvancedShown={setAdvancedShown}
          disabled={disabled}
          hasImages={hasImages}
          onApply={() => {
            if (custom) onCustomCompress(custom);
          }}
        />
      )}
    </div>
  );
}

export const PresetPicker = memo(PresetPickerImpl);
