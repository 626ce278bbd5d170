import { describe, expect, it } from 'vitest';
import { commandPath, readEnvelope, settle } from './envelope';

describe('readEnvelope', () => {
  const cases: { name: string; raw: unknown; ok?: boolean; value?: unknown; throws?: boolean }[] = [
    { name: 'answer text', raw: '{"ok":true,"value":[1,2]}', ok: true, value: [1, 2] },
    { name: 'null answer', raw: { ok: true, value: null }, ok: true, value: null },
    { name: 'text rejection', raw: '{"ok":false,"error":"Command x not found"}', ok: false, value: 'Command x not found' },
    { name: 'object rejection', raw: { ok: false, error: { kind: 'disk_full', message: 'm' } }, ok: false, value: { kind: 'disk_full', message: 'm' } },
    { name: 'broken json', raw: '{"ok":', throws: true },
    { name: 'missing value', raw: { ok: true }, throws: true },
    { name: 'ok not boolean', raw: { ok: 'true', value: 1 }, throws: true },
    { name: 'array', raw: [true], throws: true },
    { name: 'null', raw: null, throws: true },
  ];
  for (const c of cases) {
    it(c.name, () => {
      if (c.throws) {
        expect(() => readEnvelope(c.raw)).toThrow('The application sent an unreadable answer');
        return;
      }
      const e = readEnvelope(c.raw);
      expect(e.ok).toBe(c.ok);
      expect(e.ok ? e.value : e.error).toEqual(c.value);
    });
  }
});

describe('settle', () => {
  it('answers the value', () => {
    expect(settle({ ok: true, value: 5 })).toBe(5);
  });
  it('throws the rejection itself', () => {
    expect(() => settle({ ok: false, error: 'no' })).toThrow();
    try {
      settle({ ok: false, error: { kind: 'k' } });
    } catch (e) {
      expect(e).toEqual({ kind: 'k' });
    }
  });
});

describe('commandPath', () => {
  const cases = [
    ['frontend_ready', '/ipc/frontend_ready'],
    ['plugin:app|version', '/ipc/plugin%3Aapp%7Cversion'],
    ['../x', '/ipc/..%2Fx'],
  ];
  for (const [name, path] of cases) {
    it(name, () => expect(commandPath(name)).toBe(path));
  }
});
