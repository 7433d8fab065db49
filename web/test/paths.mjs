// Where the web tests find the builds of scripts/web.
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const nativeDir = process.env.FENWAX_WEB_NATIVE ?? join(root, 'build-web/native');
export const wasmDir = process.env.FENWAX_WEB_WASM ?? join(root, 'build-web/wasm');
export const pageDir = join(wasmDir, 'page');
