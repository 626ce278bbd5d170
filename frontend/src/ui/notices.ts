import notices from 'virtual:prv-notices';

export interface OpenSourceNotice {
  name: string;
  license: string;
  licenseText: string;
}

/** Every third-party component Pravolin ships, with its licence text. */
export const OPEN_SOURCE_NOTICES: readonly OpenSourceNotice[] = notices;
