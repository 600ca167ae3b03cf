// The header and footer around every screen.
import { escapeHtml } from '../html';
import type { ProductManifest } from '../manifest';

const defaultEndorsement = 'by Stoneveil';

function badge(tooltip: string, name: string, detail: string): string {
  return `<span class="safe-badge" title="${escapeHtml(tooltip)}"><span class="dot"></span>${escapeHtml(name)} · ${escapeHtml(detail)}</span>`;
}

export function renderHeader(manifest: ProductManifest): string {
  const endorsement = manifest.brand?.endorsement ?? defaultEndorsement;
  const tagline = manifest.tagline ? `<p class="tagline">${escapeHtml(manifest.tagline)}</p>` : '';
  return `<header class="app-header">
<div class="app-title"><p class="endorsement"><strong>${escapeHtml(endorsement)}</strong></p><h1>${escapeHtml(manifest.productName)}</h1>${tagline}</div>
<div class="badges">${badge(
    'This app only reads your files. Originals are never changed.',
    'Read-only',
    'originals never changed',
  )}${badge(
    'Your database is read here on this computer and is never uploaded — no account, no cloud, nothing about it sent anywhere.',
    'Local-only',
    'your file never leaves this computer',
  )}</div>
</header>`;
}

// Outside the desktop application (a plain browser) the footer says that the page needs it.
export function renderFooter(manifest: ProductManifest, inShell: boolean): string {
  const needsApp = inShell
    ? ''
    : `<p class="needs-app">This page needs the ${escapeHtml(manifest.productName)} application: open it there to choose and read a file. On its own, this page cannot read anything.</p>`;
  const notice = manifest.formatNotice ? `<p class="notice">${escapeHtml(manifest.formatNotice)}</p>` : '';
  return `<footer class="app-footer">${needsApp}<p>Your FileMaker database is read here on this computer and is never uploaded — no account, no cloud, nothing about your records sent anywhere.</p>${notice}</footer>`;
}
