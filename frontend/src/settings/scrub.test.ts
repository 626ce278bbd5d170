import { describe, expect, test } from 'vitest';
import {
  KEY_PREFIXES,
  reportMessageOf,
  scrubAll,
  scrubReportEvent,
  scrubSensitiveData,
  scrubUserPaths,
  scrubValue,
  setDiagnosticsConsent,
  type ReportEvent,
} from './diagnostics';

describe('scrubUserPaths', () => {
  test.each<[string, string, string]>([
    // Drive paths.
    ['a drive path', 'Failed to open C:\\Users\\ann\\Pictures\\a.jpg now', 'Failed to open <redacted-path> now'],
    ['forward slashes', 'at d:/photos/shop/b.png', 'at <redacted-path>'],
    ['a drive root', 'E:\\', '<redacted-path>'],
    ['stops at a quote', '"C:\\data\\x.jpg" gone', '"<redacted-path>" gone'],
    ['stops at a pipe', 'C:\\a\\b|next', '<redacted-path>|next'],
    ['not inside a word', 'xC:\\a', 'xC:\\a'],
    // Network paths.
    ['a network path', 'see \\\\server\\share\\ann\\a.jpg ok', 'see <redacted-path> ok'],
    ['a network host alone', '\\\\server only', '\\\\server only'],
    // Unix-style roots, including the ones Linux keeps user data under.
    ...(
      [
        '/Users/ann/a.jpg',
        '/home/ann/Pictures/a.jpg',
        '/tmp/x/a.jpg',
        '/var/folders/a.jpg',
        '/private/var/a.jpg',
        '/mnt/usb/a.jpg',
        '/media/ann/card/a.jpg',
        '/root/Pictures/a.jpg',
        '/srv/photos/a.jpg',
        '/opt/shop/a.jpg',
        '/run/user/1000/doc/a.jpg',
      ] as const
    ).map((path): [string, string, string] => [`the root of ${path}`, `open ${path} failed`, 'open <redacted-path> failed']),
    ['a root alone is kept', '/home', '/home'],
    ['the letter case counts', '/HOME/ann/a.jpg', '/HOME/ann/a.jpg'],
    ['other roots are kept', '/usr/lib/x.so', '/usr/lib/x.so'],
    ['not after a colon', 'file:/home/ann', 'file:/home/ann'],
    ['up to a quote', "'/home/ann/a b.jpg'", "'<redacted-path> b.jpg'"],
    // The user-name rules catch what the path rules leave.
    ['a percent-encoded user folder', 'C%3A%5CUsers%5CAnn%20Lee%5CPictures%5Ca.jpg', 'C%3A%5CUsers%5C<user>%5CPictures%5Ca.jpg'],
    ['percent-encoded with slashes, any case', 'c%3a%2fusers%2fann%2fx', 'c%3a%2fusers%2f<user>%2fx'],
    ['a percent-encoded name with nothing after it is kept', 'C%3A%5CUsers%5Cann', 'C%3A%5CUsers%5Cann'],
  ])('%s', (_name, input, expected) => {
    expect(scrubUserPaths(input)).toBe(expected);
  });
});

describe('scrubSensitiveData', () => {
  test.each<[string, string, string]>([
    ['an e-mail address', 'mail ann.lee+shop@example.co.uk now', 'mail <redacted-email> now'],
    ['two addresses', 'a@b.io,c_d@e-f.org', '<redacted-email>,<redacted-email>'],
    ['no top-level domain', 'ann@localhost', 'ann@localhost'],
    ['a one-letter domain end', 'ann@example.c', 'ann@example.c'],
    ...KEY_PREFIXES.map((prefix): [string, string, string] => [
      `a key starting ${prefix}`,
      `key ${prefix}abcdefghij0123456789 end`,
      'key <redacted-key> end',
    ]),
    ['a prefix in capitals', 'SK_ABCDEFGHIJ0123456789-_', '<redacted-key>'],
    ['19 characters after the prefix are kept', 'sk_abcdefghij012345678', 'sk_abcdefghij012345678'],
    ['another prefix is kept', 'tk_abcdefghij0123456789', 'tk_abcdefghij0123456789'],
    ['inside a word it is kept', 'xsk_abcdefghij0123456789', 'xsk_abcdefghij0123456789'],
  ])('%s', (_name, input, expected) => {
    expect(scrubSensitiveData(input)).toBe(expected);
  });

  test('the four prefixes are two or three lower-case letters and an underscore', () => {
    expect(KEY_PREFIXES).toHaveLength(4);
    for (const prefix of KEY_PREFIXES) expect(prefix).toMatch(/^[a-z]{2,3}_$/);
  });
});

