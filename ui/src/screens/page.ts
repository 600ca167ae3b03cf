// Draws the whole page from the state: header, the current phase's screen, footer.
import type { AppState } from '../app/state';
import type { ProductManifest } from '../manifest';
import { renderFooter, renderHeader } from './chrome';
import { renderInputStep } from './input-step';
import { renderDone, renderError } from './outcome';
import { renderPreview } from './preview';
import { renderWorking } from './working';

export interface PageView {
  root: HTMLElement;
  state: AppState;
  manifest: ProductManifest;
  inShell: boolean;
}

export function renderScreen(state: AppState, manifest: ProductManifest): string {
  switch (state.phase) {
    case 'idle':
    case 'chosen':
      return renderInputStep(state, manifest);
    case 'scanning':
      return renderWorking('Step 2 · Free preview', state.inputPath);
    case 'preview':
      return renderPreview(state, manifest);
    case 'exporting':
      return renderWorking('Step 4 · Exporting', state.inputPath);
    case 'done':
      return renderDone(state);
    case 'error':
      return renderError(state);
  }
}

// Replaces the page at once, then binds the handlers to the new elements.
export function render(view: PageView, bindHandlers: (root: HTMLElement) => void): void {
  const { root, state, manifest, inShell } = view;
  root.innerHTML = `${renderHeader(manifest)}
<main>${renderScreen(state, manifest)}</main>
${renderFooter(manifest, inShell)}`;
  bindHandlers(root);
}
