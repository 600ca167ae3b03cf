// The page's start-up: title, accent colour, the first render and the drop subscriptions.
import { isInShell } from '../bridge/commands';
import { bindNativeDrops, blockStrayDrops, stageDroppedFile } from '../bridge/drops';
import type { ProductManifest } from '../manifest';
import { render } from '../screens/page';
import type { App } from './context';
import { useDroppedPath } from './flows';
import { bindHandlers } from './handlers';
import { initialAppState } from './state';

export function startApp(root: HTMLElement, manifest: ProductManifest): App {
  document.title = `${manifest.productName} — free preview`;
  const tint = manifest.brand?.tint;
  if (tint) document.documentElement.style.setProperty('--tint', tint);

  const inShell = isInShell();
  const state = initialAppState();
  const app: App = {
    manifest,
    state,
    root,
    dropZone: {
      config: manifest,
      getZone: () => root.querySelector<HTMLElement>('#dropzone'),
      onPath: (path, note) => useDroppedPath(app, path, note),
      onFile: async (file, note) => useDroppedPath(app, await stageDroppedFile(file), note),
      onReject: (message) => {
        state.dropMessage = { tone: 'warn', text: message };
        app.render();
      },
    },
    render: () => render({ root, state, manifest, inShell }, (page) => bindHandlers(app, page)),
  };

  app.render();
  blockStrayDrops();
  void bindNativeDrops(app.dropZone);
  return app;
}
