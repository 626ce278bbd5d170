/// <reference types="vite/client" />

declare module 'virtual:prv-notices' {
  const notices: { name: string; license: string; licenseText: string }[];
  export default notices;
}
