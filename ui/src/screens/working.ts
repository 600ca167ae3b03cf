// The card shown while a preview or an export runs; it has no controls.
import { escapeHtml } from '../html';

export function renderWorking(stepLabel: string, inputPath: string | null): string {
  return `<section class="card" aria-live="polite">
<p class="step-label">${escapeHtml(stepLabel)}</p>
<h2><span class="spinner" role="status" aria-label="Working"></span>\u00a0 Reading your file…</h2>
<p class="hint">Looking inside <strong>${escapeHtml(inputPath ?? '')}</strong>. Your original is only ever read — never changed.</p>
</section>`;
}
