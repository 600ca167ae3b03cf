import { describe, expect, it } from 'vitest';
import { initialAppState, type AppState } from '../../src/app/state';
import { escapeHtml } from '../../src/html';
import type { ProductManifest } from '../../src/manifest';
import type { PreviewModel, PreviewSection } from '../../src/report/adapter';
import { renderHeader } from '../../src/screens/chrome';
import { renderInputStep } from '../../src/screens/input-step';
import { renderError } from '../../src/screens/outcome';
import { renderIntegrityCard, renderLimitationsCard, renderSection } from '../../src/screens/preview';

const bareManifest: ProductManifest = {
  productName: 'Morvelan',
  reportKind: 'morvelan',
  inputMode: 'file',
  acceptedExtensions: ['fp5'],
};

function model(changes: Partial<PreviewModel>): PreviewModel {
  return {
    ok: true,
    headline: '',
    tallies: [],
    sections: [],
    integrity: [],
    limitations: [],
    exportPreview: [],
    artefactPaths: [],
    snippetPath: null,
    ...changes,
  } as PreviewModel;
}

describe('integrity and limitations cards', () => {
  it.each([
    { lines: [], card: false, details: 0 },
    { lines: ['Verified.'], card: true, details: 0 },
    { lines: ['Verified.', 'Note A', 'Note <B>'], card: true, details: 1 },
  ])('$lines.length integrity lines', ({ lines, card, details }) => {
    const html = renderIntegrityCard(model({ integrity: lines }));
    expect(html.includes('integrity-card')).toBe(card);
    expect(html.split('<summary>How we checked</summary>').length - 1).toBe(details);
    if (details) expect(html).toContain('<li>Note A</li><li>Note &lt;B&gt;</li>');
  });

  const verifiedLine = 'Your original is untouched — checksum verified (SHA-256 aaaaaaaaaaaa… identical before and after the scan).';
  const changedLine =
    "Heads-up: the file's checksum changed during the scan (before aaaaaaaaaaaa…, after bbbbbbbbbbbb…). Please tell us — this should never happen.";
  it.each([
    { first: verifiedLine, card: 'card integrity-card', mark: '\u2713' },
    { first: 'A note from the report.', card: 'card integrity-card', mark: '\u2713' },
    { first: changedLine, card: 'card integrity-card warn', mark: '!' },
  ])('marks the card by its first line: $mark for "$first"', ({ first, card, mark }) => {
    const html = renderIntegrityCard(model({ integrity: [first, changedLine] }));
    expect(html).toContain(`<section class="${card}">`);
    expect(html).toContain(`<h2><span class="shield" aria-hidden="true">${mark}</span> ${escapeHtml(first)}</h2>`);
  });

  it('draws no limitations card without limitations', () => {
    expect(renderLimitationsCard(model({}))).toBe('');
    expect(renderLimitationsCard(model({ limitations: ['One'] }))).toContain("<h2>What this tool can't do yet</h2>");
  });
});

describe('sections', () => {
  it.each<[string, PreviewSection, string]>([
    ['a table', { title: 'T', kind: 'table', columns: ['A', 'B'], rows: [['1', '2']] }, '<div class="table-scroll"><table><thead><tr><th scope="col">A</th><th scope="col">B</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table></div>'],
    ['a list', { title: 'T', kind: 'list', items: ['x'] }, '<ul class="highlights"><li>x</li></ul>'],
    ['stats', { title: 'T', kind: 'stats', items: ['y'] }, '<ul class="highlights"><li>y</li></ul>'],
    ['a snippet', { title: 'T', kind: 'snippet', text: 'a\n<b>' }, '<blockquote class="snippet">a\n&lt;b&gt;</blockquote>'],
  ])('draws %s', (_, section, body) => {
    expect(renderSection(section)).toBe(`<div class="preview-section"><h3>T</h3>${body}</div>`);
  });

  it('keeps the heading and note of a section with nothing to show', () => {
    expect(renderSection({ title: 'Empty', kind: 'table', columns: ['A'], rows: [], note: '0 records in this table.' })).toBe(
      '<div class="preview-section"><h3>Empty</h3><p class="hint">0 records in this table.</p></div>',
    );
  });
});

describe('texts for a manifest without its optional keys', () => {
  it('falls back to the built-in labels, endorsement and an empty hint', () => {
    const step = renderInputStep(initialAppState(), bareManifest);
    expect(step).toContain('<h2>Choose what to look inside</h2>');
    expect(step).toContain('aria-label="Choose input — press Enter to browse, or drag a file here"');
    expect(step).toContain('<p><strong>Choose a file</strong></p>');
    expect(step).toContain('<p class="hint"></p>');
    expect(renderHeader(bareManifest)).toContain('<p class="endorsement"><strong>by Stoneveil</strong></p>');
  });

  it('reads "The scan couldn\'t finish." on a failure card without a message', () => {
    const state: AppState = { ...initialAppState(), phase: 'error' };
    expect(renderError(state)).toContain("<p>The scan couldn't finish.</p>");
  });
});
