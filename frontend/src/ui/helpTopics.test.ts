import { describe, expect, test } from 'vitest';
import { HELP_TOPIC_KEYS, helpPlatformLabel, helpTopicContent } from './helpTopics';

describe('helpTopicContent', () => {
  test.each([
    ['CORRUPT_PHOTO', "I couldn't process this photo", 'Choose another copy.'],
    ['DISK_FULL', 'Not Enough Space', 'Free some space'],
    ['PHOTO_DIDNT_SAVE', 'Save Failed', 'Choose a different local folder'],
    ['COMPRESSED_COPY_MISSING', 'Compressed Copy Missing', 'Click Recompress remaining'],
    ['UNSAFE_SOURCE_PHOTO', 'Source Photo Needs Replacing', 'Download the photo fully'],
    ['UNSUPPORTED_FORMAT', 'This File Needs Converting', 'For HEIC or another unsupported format'],
    ['SKIPPED_FILES', 'How to fix skipped files', 'The list may include small photos'],
    ['UNPROCESSABLE_FILE', 'Choose a readable photo', 'Choose a supported photo'],
    ['NON_PHOTO_FILE', 'This is not a photo', 'Pravolin only processes photo files \u2014 JPEG'],
    ['CUSTOM_CROP', 'This photo is too small to crop', 'Turn on "Allow smaller images to be enlarged"'],
  ])('%s', (key, title, start) => {
    const topic = helpTopicContent(key, 'Etsy');
    expect(topic?.title).toBe(title);
    expect(topic?.oneliner.startsWith(start)).toBe(true);
    // Advice for this platform: no other platform's tools.
    expect(topic?.oneliner).not.toMatch(/Paint|Preview|Explorer|Finder|C:\\/);
  });

  test('every key has an entry and nothing else does', () => {
    expect(HELP_TOPIC_KEYS).toHaveLength(10);
    expect(helpTopicContent('NOT_A_TOPIC', 'saved')).toBeNull();
    expect(helpTopicContent('disk_full', 'saved')).toBeNull();
  });

  test('the option names use em dashes', () => {
    expect(helpTopicContent('CUSTOM_CROP', 'saved')?.oneliner).toContain('Fit within \u2014 keep proportions');
  });
});

describe('helpPlatformLabel', () => {
  test.each<[string | undefined | null, string]>([
    ['For Etsy', 'Etsy'],
    ['for   Shopify', 'Shopify'],
    ['FOR Amazon ', 'Amazon'],
    ['Print on Demand', 'Print on Demand'],
    ['Fortnite', 'Fortnite'],
    ['For ', 'saved'],
    ['   ', 'saved'],
    ['', 'saved'],
    [undefined, 'saved'],
    [null, 'saved'],
  ])('%j gives %j', (label, expected) => {
    expect(helpPlatformLabel(label)).toBe(expected);
  });
});
