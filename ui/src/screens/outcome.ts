// The two endings of a run: the done card and the failure card.
import type { AppState } from '../app/state';
import { escapeHtml } from '../html';
import { resetButton } from './parts';

const reassurance = 'Your original file is exactly as it was — nothing has been changed.';

export function renderDone(state: AppState): string {
  const folder = `<br><strong>${escapeHtml(state.exportDir ?? '')}</strong>`;
  const outcome =
    state.partialNote !== null
      ? `<p class="done-banner">Partly exported — some files could not be saved</p>
<p class="hint">${escapeHtml(state.partialNote)}</p>
<p class="hint">What was saved is in:${folder}</p>`
      : `<p class="done-banner">\u2713 Exported — and your original is still untouched</p>
<p class="hint">Your recovered data was written to:${folder}</p>`;
  return `<section class="card">
${outcome}
<div class="actions"><button id="reveal-btn" class="btn btn-primary" type="button">Show me the folder</button>${resetButton('Preview another file')}</div>
</section>`;
}

export function renderError(state: AppState): string {
  const friendly = state.preview?.friendlyError;
  const [title, why, calm, action] = friendly
    ? [friendly.title, friendly.why, friendly.reassurance, 'Try a different file']
    : [
        "Sorry — something went wrong on our side, and don't worry, I haven't touched your original.",
        state.errorMessage ?? "The scan couldn't finish.",
        reassurance,
        'Start over',
      ];
  return `<section class="card"><div class="friendly-error" role="alert">
<h2>${escapeHtml(title)}</h2>
<p>${escapeHtml(why)}</p>
<p><strong>${escapeHtml(calm)}</strong></p>
<div class="actions">${resetButton(action)}</div>
</div></section>`;
}
