// The Custom preset's panel: target size, sizing mode, quality, format,
// background and enlargement, and "Apply to current photos" while photos
// are loaded. The values belong to the picker, which builds the record.

import type { Dispatch, KeyboardEvent, SetStateAction } from 'react';
import { HelpPopover } from '../ui/HelpPopover';
import {
  CUSTOM_FORMATS,
  MAX_DIMENSION,
  committedQuality,
  isCustomFormat,
  typedQuality,
  withCommittedDimension,
  withFormat,
  withTypedDimension,
  type CustomValues,
  type Dimension,
} from './customValues';
import { supportsTransparency } from './presetOptions';
import { ENLARGE_LABEL, SIZING_MODES, enlargeHelp, sizingHelp, sizingLabel } from './presetTexts';

interface CustomPanelProps {
  values: CustomValues;
  setValues: Dispatch<SetStateAction<CustomValues>>;
  advancedShown: boolean;
  setAdvancedShown: Dispatch<SetStateAction<boolean>>;
  disabled: boolean;
  hasImages: boolean;
  onApply: () => void;
}

const QUALITY_HELP_LOSSY = 'Higher values keep more detail but create larger files. Lower values create smaller files.';
const QUALITY_HELP_PNG = 'PNG is saved losslessly, so a quality value is not needed.';
const FORMAT_HELP =
  'JPEG works almost everywhere. PNG is lossless and supports transparency. WebP usually creates smaller files and also supports transparency.';
const BACKGROUND_HELP =
  'Used only when the photo does not fill the exact canvas. JPEG uses this colour; PNG and WebP can use a colour or transparency.';
const APPLY_HELP = 'Applies these Custom settings to the photos already loaded. Your original files stay untouched.';

/** Leaving a field (or Enter, which leaves it) commits what it shows. */
function blurOnEnter(event: KeyboardEvent<HTMLInputElement>) {
  if (event.key === 'Enter') {
    event.preventDefault();
    event.currentTarget.blur();
  }
}

/**
 * Width or height: the text follows the keys (empty included); the size
 * changes while it reads as one, and leaving the field applies the 1..8192
 * rule and shows the size used.
 */
function DimensionField({
  id,
  label,
  name,
  testId,
  text,
  disabled,
  onText,
  onCommit,
}: {
  id: string;
  label: string;
  name: string;
  testId: string;
  text: string;
  disabled: boolean;
  onText: (text: string) => void;
  onCommit: () => void;
}) {
  return (
    <div className="custom-presets-field custom-field custom-presets-dimension">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        type="number"
        className="custom-number-input custom-dimension-input"
        aria-label={name}
        min={1}
        max={MAX_DIMENSION}
        data-testid={testId}
        value={text}
        disabled={disabled}
        onChange={(event) => onText(event.target.value)}
        onBlur={onCommit}
        onKeyDown={blurOnEnter}
      />
      <span className="custom-unit">px</span>
    </div>
  );
}

