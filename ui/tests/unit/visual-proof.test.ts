import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ProductManifest, VisualProofConfig } from '../../src/manifest';
import { productManifest } from '../../src/manifest';
import {
  loadVisualProof,
  proofAltText,
  proofCandidates,
  renderVisualProof,
  type ProofResult,
  type ProofThumb,
} from '../../src/proof/visual-proof';
import { installFakeShell } from './fake-shell';

afterEach(() => {
  vi.unstubAllGlobals();
});

const pictures = (proof: Partial<VisualProofConfig> = {}): Pick<ProductManifest, 'visualProof'> => ({
  visualProof: { kind: 'pictures', title: 'Your pictures', intro: 'Straight from your file.', sourceExtensions: ['png'], ...proof },
});

const paths = (count: number): string[] => Array.from({ length: count }, (_, i) => `/staging/exports/p${i + 1}.png`);

function thumb(name: string, width = 120, height = 90): ProofThumb {
  return { sourcePath: `/staging/exports/${name}`, name, dataUrl: 'data:image/jpeg;base64,/9j/AA==', width, height };
}

describe('the data proof of the shipped manifest', () => {
  it('asks the back end for nothing and shows the heading and introduction', async () => {
    const shell = installFakeShell();
    const proof = await loadVisualProof(productManifest, { artefactPaths: ['/out/a.png'] });
    expect(proof).toEqual({ thumbs: [], totalFound: 0, elapsedMs: 0 });
    expect(shell.sent).toEqual([]);
    expect(renderVisualProof(productManifest, proof)).toBe(
      '<div class="proof-block proof-data"><h3>Your records — here they are</h3><p class="proof-intro">This is what was read out of your own database just now: the tables it found, the field names, and how many records are in each. Nothing here has been filled in or invented.</p></div>',
    );
    expect(renderVisualProof(productManifest, null)).toContain('proof-data');
  });
});

describe('candidates', () => {
  it('takes written files by extension, without regard to case or a leading dot', () => {
    const model = { artefactPaths: ['a.png', 'b.jpg', 'C:\\out\\c.PNG', '/x.png/readme'] };
    expect(proofCandidates(pictures({ sourceExtensions: ['.PNG'] }), model)).toEqual(['a.png', 'C:\\out\\c.PNG']);
  });

  it.each([
    ['no proof', {}],
    ['the data kind', { visualProof: { kind: 'data', sourceExtensions: ['png'] } }],
    ['no source extensions', pictures({ sourceExtensions: [] })],
  ])('has none for %s', (_, manifest) => {
    expect(proofCandidates(manifest, { artefactPaths: ['a.png'] })).toEqual([]);
  });
});

describe('loading thumbnails', () => {
  it.each([
    ['the default count and edge', {}, 12, 8, 240],
    ['a count of 0', { maxShown: 0, thumbMaxEdge: 100 }, 3, 1, 100],
    ['a count above the candidates', { maxShown: 20 }, 3, 3, 240],
  ])('asks with %s', async (_, proof, found, asked, edge) => {
    const shell = installFakeShell({ make_thumbnails: ({ paths: p }) => (p as string[]).map((_, i) => thumb(`p${i + 1}.png`)) });
    const result = await loadVisualProof(pictures(proof), { artefactPaths: paths(found) });
    expect(shell.sent).toEqual([{ cmd: 'make_thumbnails', args: { paths: paths(found).slice(0, asked), maxEdge: edge } }]);
    expect(result.thumbs).toHaveLength(asked);
    expect(result.totalFound).toBe(found);
    expect(result.elapsedMs).toBeGreaterThanOrEqual(0);
  });

  it('gives no thumbnails but the count found when the call fails', async () => {
    installFakeShell({
      make_thumbnails: () => {
        throw 'Could not resolve the app folder: gone';
      },
    });
    const result = await loadVisualProof(pictures(), { artefactPaths: paths(2) });
    expect(result).toMatchObject({ thumbs: [], totalFound: 2 });
  });
});

describe('alt texts', () => {
  it.each([
    [{ kind: 'pictures' }, 'Recovered picture 3 of 5 from your file'],
    [{ kind: 'rendered-page' }, 'A small preview of your recovered document'],
    [{ kind: 'pictures', altTemplate: '{name} ({i}/{total}), {name}' }, 'c.png (3/5), c.png'],
  ])('%j', (proof, alt) => {
    expect(proofAltText(proof, thumb('c.png'), 3, 5)).toBe(alt);
  });
});

describe('the gallery', () => {
  const result = (thumbs: ProofThumb[], totalFound: number): ProofResult => ({ thumbs, totalFound, elapsedMs: 1 });

  it('shows each thumbnail with its size, position and the count not shown', () => {
    const html = renderVisualProof(pictures(), result([thumb('a.png', 120, 90), thumb('b.png', 0, 50)], 5));
    expect(html).toBe(
      '<div class="proof-block"><h3>Your pictures</h3><p class="proof-intro">Straight from your file.</p>' +
        '<div class="proof-gallery" role="group" aria-label="Your pictures">' +
        '<figure class="proof-thumb" style="aspect-ratio: 120 / 90"><img src="data:image/jpeg;base64,/9j/AA==" width="120" height="90" decoding="async" alt="Recovered picture 1 of 5 from your file"></figure>' +
        '<figure class="proof-thumb" style="aspect-ratio: 1 / 1"><img src="data:image/jpeg;base64,/9j/AA==" width="0" height="50" decoding="async" alt="Recovered picture 2 of 5 from your file"></figure>' +
        '</div><p class="proof-more">…and 3 more</p></div>',
    );
  });

  it('shows nothing without thumbnails, and no line when all found are shown', () => {
    expect(renderVisualProof(pictures(), null)).toBe('');
    expect(renderVisualProof(pictures(), result([], 4))).toBe('');
    expect(renderVisualProof({}, result([thumb('a.png')], 1))).toBe('');
    expect(renderVisualProof(pictures(), result([thumb('a.png')], 1))).not.toContain('proof-more');
  });

  it('escapes the title, introduction and alt text wherever they appear', () => {
    const manifest = pictures({ title: 'Fish & <Chips> "today"', intro: '<script>x</script>', altTemplate: '{name}' });
    const html = renderVisualProof(manifest, result([thumb('"><img src=x onerror=alert(1)>.png')], 1));
    expect(html).toContain('<h3>Fish &amp; &lt;Chips&gt; &quot;today&quot;</h3>');
    expect(html).toContain('aria-label="Fish &amp; &lt;Chips&gt; &quot;today&quot;"');
    expect(html).toContain('<p class="proof-intro">&lt;script&gt;x&lt;/script&gt;</p>');
    expect(html).toContain('alt="&quot;&gt;&lt;img src=x onerror=alert(1)&gt;.png"');
    expect(html.match(/<img /g)).toHaveLength(1);
  });
});
