// Step 1: choosing the database file.
import type { AppState } from '../app/state';
import { escapeHtml } from '../html';
import type { ProductManifest } from '../manifest';

function dropZoneContent(state: AppState, manifest: ProductManifest): string {
  if (state.inputPath !== null) {
    return `<p class="chosen">${escapeHtml(state.inputPath)}</p>
<p class="hint">Drag in another, or click to choose a different one.</p>`;
  }
  return `<span class="icon" aria-hidden="true">\u{1F4C1}</span>
<p><strong>${escapeHtml(manifest.inputLabel ?? 'Choose a file')}</strong></p>
<p class="hint">Drag one in, or click to browse.</p>
<p class="hint">${escapeHtml(manifest.inputHint ?? '')}</p>`;
}

function dropMessage(state: AppState): string {
  const message = state.dropMessage;
  return message ? `<p class="drop-msg ${escapeHtml(message.tone)}">${escapeHtml(message.text)}</p>` : '';
}

export function renderInputStep(state: AppState, manifest: ProductManifest): string {
  const zoneName = `${manifest.inputLabel ?? 'Choose input'} — press Enter to browse, or drag a file here`;
  const disabled = state.inputPath === null ? ' disabled' : '';
  return `<section class="card">
<p class="step-label">Step 1 · Free</p>
<h2>${escapeHtml(manifest.inputLabel ?? 'Choose what to look inside')}</h2>
<div id="dropzone" class="dropzone" role="button" tabindex="0" aria-label="${escapeHtml(zoneName)}" aria-describedby="drop-msg">
${dropZoneContent(state, manifest)}
</div>
<div id="drop-msg" class="drop-msg-region" role="status" aria-live="polite">${dropMessage(state)}</div>
<div class="actions"><button id="scan-btn" class="btn btn-primary" type="button"${disabled}>See what's recoverable — free</button></div>
<p class="hint">The free preview reads your file and shows you exactly what's inside. Nothing is exported and nothing is changed until you say so.</p>
</section>`;
}
