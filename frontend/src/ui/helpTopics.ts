// Short, fixed advice for what can go wrong with a photo or a save, keyed by
// topic. The programs it names are this platform's (ADVICE_TOOLS).

import { ADVICE_TOOLS } from './adviceTools';

export interface HelpTopic {
  title: string;
  oneliner: string;
}

export const HELP_TOPIC_KEYS = [
  'CORRUPT_PHOTO',
  'DISK_FULL',
  'PHOTO_DIDNT_SAVE',
  'COMPRESSED_COPY_MISSING',
  'UNSAFE_SOURCE_PHOTO',
  'UNSUPPORTED_FORMAT',
  'SKIPPED_FILES',
  'UNPROCESSABLE_FILE',
  'NON_PHOTO_FILE',
  'CUSTOM_CROP',
] as const;

export type HelpTopicKey = (typeof HELP_TOPIC_KEYS)[number];

type TopicEntry = HelpTopic | ((platform: string) => HelpTopic);

const TOPICS: Record<HelpTopicKey, TopicEntry> = {
  CORRUPT_PHOTO: {
    title: "I couldn't process this photo",
    oneliner:
      `Choose another copy. If it opens in ${ADVICE_TOOLS.reopen}, use Save as or Export to make a new JPEG or PNG, then add that copy. If it will not open, restore or retake it.`,
  },
  DISK_FULL: {
    title: 'Not Enough Space',
    oneliner:
      'Free some space, or choose Desktop, Downloads, another drive, or a USB stick. Then save again. Your original photos are unchanged.',
  },
  PHOTO_DIDNT_SAVE: {
    title: 'Save Failed',
    oneliner:
      'Choose a different local folder, such as Desktop or Downloads, and save again. Your original photo is unchanged.',
  },
  COMPRESSED_COPY_MISSING: {
    title: 'Compressed Copy Missing',
    oneliner:
      'Click Recompress remaining, then save again. Choosing another folder will not restore a missing copy. Your already-saved photos are safe.',
  },
  UNSAFE_SOURCE_PHOTO: {
    title: 'Source Photo Needs Replacing',
    oneliner:
      'Download the photo fully, or copy it to Desktop or Downloads. Add that copy and compress it again. Choosing another save folder will not fix the source photo.',
  },
  UNSUPPORTED_FORMAT: {
    title: 'This File Needs Converting',
    oneliner:
      `For HEIC or another unsupported format, use ${ADVICE_TOOLS.convert} to export a JPEG or PNG, then add it. Do not choose documents, PDFs, or text files.`,
  },
  SKIPPED_FILES: {
    title: 'How to fix skipped files',
    oneliner:
      'The list may include small photos, unsupported formats, or damaged photos. For Custom Crop, turn on "Allow smaller images to be enlarged", or choose "Fit within \u2014 keep proportions" or "Exact size \u2014 keep whole image". For unsupported or damaged photos, add a new JPEG or PNG copy.',
  },
  UNPROCESSABLE_FILE: {
    title: 'Choose a readable photo',
    oneliner:
      `Choose a supported photo, such as JPEG, PNG, or WebP. For HEIC, export a JPEG or PNG in ${ADVICE_TOOLS.convert}. Do not choose documents, PDFs, or text files.`,
  },
  NON_PHOTO_FILE: {
    title: 'This is not a photo',
    oneliner:
      'Pravolin only processes photo files \u2014 JPEG, PNG, WebP, BMP, or TIFF. Remove this file from the batch. For a video, export a still frame as JPEG or PNG in your video app and add that photo instead.',
  },
  CUSTOM_CROP: {
    title: 'This photo is too small to crop',
    oneliner:
      'Turn on "Allow smaller images to be enlarged" and apply your settings again, or choose "Fit within \u2014 keep proportions" or "Exact size \u2014 keep whole image". For a sharper crop, use a larger original photo.',
  },
};

export function isHelpTopicKey(value: unknown): value is HelpTopicKey {
  return typeof value === 'string' && (HELP_TOPIC_KEYS as readonly string[]).includes(value);
}

/** The title and advice the help modal shows for a topic, or null for an unknown key. */
export function helpTopicContent(key: string, platform: string): HelpTopic | null {
  if (!isHelpTopicKey(key)) return null;
  const entry = TOPICS[key];
  return typeof entry === 'function' ? entry(platform) : entry;
}

/** The platform a help request names: a preset label without its leading "For ", or "saved". */
export function helpPlatformLabel(label?: string | null): string {
  const name = (label ?? '').replace(/^for\s+/i, '').trim();
  return name === '' ? 'saved' : name;
}
