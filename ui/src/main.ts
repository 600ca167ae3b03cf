// Start-up of the page.
import './style.css';
import { productManifest } from './manifest';
import { escapeHtml } from './html';

document.title = `${productManifest.productName} — free preview`;
const root = document.getElementById('app');
if (root) root.innerHTML = `<header class="app-header"><h1>${escapeHtml(productManifest.productName)}</h1></header><main></main>`;
