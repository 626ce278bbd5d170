// Recompress: the batch's photos (all, or those behind some results) run
// again with the active preset, and the new results take the old ones'
// places. The done view is kept in a snapshot first, so a cancel or a
// failure returns to it unchanged. Names the user typed survive on their own
// photo; names that were only the old preset's suffix follow the new preset.

import type { ViewContext } from '../app/context';
import type { MainViewRecord } from '../app/record';
import type { PhotoEntry } from '../intake/photoEntry';
import { baseNameOf } from '../intake/paths';
import type { CompressionResult, Preset } from '../platform/records';
import { isReadyResult } from '../results/outcome';
import type { AnsweredPhoto } from '../run/operations';
import { photoOfResult } from '../run/compressBatch';
import { showToast } from '../ui/toast';
import { carryRenames } from './exportRules';
import { defaultSaveStem } from './rules';

/**
 * Which batch photo each result came from: the photo that made it when
 * known, else the first photo not claimed yet with its file name (ignoring
 * case). Answers a photo (or undefined) per result, in order.
 */
export function claimPhotos(results: readonly CompressionResult[], files: readonly PhotoEntry[]): (PhotoEntry | undefined)[] {
  const claimed = new Set<PhotoEntry>();
  return results.map((result) => {
    const own = photoOfResult(result);
    if (own && files.includes(own) && !claimed.has(own)) {
      claimed.add(own);
      return own;
    }
    const name = baseNameOf(result.originalPath).toLowerCase();
    const photo = files.find((f) => !claimed.has(f) && f.name.toLowerCase() === name);
    if (photo) claimed.add(photo);
    return photo;
  });
}

/**
 * The rename map after a recompress. A name kept for an old result goes to
 * the new result of the same photo (the same working file and bytes, as
 * `resultIdentity` tells them apart), never to another photo that only
 * shares its file name's stem. A name the user typed is kept; a name that
 * was only the old preset's default gives way to the new preset's default.
 */
export function recompressRenames(
  kept: ReadonlyMap<string, string>,
  previous: readonly CompressionResult[],
  renamesBefore: ReadonlyMap<string, string>,
  fresh: readonly CompressionResult[],
  oldPreset: Pick<Preset, 'renameSuffix'> | null,
  newSuffix: string,
): Map<string, string> {
  const carried = carryRenames(previous, fresh, renamesBefore);
  const next = new Map(kept);
  for (const result of fresh) {
    const stem = carried.get(result.compressedPath);
    const oldDefault = oldPreset ? defaultSaveStem(result.compressedPath, oldPreset.renameSuffix) : null;
    if (stem !== undefined && stem !== oldDefault) next.set(result.compressedPath, stem);
    else if (newSuffix.trim() !== '' && isReadyResult(result)) next.set(result.compressedPath, defaultSaveStem(result.compressedPath, newSuffix));
  }
  return next;
}

export interface RecompressOps {
  /**
   * Compresses the batch's photos again with the active preset: all of them,
   * or the photos behind the given results.
   */
  recompress(subset?: CompressionResult[]): Promise<void>;
}

