/// <reference types="vite/client" />

declare module 'virtual:prv-notices' {
  const notices: { name: string; license: string; licenseText: string }[];
  export default notices;
}

/** The error-report endpoint built into the page ("" when none: see settings/diagnostics.ts). */
declare const __PRV_ERROR_REPORT_ENDPOINT__: string;
