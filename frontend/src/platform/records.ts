// The JSON records the core's commands answer and take, as the front end
// reads them. Keys keep the core's spelling.

/** One photo's answer of `handle_images` and the payload of "image_done". */
export interface CompressionResult {
  originalPath: string;
  compressedPath: string;
  originalSize: number;
  compressedSize: number;
  reductionPercent: number;
  compressedWidth: number;
  compressedHeight: number;
  alreadyOptimised: boolean;
  runId: number;
  error: string | null;
  originalSha256: string;
  geometryChanged: boolean;
  formatChanged: boolean;
  preservedOriginal: boolean;
  largerThanSource: boolean;
  deliveredSource: 'encoded' | 'unchanged' | 'metadataStripped';
  /** Added by the front end to answers of `handle_images`. */
  sourceRelativePath?: string;
}

/** One built-in marketplace preset of `get_presets`. */
export interface Preset {
  id: string;
  label: string;
  maxWidth: number;
  maxHeight: number;
  format: string;
  quality: number;
  targetKb: number;
  renameSuffix: string;
  sizingMode: string;
  recommendedMinWidth: number;
  recommendedMinHeight: number;
  allowedFormats: string[];
  notes: string[];
  // The Custom preset's record, as the picker hands it on, also carries the
  // panel's choices; the core never sends these.
  allowEnlarge?: boolean;
  transparentPad?: boolean;
  paddingColor?: string;
  preserveQuality?: boolean;
  cropToFill?: boolean;
}

/**
 * The settings record of `load_settings` and `save_settings` (snake_case on
 * the wire). The core gives every key; the record used after a failed load
 * has no `strip_exif` and no `auto_rename`, so the core's defaults apply.
 */
export interface AppSettings {
  compression_quality: number;
  method: string;
  strip_exif?: boolean;
  auto_rename?: boolean;
  output_folder?: string | null;
  send_diagnostics: boolean;
  vault_enabled?: boolean;
  backup_path?: string | null;
  verification_method?: string;
  last_verified?: string | null;
  backup_history?: unknown[];
}

/** The payload of "compression_progress". */
export interface CompressionProgressEvent {
  current: number;
  started?: number;
  total: number;
  error?: string;
}

/** The verdict of `inspect_image_file` on one file, and one entry of a folder scan. */
export interface InspectResult {
  path: string;
  originalFilename: string;
  status: 'ready' | 'unsupported' | 'corrupt' | 'unreadable';
  detectedSupportedFormat: string | null;
  canonicalExtension: string | null;
  correctedWorkingFilename: string;
  extensionMismatch: boolean;
  width: number | null;
  height: number | null;
  category: string;
  reason: string;
}

/** The answer of `scan_image_folder`. */
export interface FolderScanResult {
  files: InspectResult[];
  truncated: boolean;
  entriesVisited: number;
  filesVisited: number;
  category: string;
  reason: string;
  skippedPriorExports: number;
}

export interface PreflightIssue {
  severity: 'cannot_process' | 'warning';
  message: string;
}

/** One photo of a preflight answer (only photos with at least one issue are listed). */
export interface PreflightItem {
  path: string;
  fileName: string;
  issues: PreflightIssue[];
}

/** What a saved copy became: `save_single_compressed_image` and each success of an export. */
export interface SaveResult {
  requestedPath: string;
  finalPath: string;
  renamed: boolean;
  /** Present only when the written file could not be read back for the check. */
  verificationWarning?: string;
}

/** A save command's rejection, and each failure of an export. */
export interface SaveErrorRecord {
  kind: string;
  message: string;
}

/** One result's outcome of `export_compressed_images`: a save result or a save error. */
export interface ExportOutcome {
  compressedPath: string;
  saveResult?: SaveResult;
  saveError?: SaveErrorRecord;
}

/** The answer of `export_compressed_images`, one outcome per result in the given order. */
export interface ExportReport {
  outcomes: ExportOutcome[];
  cleanupWarning: boolean;
}

/** The answer of `probe_writable_folder`. */
export interface WriteProbeResult {
  writable: boolean;
  category: string;
}

/** One candidate of `discover_save_locations`. */
export interface SaveLocation {
  label: string;
  path: string;
  writable: boolean;
  recommended: boolean;
}
