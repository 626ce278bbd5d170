// The fixed bar over the top of the main view: the logo and the product's
// name in the middle, the settings gear on the right.

import { m } from 'motion/react';
import { Settings } from 'lucide-react';
import { Logo } from '../ui/Logo';
import { useOps } from './view';

const GEAR_SPRING = { type: 'spring', stiffness: 260, damping: 18 } as const;

const GEAR_TURNS = {
  rest: { rotate: 0, scale: 1 },
  hover: { rotate: 90, scale: 1 },
  press: { rotate: 180, scale: 0.94 },
};

export function TopBar() {
  const ops = useOps();
  return (
    <header className="topbar" data-testid="topbar">
      <div className="topbar-brand">
        <Logo size={28} className="topbar-logo-icon" />
        <span className="topbar-logo-text">Pravolin</span>
      </div>
      <m.button
        type="button"
        className="topbar-settings-button"
        data-testid="settings-button"
        title="App settings — save folder, privacy, and help."
        aria-label="App settings"
        initial="rest"
        animate="rest"
        whileHover="hover"
        whileTap="press"
        onClick={() => ops.openSettingsDrawer()}
      >
        <m.span className="topbar-settings-icon" variants={GEAR_TURNS} transition={GEAR_SPRING}>
          <Settings size={20} aria-hidden="true" />
        </m.span>
      </m.button>
    </header>
  );
}
