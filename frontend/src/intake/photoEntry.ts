// The front end's record of one photo of the batch: a web-view file object
// that may carry the native path of a photo on disk (then it is empty and the
// core reads the bytes), whether the core has inspected it, and the subfolder
// it came from.

export type PhotoEntry = File & {
  readonly path?: string;
  readonly inspectionReady?: boolean;
  readonly sourceRelativePath?: string;
};
