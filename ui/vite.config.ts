/// <reference types="vitest/config" />
// Builds the page into dist/ at the top of the tree, where the executable's asset store reads it.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';

const fromHere = (path: string): string => fileURLToPath(new URL(path, import.meta.url));

const manifestPath = fromHere('../product/product.json');
const policyPath = fromHere('../app/content-security-policy.txt');
const manifestModuleId = 'virtual:product-manifest';

// The page's copy of the product manifest: every key of the document but "dev".
function productManifest(): Plugin {
  const resolvedId = `\0${manifestModuleId}`;
  return {
    name: 'morvelan-product-manifest',
    resolveId: (id) => (id === manifestModuleId ? resolvedId : null),
    load(id) {
      if (id !== resolvedId) return null;
      this.addWatchFile(manifestPath);
      const { dev: _dev, ...pageCopy } = JSON.parse(readFileSync(manifestPath, 'utf8')) as Record<string, unknown>;
      return `export default ${JSON.stringify(pageCopy)};`;
    },
  };
}

// The page carries the same security policy that the shell sends with it.
function securityPolicy(): Plugin {
  return {
    name: 'morvelan-security-policy',
    transformIndexHtml: (html) => html.replace('%CONTENT_SECURITY_POLICY%', readFileSync(policyPath, 'utf8').trim()),
  };
}

export default defineConfig({
  base: './',
  plugins: [productManifest(), securityPolicy()],
  server: { port: 5173, strictPort: true, host: '127.0.0.1' },
  build: {
    outDir: fromHere('../dist'),
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: false,
    assetsInlineLimit: 0,
  },
  test: {
    include: ['tests/**/*.test.ts'],
  },
});
