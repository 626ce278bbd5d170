// The settings drawer: a panel that slides in from the right edge with every
// user setting and the support actions, over a dimmed backdrop.

import { AnimatePresence, m } from 'motion/react';
import { Clipboard, FileText, Folder, Lightbulb, RefreshCw } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useOps } from '../app/view';
import { appVersion } from '../platform/bridge';
import type { AppSettings } from '../platform/records';
import { useFade } from '../ui/motion';
import { Tooltip } from '../ui/Tooltip';
import { privacyPolicyUrl } from './externalLinks';
import { SettingsSection, SettingsToggle } from './SettingsControls';
import { consentOf, locationHidingOn, shownSaveFolder } from './settingsRecord';
import './settings-drawer.css';

export interface SettingsDrawerProps {
  open: boolean;
  /** The in-memory settings; the drawer renders nothing while they are not there. */
  settings: AppSettings | null;
  onClose: () => void;
  onSave: (record: AppSettings) => void;
  onSelectFolder: () => void;
  isSelectingFolder: boolean;
  isCheckingUpdates: boolean;
  onResetHints: () => void;
  onOpenLicenses: () => void;
  onCheckUpdates: () => void;
  onCopyDiagnostics: () => void;
}

const SLIDE = { type: 'tween', duration: 0.2, ease: [0.2, 0, 0, 1] } as const;

export const DIAGNOSTICS_HINT =
  'Sends optional error reports through an error-reporting service to help fix problems. ' +
  "Reports don't include your photos or your e-mail address. You can turn this off at any time.";

/** What Tab cycles over inside the panel. */
const CYCLED = 'button:not([disabled]), [role="switch"], [tabindex="0"]';

function DrawerButton(props: {
  testId: string;
  icon: ReactNode;
  children: ReactNode;
  onClick: () => void;
  disabled?: boolean;
  className?: string;
}) {
  return (
    <button
      type="button"
      className={props.className ? `settings-drawer-button ${props.className}` : 'settings-drawer-button'}
      data-testid={props.testId}
      disabled={props.disabled}
      onClick={() => props.onClick()}
    >
      {props.icon}
      <span>{props.children}</span>
    </button>
  );
}