describe('scrubAll', () => {
  test.each<[string, string, string]>([
    ['a query and fragment go', 'GET https://example.com/a/b?token=x#frag failed', 'GET https://example.com/a/b failed'],
    ['credentials go', 'http://ann:secret@example.com:8080/x', 'http://example.com:8080/x'],
    ['any letter case', 'HTTPS://Example.com/A?q=1', 'https://example.com/A'],
    ['ends at a quote', '"https://a.io/p?q=1" and', '"https://a.io/p" and'],
    ['an address that cannot be parsed', 'see https://[bad/x done', 'see <redacted-url> done'],
    ['a path inside an address', 'https://a.io/home/ann/x', 'https://a.io<redacted-path>'],
    ['every rule in one text', 'ann@example.com at C:\\Users\\ann\\a.jpg with sk_abcdefghij0123456789', '<redacted-email> at <redacted-path> with <redacted-key>'],
    ['an e-mail in a query is gone with the query', 'https://a.io/x?mail=ann@example.com', 'https://a.io/x'],
    ['plain text is kept', 'WebP compression failed: out of memory', 'WebP compression failed: out of memory'],
  ])('%s', (_name, input, expected) => {
    expect(scrubAll(input)).toBe(expected);
  });
});

describe('scrubValue', () => {
  test.each<[string, unknown, unknown]>([
    ['a text', '/home/ann/a.jpg', '<redacted-path>'],
    ['a number', 3, 3],
    ['null', null, null],
    ['a list of texts', ['C:\\a\\b.jpg', 'ok'], ['<redacted-path>', 'ok']],
    [
      'sensitive names in any case',
      { PASSWORD: 'p', Email: 'a@b.io', access_token: 't', accessToken: 't', REFRESHTOKEN: 't', refresh_token: 't', authorization: 'x', ciphertext: 'c' },
      {
        PASSWORD: '<redacted>',
        Email: '<redacted>',
        access_token: '<redacted>',
        accessToken: '<redacted>',
        REFRESHTOKEN: '<redacted>',
        refresh_token: '<redacted>',
        authorization: '<redacted>',
        ciphertext: '<redacted>',
      },
    ],
    ['only whole names count', { emails: 'x', access__token: 'y', my_password: 'z' }, { emails: 'x', access__token: 'y', my_password: 'z' }],
    ['a sensitive object is replaced whole', { password: { a: 1 } }, { password: '<redacted>' }],
    ['nested records', { a: { b: ['mail ann@x.org'] } }, { a: { b: ['mail <redacted-email>'] } }],
  ])('%s', (_name, input, expected) => {
    expect(scrubValue(input)).toEqual(expected);
  });

  test('changes the value in place and walks a cycle once', () => {
    const record: Record<string, unknown> = { path: '/tmp/x' };
    record.self = record;
    const list = ['/home/ann/a'];
    record.list = list;
    expect(scrubValue(record)).toBe(record);
    expect(record.path).toBe('<redacted-path>');
    expect(record.self).toBe(record);
    expect(list[0]).toBe('<redacted-path>');
  });
});

describe('reportMessageOf', () => {
  test.each<[string, unknown, string]>([
    ['an Error', new Error('boom'), 'boom'],
    ['a text', 'C:\\a.jpg', 'C:\\a.jpg'],
    ['a message field', { message: 'failed' }, 'failed'],
    ['an empty message field', { message: '' }, ''],
    ['a kind without a message', { kind: 'disk_full' }, 'disk_full'],
    ['a message that is no text', { message: 3, kind: 'permission' }, 'permission'],
    ['anything else', 42, 'Unexpected failure'],
    ['null', null, 'Unexpected failure'],
  ])('%s', (_name, error, expected) => {
    expect(reportMessageOf(error)).toBe(expected);
  });
});

