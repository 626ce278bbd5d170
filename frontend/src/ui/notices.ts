export interface OpenSourceNotice {
  name: string;
  license: string;
  licenseText: string;
}

let loading: Promise<readonly OpenSourceNotice[]> | null = null;

/**
 * Every third-party component Pravolin ships, with its licence text. The
 * texts are a chunk of their own, fetched the first time the notices open.
 */
export function loadNotices(): Promise<readonly OpenSourceNotice[]> {
  loading ??= import('virtual:prv-notices').then((module) => module.default);
  return loading;
}
