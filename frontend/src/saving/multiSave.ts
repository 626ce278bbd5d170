// The batch save for several destination presets: one dated save folder
// with a subfolder per preset, each holding that preset's version of every
// photo. Photos are compressed again for every preset other than the active
// one. Finished (destination, photo) pairs are remembered under the save's
// signature, so Save after a stop or a partial failure goes on where it
// left off.

import type { ViewContext } from '../app/context';
import type { CompressionResult, Preset } from '../platform/records';
import { compressBatch } from '../run/compressBatch';
import { showToast } from '../ui/toast';
import { pauseBeforeRetry, progressLabel } from './saveRules';
import { resultIdentity } from './rules';
import { carryRenames, destinationPhotoKey, exportResults, pendingForDestination, saveSignature } from './exportRules';
import { datedFolderFor, isSaveFolderName, leafOf, parentOf, presetSubfolder, saveFolderFor } from './folders';
import { reportDiagnosticError } from '../settings/diagnostics';

export interface SeveralDestinationsRequest {
  /** The folder the save folders are named in. */
  base: string;
  override: string | null;
  /** The folder this batch was saved into before, when known. */
  previous: string | null;
  destinations: Preset[];
  /** The ready results of the active preset, fixed for this save. */
  ready: CompressionResult[];
}

/** The save folder a previous save of this batch wrote into: the parent of a preset subfolder. */
function previousRoot(previous: string | null): string | null {
  if (!previous) return null;
  return isSaveFolderName(leafOf(parentOf(previous))) ? parentOf(previous) : previous;
}

export function severalDestinationsSave(
  ctx: ViewContext,
  stopped: () => boolean,
  showSaveStopped: () => void,
): (request: SeveralDestinationsRequest) => Promise<boolean> {
  const { store } = ctx;
  const ops = () => ctx.ops();

  /** One preset's version of every photo: the results on screen for the active one, a new compression for the others. */
  const resultsFor = async (preset: Preset, photos: Parameters<typeof compressBatch>[0], ready: CompressionResult[]) => {
    if (preset.id === store.current.activePresetId) return ready;
    const answer = await compressBatch(photos, preset, () => undefined, undefined, () => !stopped(), undefined, true);
    return answer;
  };

  return async ({ base, override, previous, destinations, ready }) => {
    const photos = [...store.current.files];
    if (photos.length === 0) return false;
    store.set({ isSaving: true, savingCopyCount: photos.length * destinations.length, savingProgress: null });

    let root = saveFolderFor(datedFolderFor(base), previousRoot(previous));
    const identities = ready.map(resultIdentity);
    const signature = saveSignature({
      resultIdentities: identities,
      destinationIds: destinations.map((d) => d.id),
      outputFolder: store.current.currentSettings?.output_folder ?? null,
      renameMap: store.current.renameMap,
      folderOverride: override,
    });
    if (signature !== store.current.multiSaveSignature) {
      store.set({ multiSaveSignature: signature, multiSaveFinishedKeys: new Set() });
    }
    const confirmed = await ops().confirmSaveFolder(root, store.current.multiSaveFinishedKeys.size === 0);
    if (confirmed === null) return false;
    root = confirmed;

    let saved = 0;
    let failed = 0;
    const successfulFolders: string[] = [];
    const finish = (keys: string[]) => {
      if (keys.length === 0) return;
      store.set((r) => {
        const next = new Set(r.multiSaveFinishedKeys);
        for (const key of keys) next.add(key);
        return { multiSaveFinishedKeys: next };
      });
    };

    for (let i = 0; i < destinations.length; i += 1) {
      if (stopped()) break;
      const preset = destinations[i];
      store.set({ savingProgress: { current: i + 1, total: destinations.length, label: progressLabel(preset.label) } });
      const folder = presetSubfolder(root, preset.label);
      // Nothing left for this preset: no need to compress again.
      if (pendingForDestination(preset.id, identities, store.current.multiSaveFinishedKeys).length === 0) {
        successfulFolders.push(folder);
        continue;
      }

      let results: CompressionResult[] | null = null;
      let compressionError: unknown = null;
      for (let attempt = 0; attempt < 2 && results === null && !stopped(); attempt += 1) {
        if (attempt > 0) await pauseBeforeRetry();
        try {
          results = await resultsFor(preset, photos, ready);
        } catch (error) {
          compressionError = error;
        }
      }
      if (stopped()) break;
      if (results === null) {
        // This preset's copies could not be made: they count as not saved,
        // and the other destinations go on.
        const pending = pendingForDestination(preset.id, identities, store.current.multiSaveFinishedKeys).length;
        failed += pending;
        void reportDiagnosticError('batch_export', compressionError, { reason: 'generic', itemCount: pending });
        continue;
      }

      const usable = results.filter((x) => !x.error);
      failed += results.length - usable.length;
      const pendingIds = new Set(
        pendingForDestination(preset.id, usable.map(resultIdentity), store.current.multiSaveFinishedKeys),
      );
      const pending = usable.filter((x) => pendingIds.has(resultIdentity(x)));
      if (pending.length === 0) {
        successfulFolders.push(folder);
        continue;
      }

      let outcomes;
      try {
        const report = await exportResults(pending, folder, carryRenames(ready, pending, store.current.renameMap));
        outcomes = Array.isArray(report?.outcomes) ? report.outcomes : [];
      } catch {
        failed += pending.length;
        continue;
      }
      const byPath = new Map(pending.map((x) => [x.compressedPath, x]));
      const written = outcomes.filter((o) => o.saveResult);
      finish(
        written.map((o) => {
          const source = byPath.get(o.compressedPath);
          return destinationPhotoKey(preset.id, source ? resultIdentity(source) : o.compressedPath);
        }),
      );
      if (written.length > 0) successfulFolders.push(folder);
      saved += written.length;
      failed += outcomes.length - written.length;
    }

    // A photo counts as saved once every destination has it.
    const firstFolder = successfulFolders[0] ?? null;
    store.set((r) => {
      const savedPaths = new Set(r.savedPaths);
      const savedFolders = new Map(r.savedFolders);
      for (const result of ready) {
        const identity = resultIdentity(result);
        const everywhere = destinations.every((d) => r.multiSaveFinishedKeys.has(destinationPhotoKey(d.id, identity)));
        if (everywhere && firstFolder) {
          savedPaths.add(result.compressedPath);
          savedFolders.set(result.compressedPath, firstFolder);
        } else {
          savedPaths.delete(result.compressedPath);
          savedFolders.delete(result.compressedPath);
        }
      }
      return { savedPaths, savedFolders };
    });

    if (stopped()) {
      showSaveStopped();
      return false;
    }
    if (failed === 0 && firstFolder) store.set({ savedDestinationShown: firstFolder, savedDestinationRemembered: firstFolder });
    if (failed > 0) store.set({ savedDestinationShown: null, savedDestinationRemembered: null });
    store.set({ hasSaveFailed: failed > 0 });

    if (failed > 0) {
      showToast({
        kind: 'warning',
        title: `${saved} images saved, ${failed} couldn’t be saved`,
        description: 'The successful destination folders are safe. You can try Save again for the remaining files.',
        duration: 9000,
      });
      return false;
    }
    if (saved === 0) {
      showToast({
        kind: 'info',
        title: 'Already saved',
        description: 'All destinations already have these photos from an earlier save.',
        duration: 5000,
      });
      return true;
    }
    showToast({
      kind: 'success',
      title: `${destinations.length} destination folders created`,
      description: `${saved} photos saved, grouped by destination.`,
      duration: 5000,
    });
    return true;
  };
}