export function recompressOperations(ctx: ViewContext): RecompressOps {
  const { store } = ctx;
  const ops = () => ctx.ops();

  const recompress = async (subset?: CompressionResult[]): Promise<void> => {
    store.set({ machineMode: null });
    const start = store.current;
    if (start.isCompressing || start.isSavingBatch || start.files.length === 0) return;

    const previous = start.results;
    // A target is matched to the batch's own result by its copy's path, so a
    // caller holding an older copy of the record still replaces it in place.
    const targets = (subset ?? [])
      .filter(isReadyResult)
      .map((t) => previous.find((r) => r.compressedPath === t.compressedPath) ?? t);
    const partial = targets.length > 0;
    let photos: PhotoEntry[];
    let targetPhotos: (PhotoEntry | undefined)[] = [];
    if (partial) {
      const claims = claimPhotos(previous, start.files);
      targetPhotos = targets.map((t) => {
        const at = previous.indexOf(t);
        return at >= 0 ? claims[at] : claimPhotos([t], start.files)[0];
      });
      if (targetPhotos.some((p) => p === undefined)) {
        showToast({
          kind: 'error',
          id: 'toast-recompress-source-missing',
          title: 'Couldn’t find the original photo',
          description: 'Choose the original photo again so Pravolin can recreate the missing copy.',
          duration: 9000,
          action: { label: 'Choose photos', onClick: () => void ops().choosePhotos() },
        });
        return;
      }
      photos = [...new Set(targetPhotos as PhotoEntry[])];
    } else {
      photos = [...start.files];
    }

    const snapshot = ops().takeSnapshot();
    const kept = {
      savedPaths: start.savedPaths,
      savedFolders: start.savedFolders,
      remembered: start.savedDestinationRemembered,
      resultsPreset: start.resultsPreset,
    };
    const renamesBefore = start.renameMap;

    const outcome = await ops().runFrame({
      photos,
      runPreflight: true,
      startPatch: () => ({
        hasSaveFailed: false,
        snapshot,
        isCancelling: false,
        confettiFired: false,
        results: [],
        workingResults: [],
      }),
    });

    const finish = (generation: number | null) => {
      const r = store.current;
      const current = generation !== null && r.runGeneration === generation;
      if (current || r.isCancelling) store.set({ isCompressing: false });
      if (current && !r.isCancelling) store.set({ snapshot: null });
    };

    if (outcome.status === 'stale' || outcome.status === 'cleared') {
      finish(null);
      return;
    }

    if (outcome.status === 'failed') {
      ops().announceRunFailure(outcome.error, photos.length, () => {
        if (store.current.activePreset) void recompress(subset);
      });
      const held = store.current.snapshot;
      if (held) {
        store.set({ snapshot: null });
        ops().restoreSnapshot(held);
      } else {
        const restored: Partial<MainViewRecord> = {
          results: previous,
          workingResults: [],
          savedPaths: kept.savedPaths,
          savedFolders: kept.savedFolders,
          savedDestinationShown: kept.remembered,
          savedDestinationRemembered: kept.remembered,
          appState: previous.length > 0 ? 'done' : 'idle',
        };
        if (kept.resultsPreset) Object.assign(restored, { activePreset: kept.resultsPreset, activePresetId: kept.resultsPreset.id });
        store.set(restored);
      }
      finish(outcome.generation);
      return;
    }

    const fresh = outcome.results;
    const suffix = outcome.preset.renameSuffix ?? '';
    let merged: CompressionResult[];
    let renameBase: Map<string, string>;
    if (partial) {
      const byPhoto = new Map<PhotoEntry, AnsweredPhoto['results']>(outcome.answered.map((a) => [a.photo, a.results]));
      const replacement = new Map<CompressionResult, CompressionResult>();
      targets.forEach((target, i) => {
        const answer = byPhoto.get(targetPhotos[i] as PhotoEntry);
        const next = answer?.find((x) => isReadyResult(x)) ?? answer?.[0];
        if (next) replacement.set(target, next);
      });
      merged = previous.map((r) => replacement.get(r) ?? r);
      renameBase = new Map(store.current.renameMap);
      for (const target of replacement.keys()) renameBase.delete(target.compressedPath);
    } else {
      merged = fresh;
      renameBase = new Map();
    }
    const changed = partial ? merged.filter((r) => !previous.includes(r)) : fresh;

    store.set({
      renameMap: recompressRenames(renameBase, previous, renamesBefore, changed, kept.resultsPreset, suffix),
      showAllResults: true,
    });
    if (partial) ops().reconcileSavedState(merged);
    else ops().clearSavedState();
    store.set({ results: merged, resultsPreset: outcome.preset, snapshot: null, appState: 'done' });
    if (changed.some((r) => isReadyResult(r) && !r.alreadyOptimised)) ops().fireConfetti();
    finish(outcome.generation);
  };

  return { recompress };
}
