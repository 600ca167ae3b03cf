// Binds the actions to the elements of the page just drawn; called after every render.
import { bindPageDrops } from '../bridge/drops';
import { revealInFolder } from '../bridge/commands';
import type { App } from './context';
import { browseForInput, resetToIdle, startExport, startPreview } from './flows';

// A second press while the first one still waits (for a dialog) is ignored.
function oneAtATime(action: () => Promise<void>): () => void {
  let waiting = false;
  return () => {
    if (waiting) return;
    waiting = true;
    void action().finally(() => {
      waiting = false;
    });
  };
}

function bindDropZone(app: App, zone: HTMLElement): void {
  const browse = oneAtATime(() => browseForInput(app));
  zone.addEventListener('click', browse);
  zone.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    if (!event.repeat) browse();
  });
  bindPageDrops(app.dropZone);
}

function onClick(root: HTMLElement, id: string, handler: () => void): void {
  root.querySelector(`#${id}`)?.addEventListener('click', handler);
}

export function bindHandlers(app: App, root: HTMLElement): void {
  const zone = root.querySelector<HTMLElement>('#dropzone');
  if (zone) bindDropZone(app, zone);
  onClick(root, 'scan-btn', oneAtATime(() => startPreview(app)));
  onClick(root, 'export-btn', oneAtATime(() => startExport(app)));
  onClick(root, 'reveal-btn', () => {
    const folder = app.state.exportDir;
    if (folder !== null) revealInFolder(folder).catch(() => undefined);
  });
  for (const button of root.querySelectorAll('[id="reset-btn"]')) {
    button.addEventListener('click', () => resetToIdle(app));
  }
}
