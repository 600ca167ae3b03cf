// The block under the preview's tables that shows the preview came from the user's own file:
// a short text for the kind "data", otherwise thumbnails of the image files the run wrote.
import { escapeHtml } from '../html';
import type { ProductManifest, VisualProofConfig } from '../manifest';
import { makeThumbnails, type ProofThumb } from '../bridge/commands';
import { bareExtension, extensionOf } from '../bridge/drops';
import type { PreviewModel } from '../report/types';

export type { ProofThumb };

// What the preview keeps of the proof it loaded.
export interface ProofResult {
  thumbs: ProofThumb[];
  totalFound: number;
  elapsedMs: number;
}

const defaultMaxShown = 8;
const defaultThumbMaxEdge = 240;

type ProofManifest = Pick<ProductManifest, 'visualProof'>;

export function proofCandidates(manifest: ProofManifest, model: Pick<PreviewModel, 'artefactPaths'>): string[] {
  const proof = manifest.visualProof;
  if (!proof || proof.kind === 'data') return [];
  const wanted = (proof.sourceExtensions ?? []).map(bareExtension);
  if (wanted.length === 0) return [];
  return (model.artefactPaths ?? []).filter((path) => wanted.includes(extensionOf(path)));
}

// Never fails: a failed thumbnail call gives no thumbnails.
export async function loadVisualProof(
  manifest: ProofManifest,
  model: Pick<PreviewModel, 'artefactPaths'>,
): Promise<ProofResult> {
  const candidates = proofCandidates(manifest, model);
  const nothing: ProofResult = { thumbs: [], totalFound: candidates.length, elapsedMs: 0 };
  const proof = manifest.visualProof;
  if (!proof || candidates.length === 0) return nothing;
  const shown = Math.max(1, proof.maxShown ?? defaultMaxShown);
  const started = performance.now();
  try {
    const thumbs = await makeThumbnails(candidates.slice(0, shown), proof.thumbMaxEdge ?? defaultThumbMaxEdge);
    return { thumbs, totalFound: candidates.length, elapsedMs: performance.now() - started };
  } catch {
    return { ...nothing, elapsedMs: performance.now() - started };
  }
}

export function proofAltText(
  proof: Pick<VisualProofConfig, 'kind' | 'altTemplate'>,
  thumb: Pick<ProofThumb, 'name'>,
  position: number,
  totalFound: number,
): string {
  const template =
    proof.altTemplate ??
    (proof.kind === 'rendered-page'
      ? 'A small preview of your recovered document'
      : 'Recovered picture {i} of {total} from your file');
  return template
    .replaceAll('{i}', String(position))
    .replaceAll('{total}', String(totalFound))
    .replaceAll('{name}', thumb.name);
}

function pixels(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.round(value) : 0;
}

function thumbFigure(proof: VisualProofConfig, thumb: ProofThumb, index: number, totalFound: number): string {
  const width = pixels(thumb.width);
  const height = pixels(thumb.height);
  const ratio = width > 0 && height > 0 ? `${width} / ${height}` : '1 / 1';
  const alt = escapeHtml(proofAltText(proof, thumb, index + 1, totalFound));
  return (
    `<figure class="proof-thumb" style="aspect-ratio: ${ratio}">` +
    `<img src="${escapeHtml(thumb.dataUrl)}" width="${width}" height="${height}" decoding="async" alt="${alt}">` +
    `</figure>`
  );
}

// The block's markup, or the empty text when there is nothing to show.
export function renderVisualProof(manifest: ProofManifest, result: ProofResult | null): string {
  const proof = manifest.visualProof;
  if (!proof) return '';
  const title = escapeHtml(proof.title ?? '');
  const intro = `<p class="proof-intro">${escapeHtml(proof.intro ?? '')}</p>`;
  if (proof.kind === 'data') return `<div class="proof-block proof-data"><h3>${title}</h3>${intro}</div>`;
  if (!result || result.thumbs.length === 0) return '';
  const figures = result.thumbs.map((thumb, i) => thumbFigure(proof, thumb, i, result.totalFound)).join('');
  const notShown = result.totalFound - result.thumbs.length;
  const more = notShown > 0 ? `<p class="proof-more">…and ${notShown} more</p>` : '';
  return (
    `<div class="proof-block"><h3>${title}</h3>${intro}` +
    `<div class="proof-gallery" role="group" aria-label="${title}">${figures}</div>${more}</div>`
  );
}
