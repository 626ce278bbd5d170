// The settings drawer's building blocks: a titled section and a switch row.

import { m } from 'motion/react';
import type { KeyboardEvent, ReactNode } from 'react';

interface SettingsSectionProps {
  title: string;
  children: ReactNode;
}

export function SettingsSection({ title, children }: SettingsSectionProps) {
  return (
    <section className="settings-section">
      <h3 className="settings-section-title">{title}</h3>
      {children}
    </section>
  );
}

interface SettingsToggleProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  hint?: string;
  'data-testid'?: string;
}

const KNOB_SPRING = { type: 'spring', stiffness: 300, damping: 30, mass: 0.8 } as const;

/** One focusable row with the switch role: a click, Enter or Space flips it. */
export function SettingsToggle({ checked, onChange, label, hint, 'data-testid': testId }: SettingsToggleProps) {
  const hintId = `${testId ?? 'settings-toggle'}-hint`;
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    // Space would scroll the panel, Enter would submit.
    event.preventDefault();
    onChange(!checked);
  };
  return (
    <div
      className="settings-toggle"
      role="switch"
      tabIndex={0}
      aria-checked={checked}
      aria-label={label}
      aria-describedby={hint ? hintId : undefined}
      data-testid={testId}
      data-checked={checked ? 'true' : 'false'}
      onClick={() => onChange(!checked)}
      onKeyDown={onKeyDown}
    >
      <div className="settings-toggle-row">
        <span className="settings-toggle-label">{label}</span>
        <span className={`settings-toggle-track${checked ? ' is-on' : ''}`} aria-hidden="true">
          <m.span className="settings-toggle-knob" initial={false} animate={{ x: checked ? 16 : 0 }} transition={KNOB_SPRING} />
        </span>
      </div>
      {hint && (
        <p className="settings-toggle-hint" id={hintId}>
          {hint}
        </p>
      )}
    </div>
  );
}
