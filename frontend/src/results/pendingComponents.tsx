// STUB (owners: the intake and settings areas). Stand-ins for components the
// results view shows that their areas have not landed yet: the ghost drop
// zone, the save-failure help button and the save tip. Replace each import
// with the owner's component when it lands, then delete it here.

import { CircleHelp } from 'lucide-react';
import type { Ref } from 'react';
import { useMainView, useOps } from '../app/view';

export function GhostDropZone({ ref }: { ref?: Ref<HTMLDivElement> }) {
  const ops = useOps();
  const showAllResults = useMainView((r) => r.showAllResults);
  return (
    <div
      ref={ref}
      className={`ghost-dropzone dropzone-marching${showAllResults ? ' ghost-hidden' : ''}`}
      data-testid="ghost-dropzone"
      hidden={showAllResults}
      onClick={() => void ops.choosePhotos()}
    >
      <p className="ghost-dropzone-hero ghost-dropzone-text">Drop more photos or a folder.</p>
    </div>
  );
}

export function SaveHelpButton({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="save-help-button" aria-label="Get help with saving this photo" onClick={onClick}>
      <CircleHelp size={15} strokeWidth={1.8} aria-hidden="true" />
    </button>
  );
}

export function SaveTipBanner() {
  return null;
}
