// Small pieces of markup that several screens share.
import { escapeHtml } from '../html';

export function resetButton(label: string): string {
  return `<button id="reset-btn" class="btn btn-ghost" type="button">${escapeHtml(label)}</button>`;
}

export function highlights(items: readonly string[]): string {
  return `<ul class="highlights">${items.map((item) => `<li>${escapeHtml(item)}</li>`).join('')}</ul>`;
}
