// The preview screen: the integrity card, what the file holds, the limitations and the export card.
import type { AppState } from '../app/state';
import { escapeHtml } from '../html';
import type { ProductManifest } from '../manifest';
import { renderVisualProof } from '../proof/visual-proof';
import { isChecksumWarning, type PreviewModel, type PreviewSection } from '../report/adapter';
import { highlights, resetButton } from './parts';

export function renderIntegrityCard(model: PreviewModel): string {
  const [first, ...rest] = model.integrity;
  if (first === undefined) return '';
  const [look, mark] = isChecksumWarning(first) ? ['integrity-card warn', '!'] : ['integrity-card', '\u2713'];
  const details = rest.length > 0 ? `<details><summary>How we checked</summary>${highlights(rest)}</details>` : '';
  return `<section class="card ${look}">
<h2><span class="shield" aria-hidden="true">${mark}</span> ${escapeHtml(first)}</h2>${details}
</section>`;
}

export function renderTallies(model: PreviewModel): string {
  if (model.tallies.length === 0) return '';
  const boxes = model.tallies.map(
    (tally) =>
      `<div class="tally ${escapeHtml(tally.tone)}"><div class="n">${escapeHtml(String(tally.value))}</div><div class="lbl">${escapeHtml(tally.label)}</div></div>`,
  );
  return `<div class="tallies">${boxes.join('')}</div>`;
}

function sectionTable(columns: readonly string[], rows: readonly (readonly string[])[]): string {
  const head = columns.map((column) => `<th scope="col">${escapeHtml(column)}</th>`).join('');
  const body = rows.map((row) => `<tr>${row.map((value) => `<td>${escapeHtml(String(value))}</td>`).join('')}</tr>`);
  return `<div class="table-scroll"><table><thead><tr>${head}</tr></thead><tbody>${body.join('')}</tbody></table></div>`;
}

function sectionBody(section: PreviewSection): string {
  const { kind, columns = [], rows = [], items = [], text = '' } = section;
  if (kind === 'table' && columns.length > 0 && rows.length > 0) return sectionTable(columns, rows);
  if ((kind === 'list' || kind === 'stats') && items.length > 0) return highlights(items);
  if (kind === 'snippet' && text !== '') return `<blockquote class="snippet">${escapeHtml(text)}</blockquote>`;
  return '';
}

export function renderSection(section: PreviewSection): string {
  const note = section.note ? `<p class="hint">${escapeHtml(section.note)}</p>` : '';
  return `<div class="preview-section"><h3>${escapeHtml(section.title)}</h3>${sectionBody(section)}${note}</div>`;
}

function renderPreviewCard(state: AppState, manifest: ProductManifest, model: PreviewModel): string {
  const snippet =
    state.snippet !== null && state.snippet.trim() !== ''
      ? renderSection({ title: 'Recovered text (opening lines)', kind: 'snippet', text: state.snippet })
      : '';
  return `<section class="card">
<p class="step-label">Step 2 · Your free preview</p>
<h2>Here's what's in your file</h2>
<p class="headline">${escapeHtml(model.headline)}</p>
${renderTallies(model)}
${model.sections.map(renderSection).join('\n')}
${renderVisualProof(manifest, state.proof)}
${snippet}
<div class="actions">${resetButton('Preview another file')}</div>
</section>`;
}

export function renderLimitationsCard(model: PreviewModel): string {
  if (model.limitations.length === 0) return '';
  return `<section class="card">
<h2>What this tool can't do yet</h2>
${highlights(model.limitations)}
</section>`;
}

export function renderExportCard(model: PreviewModel): string {
  return `<section class="card export-card">
<p class="step-label">Step 3 · Export</p>
<h2>Export your recovered data</h2>
<p class="hint">Exporting this file will write:</p>
${highlights(model.exportPreview)}
<div class="actions"><button id="export-btn" class="btn btn-gold" type="button">Export to a folder…</button>${resetButton('Preview another file')}</div>
</section>`;
}

export function renderPreview(state: AppState, manifest: ProductManifest): string {
  const model = state.preview;
  if (model === null) return '';
  return [
    renderIntegrityCard(model),
    renderPreviewCard(state, manifest, model),
    renderLimitationsCard(model),
    renderExportCard(model),
  ].join('\n');
}
