// The quiet update check, 3 seconds after the main view mounts; cancelled
// when the view goes away first.

import { useEffect } from 'react';
import { useOps } from '../app/view';

export function useSilentUpdateCheck(): void {
  const ops = useOps();
  useEffect(() => ops.scheduleSilentUpdateCheck(), [ops]);
}