describe('scrubReportEvent', () => {
  const event = (): ReportEvent & { tags: Record<string, string>; fingerprint: string[] } => ({
    message: 'Save failed at /home/ann/out',
    exception: {
      values: [{ value: 'open C:\\Users\\ann\\a.jpg', stacktrace: { frames: [{ filename: 'https://app.local/assets/x.js?v=1' }, {}] } }],
    },
    request: { url: 'http://127.0.0.1:4000/index.html?token=secret' },
    extra: { surface: 'batch_export', password: 'p', paths: ['/media/card/a.jpg'] },
    breadcrumbs: [
      { category: 'console', message: 'Writing /home/ann/Pictures/a.jpg', data: { arguments: ['Writing', '/home/ann/Pictures/a.jpg'], logger: 'console' } },
      {
        category: 'console',
        message: 'Failed to read dropped entry /Summer Sale/beach 2.jpg: Permission denied (see https://a.io/help)',
        data: { arguments: ['Failed to read dropped entry /Summer Sale/beach 2.jpg: Permission denied', 'at /shop/red shoe.png'], logger: 'console' },
      },
      { category: 'ui.click', message: 'div.card > button.save-btn[aria-label="Save holiday \\"2\\"].jpg"][title="holiday.jpg"]' },
      { category: 'ui.click', message: 'main > button[type="button"][name="x"] > span[title="a > b"]' },
      { category: 'navigation', data: { from: '/index.html', to: 'https://a.io/x?q=ann@x.org' } },
    ],
    tags: { operation: 'batch_export', reason: 'C:\\x' },
    fingerprint: ['pravolin', 'batch_export', 'unexpected'],
  });

  test('drops every event without consent', async () => {
    await setDiagnosticsConsent(false);
    expect(scrubReportEvent(event())).toBeUndefined();
  });

  test('scrubs the message, exceptions, request, extra and breadcrumbs with consent', async () => {
    // Outside the application the client is never started, but the consent is kept.
    await setDiagnosticsConsent(true);
    const scrubbed = scrubReportEvent(event());
    await setDiagnosticsConsent(false);
    expect(scrubbed).toEqual({
      message: 'Save failed at <redacted-path>',
      exception: {
        values: [{ value: 'open <redacted-path>', stacktrace: { frames: [{ filename: 'https://app.local/assets/x.js' }, {}] } }],
      },
      request: { url: 'http://127.0.0.1:4000/index.html' },
      extra: { surface: 'batch_export', password: '<redacted>', paths: ['<redacted-path>'] },
      breadcrumbs: [
        { category: 'console', message: 'Writing <redacted-path>', data: { arguments: ['Writing', '<redacted-path>'], logger: 'console' } },
        {
          category: 'console',
          message: 'Failed to read dropped entry <redacted-path>: Permission denied (see https://a.io/help)',
          data: { arguments: ['Failed to read dropped entry <redacted-path>: Permission denied', 'at <redacted-path>'], logger: 'console' },
        },
        { category: 'ui.click', message: 'div.card > button.save-btn[aria-label][title]' },
        { category: 'ui.click', message: 'main > button[type][name] > span[title]' },
        { category: 'navigation', data: { from: '/index.html', to: 'https://a.io/x' } },
      ],
      // Tags and the fingerprint are left as they are.
      tags: { operation: 'batch_export', reason: 'C:\\x' },
      fingerprint: ['pravolin', 'batch_export', 'unexpected'],
    });
  });

  test('a request address that cannot be parsed is redacted', async () => {
    await setDiagnosticsConsent(true);
    const scrubbed = scrubReportEvent({ request: { url: 'not a url' } });
    await setDiagnosticsConsent(false);
    expect(scrubbed?.request?.url).toBe('<redacted-url>');
  });
});