export function CustomPanel({
  values,
  setValues,
  advancedShown,
  setAdvancedShown,
  disabled,
  hasImages,
  onApply,
}: CustomPanelProps) {
  const png = values.format === 'png';
  const help = sizingHelp(values.sizingMode, values.allowEnlarge);
  const set = (patch: Partial<CustomValues>) => setValues((v) => ({ ...v, ...patch }));
  const commitQuality = () =>
    setValues((v) => {
      const quality = committedQuality(v.qualityText, v.quality);
      return { ...v, quality, qualityText: String(quality) };
    });
  const typeDimension = (dimension: Dimension) => (text: string) => setValues((v) => withTypedDimension(v, dimension, text));
  const commitDimension = (dimension: Dimension) => () => setValues((v) => withCommittedDimension(v, dimension));

  return (
    <div className="custom-presets" data-testid="custom-presets">
      <div className="custom-presets-panel" data-testid="custom-presets-panel">
        <DimensionField
          id="custom-width"
          label="Width"
          name="Width in pixels"
          testId="input-width"
          text={values.widthText}
          disabled={disabled}
          onText={typeDimension('width')}
          onCommit={commitDimension('width')}
        />
        <span className="custom-presets-times" aria-hidden="true">
          ×
        </span>
        <DimensionField
          id="custom-height"
          label="Height"
          name="Height in pixels"
          testId="input-height"
          text={values.heightText}
          disabled={disabled}
          onText={typeDimension('height')}
          onCommit={commitDimension('height')}
        />

        <div className="custom-presets-field custom-field custom-presets-sizing">
          <span id="custom-sizing-label" className="custom-field-label">
            Sizing
          </span>
          <HelpPopover text={help} ariaLabel="About sizing options" disabled={disabled} />
          <div
            className="sizing-mode-group"
            role="radiogroup"
            aria-labelledby="custom-sizing-label"
            aria-describedby="custom-sizing-help"
          >
            {SIZING_MODES.map((mode) => (
              <label key={mode} className={`sizing-mode-option${values.sizingMode === mode ? ' is-checked' : ''}`}>
                <input
                  type="radio"
                  name="custom-sizing-mode"
                  value={mode}
                  data-testid={`sizing-mode-${mode}`}
                  checked={values.sizingMode === mode}
                  disabled={disabled}
                  onChange={() => set({ sizingMode: mode, sizingModeChosen: true })}
                />
                <span>{sizingLabel(mode)}</span>
              </label>
            ))}
          </div>
        </div>

        <div className="custom-presets-field custom-field custom-presets-quality custom-quality-field">
          <span id="custom-quality-label" className="custom-field-label">
            Quality
          </span>
          <HelpPopover text={png ? QUALITY_HELP_PNG : QUALITY_HELP_LOSSY} ariaLabel="About image quality" disabled={disabled} />
          {png ? (
            <span className="custom-quality-lossless" data-testid="custom-quality-lossless">
              Lossless
            </span>
          ) : (
            <div
              className="custom-quality-controls"
              role="group"
              aria-labelledby="custom-quality-label"
              aria-describedby="custom-quality-help"
            >
              <input
                type="range"
                className="custom-quality-slider"
                aria-label="Quality slider"
                min={1}
                max={100}
                value={values.quality}
                disabled={disabled}
                onChange={(event) => {
                  const quality = Number(event.target.value);
                  set({ quality, qualityText: String(quality) });
                }}
              />
              <input
                type="number"
                className="custom-number-input custom-quality-input"
                aria-label="Quality value"
                min={1}
                max={100}
                value={values.qualityText}
                disabled={disabled}
                onChange={(event) => {
                  const text = event.target.value;
                  const quality = typedQuality(text);
                  set(quality === null ? { qualityText: text } : { qualityText: text, quality });
                }}
                onBlur={commitQuality}
                onKeyDown={blurOnEnter}
              />
            </div>
          )}
        </div>

        <div className="custom-presets-field custom-field custom-presets-format">
          <label htmlFor="custom-output-format">Format</label>
          <HelpPopover text={FORMAT_HELP} ariaLabel="About output formats" disabled={disabled} />
          <select
            id="custom-output-format"
            className="custom-format-select"
            aria-label="Output format"
            value={values.format}
            disabled={disabled}
            onChange={(event) => {
              const format = event.target.value;
              if (isCustomFormat(format)) setValues((v) => withFormat(v, format));
            }}
          >
            {CUSTOM_FORMATS.map((f) => (
              <option key={f.value} value={f.value}>
                {f.label}
              </option>
            ))}
          </select>
        </div>

        <p id="custom-sizing-help" className="visually-hidden" data-testid="sizing-helper-text">
          {help}
        </p>
        <p id="custom-quality-help" className="visually-hidden" data-testid="quality-helper-text">
          {png
            ? 'PNG output is lossless. Matching images still avoid unnecessary re-encoding.'
            : `All JPEG or WebP images use your selected quality of ${values.quality}.`}
        </p>

        <button
          type="button"
          className="custom-advanced-toggle"
          data-testid="custom-advanced-toggle"
          aria-expanded={advancedShown}
          aria-controls="custom-advanced-options"
          disabled={disabled}
          onClick={() => setAdvancedShown((shown) => !shown)}
        >
          {advancedShown ? 'Hide advanced options' : 'Advanced options'}
        </button>

        {advancedShown && (
          <div id="custom-advanced-options" className="custom-advanced-options">
            {values.sizingMode === 'pad' && (
              <div className="custom-presets-field custom-field custom-presets-background">
                <span className="custom-field-label">Background</span>
                <HelpPopover text={BACKGROUND_HELP} ariaLabel="About the padding background" disabled={disabled} />
                <input
                  type="color"
                  className="custom-colour-input"
                  aria-label="Padding background colour"
                  value={values.transparentBackground ? '#ffffff' : values.backgroundColour}
                  disabled={disabled || values.transparentBackground}
                  onChange={(event) => set({ backgroundColour: event.target.value })}
                />
                {supportsTransparency(values.format) && (
                  <label className="custom-checkbox">
                    <input
                      type="checkbox"
                      checked={values.transparentBackground}
                      disabled={disabled}
                      onChange={(event) => set({ transparentBackground: event.target.checked })}
                    />
                    Transparent
                  </label>
                )}
              </div>
            )}
            <div className="custom-presets-field custom-field custom-presets-enlarge">
              <input
                id="custom-allow-enlarge"
                type="checkbox"
                checked={values.allowEnlarge}
                disabled={disabled}
                onChange={(event) => set({ allowEnlarge: event.target.checked })}
              />
              <label htmlFor="custom-allow-enlarge">{ENLARGE_LABEL}</label>
              <HelpPopover text={enlargeHelp(values.sizingMode)} ariaLabel="About enlarging smaller images" disabled={disabled} />
            </div>
          </div>
        )}
      </div>
      <div className="custom-presets-action-row">
        {hasImages && (
          <>
            <button
              type="button"
              className="custom-compress-button"
              data-testid="custom-compress-button"
              disabled={disabled}
              onClick={onApply}
            >
              Apply to current photos
            </button>
            <HelpPopover text={APPLY_HELP} ariaLabel="About applying Custom settings" disabled={disabled} />
          </>
        )}
      </div>
    </div>
  );
}
