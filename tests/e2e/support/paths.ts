import { join, resolve } from 'node:path';

/** The build folder the suites run against ($PRV_BUILD_DIR, default build/). */
export const buildDir = resolve(process.env.PRV_BUILD_DIR ?? join(__dirname, '../../../build'));
export const distDir = join(buildDir, 'frontend', 'dist');
export const fixturesDistDir = join(buildDir, 'frontend', 'dist-fixtures');
export const browserHostPath = join(buildDir, 'src', 'pravolin-browser-host');