/** The version text, asked once when the drawer is first mounted; empty until known or after a failure. */
function useAppVersion(): string {
  const [version, setVersion] = useState('');
  useEffect(() => {
    let current = true;
    appVersion()
      .then((text) => {
        if (current && typeof text === 'string') setVersion(text);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, []);
  return version;
}

/**
 * Focus moves to the close button when the panel appears and goes back to
 * whatever had it before when the panel goes. Answers what to call when the
 * panel has left the page: a dialog opened over the drawer (the notices) may
 * have put focus back into the leaving panel, so focus that ended on the
 * page itself returns to the opener once more.
 */
function useDrawerFocus(shown: boolean, closeRef: React.RefObject<HTMLButtonElement | null>): () => void {
  const opener = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (!shown) return undefined;
    const active = document.activeElement;
    opener.current = active instanceof HTMLElement ? active : null;
    closeRef.current?.focus();
    return () => {
      const back = opener.current;
      if (back && back.isConnected) back.focus();
    };
  }, [shown, closeRef]);
  return () => {
    const back = opener.current;
    opener.current = null;
    const active = document.activeElement;
    if (back && back.isConnected && (active === null || active === document.body)) back.focus();
  };
}

function cycleTab(event: KeyboardEvent<HTMLDivElement>): void {
  if (event.key !== 'Tab') return;
  const items = [...event.currentTarget.querySelectorAll<HTMLElement>(CYCLED)];
  if (items.length === 0) return;
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement;
  if (event.shiftKey && active === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
  }
}

export function SettingsDrawer(props: SettingsDrawerProps) {
  const { open, settings, onClose } = props;
  const ops = useOps();
  const version = useAppVersion();
  const closeRef = useRef<HTMLButtonElement | null>(null);
  const fade = useFade(0.2);
  const shown = open && settings !== null;
  const onGone = useDrawerFocus(shown, closeRef);

  return (
    <AnimatePresence onExitComplete={onGone}>
      {shown && (
        <m.div
          key="backdrop"
          className="settings-drawer-backdrop"
          data-testid="settings-drawer-backdrop"
          {...fade}
          onClick={() => onClose()}
        />
      )}
      {open && settings && (
        <m.div
          key="panel"
          className="settings-drawer"
          data-testid="settings-drawer"
          role="dialog"
          aria-modal="true"
          aria-label="Settings"
          initial={{ x: '100%' }}
          animate={{ x: 0 }}
          exit={{ x: '100%' }}
          transition={SLIDE}
          onClick={(event) => event.stopPropagation()}
          onKeyDown={cycleTab}
        >
          <div className="settings-drawer-header">
            <h2 className="settings-drawer-title">Settings</h2>
            <Tooltip text="Close settings">
              <button
                ref={closeRef}
                type="button"
                className="app-close-button app-close-button--md settings-drawer-close"
                data-testid="settings-close-btn"
                aria-label="Close settings"
                onClick={() => onClose()}
              >
                <span className="settings-drawer-cross" aria-hidden="true" />
              </button>
            </Tooltip>
          </div>
          <div className="settings-drawer-body">
            <SettingsSection title="Save images to">
              <div className="settings-folder-box" data-testid="save-folder-path">
                {shownSaveFolder(settings)}
              </div>
              <DrawerButton
                testId="choose-folder-btn"
                icon={<Folder size={14} aria-hidden="true" />}
                disabled={props.isSelectingFolder}
                onClick={props.onSelectFolder}
              >
                Choose a folder
              </DrawerButton>
            </SettingsSection>

            <SettingsSection title="Privacy">
              <SettingsToggle
                data-testid="strip-exif-toggle"
                label="Hide location info from photos"
                hint="Your photos won't reveal where they were taken"
                checked={locationHidingOn(settings)}
                onChange={(next) => props.onSave({ ...settings, strip_exif: next })}
              />
              <SettingsToggle
                data-testid="send-diagnostics-toggle"
                label="Help fix problems"
                hint={DIAGNOSTICS_HINT}
                checked={consentOf(settings)}
                onChange={(next) => props.onSave({ ...settings, send_diagnostics: next })}
              />
              <button
                type="button"
                className="settings-link"
                data-testid="diagnostics-privacy-policy-link"
                onClick={() => void ops.openExternalLink(privacyPolicyUrl)}
              >
                Privacy Policy
              </button>
            </SettingsSection>

            <SettingsSection title="About">
              <p className="settings-text">
                The app checks for update information when it starts. It will ask before downloading or installing
                anything.
              </p>
              <DrawerButton
                testId="check-updates-btn"
                className={props.isCheckingUpdates ? 'is-checking' : undefined}
                icon={<RefreshCw size={14} aria-hidden="true" />}
                disabled={props.isCheckingUpdates}
                onClick={props.onCheckUpdates}
              >
                {props.isCheckingUpdates ? 'Checking…' : 'Check for updates'}
              </DrawerButton>
              {version && (
                <p className="settings-version" data-testid="app-version">
                  Version {version}
                </p>
              )}
            </SettingsSection>

            <SettingsSection title="Help & support">
              <DrawerButton testId="copy-diagnostics-btn" icon={<Clipboard size={14} aria-hidden="true" />} onClick={props.onCopyDiagnostics}>
                Copy support report
              </DrawerButton>
              <DrawerButton testId="show-tips-again-btn" icon={<Lightbulb size={14} aria-hidden="true" />} onClick={props.onResetHints}>
                Show tips again
              </DrawerButton>
              <DrawerButton testId="open-licenses-btn" icon={<FileText size={14} aria-hidden="true" />} onClick={props.onOpenLicenses}>
                Open source licences
              </DrawerButton>
            </SettingsSection>

            <p className="settings-drawer-footer">Your photos never leave your computer. Ever.</p>
          </div>
        </m.div>
      )}
    </AnimatePresence>
  );
}
