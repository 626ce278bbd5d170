// Whether the web view can open a dropped photo: its header must name a
// size the core accepts before the page decodes a single pixel of it.

import { fileReader, readHeaderSize, withinDecodeLimits } from './imageHeader';
import { TOO_LARGE_MESSAGE } from './review';

export const COULD_NOT_OPEN_MESSAGE = 'This photo could not be opened.';

async function decodeInPage(file: Blob): Promise<void> {
  const bitmap = await createImageBitmap(file);
  bitmap.close();
}

/**
 * Why an in-memory photo cannot be opened (the core's sentence), or null
 * when it can. The web view has no TIFF decoder: a TIFF whose header reads
 * is left to the core.
 */
export async function inMemoryPhotoProblem(file: Blob, decode: (file: Blob) => Promise<void> = decodeInPage): Promise<string | null> {
  let header;
  try {
    header = await readHeaderSize(fileReader(file), file.size);
  } catch {
    return COULD_NOT_OPEN_MESSAGE;
  }
  if (!header) return COULD_NOT_OPEN_MESSAGE;
  if (!withinDecodeLimits(header)) return TOO_LARGE_MESSAGE;
  if (header.format === 'tiff') return null;
  try {
    await decode(file);
    return null;
  } catch {
    return COULD_NOT_OPEN_MESSAGE;
  }
}
