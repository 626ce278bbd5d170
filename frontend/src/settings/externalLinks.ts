// Pages of the maker's web site, opened in the user's browser.

import type { ViewContext } from '../app/context';
import { openExternalUrl } from '../platform/services';
import { showToast } from '../ui/toast';
import { captureDiagnosticException } from './diagnostics';

/** The maker's page on supported photo formats (inside the opener's allow-list). */
export const compatibilityUrl = 'https://pravolin.com/compatibility';
/** The maker's privacy policy (inside the opener's allow-list). */
export const privacyPolicyUrl = 'https://pravolin.com/privacy';

export interface ExternalLinkOps {
  /** Opens a page in the user's browser; a failure offers to try again. */
  openExternalLink(url: string): Promise<void>;
}

export function externalLinkOperations(ctx: ViewContext): ExternalLinkOps {
  return {
    async openExternalLink(url) {
      try {
        await openExternalUrl(url);
      } catch (error) {
        // The scrubber reduces the address to its origin and path.
        void captureDiagnosticException(error, { surface: 'external_link_open_failed', url }, 'warning');
        // The id holds the address: repeated failures of one link show one toast.
        showToast({
          kind: 'error',
          id: `external-link-error-${url}`,
          title: "Couldn't open that page",
          description: 'Your browser may have blocked the link, or the page may be temporarily unavailable.',
          duration: 9000,
          action: { label: 'Try again', onClick: () => void ctx.ops().openExternalLink(url) },
        });
      }
    },
  };
}
