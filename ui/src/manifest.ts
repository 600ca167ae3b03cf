// The product manifest as the page carries it: every key of product/product.json but "dev",
// compiled in by the build.
import manifest from 'virtual:product-manifest';

export interface VisualProofConfig {
  kind: string;
  title?: string;
  intro?: string;
  sourceExtensions?: string[];
  maxShown?: number;
  thumbMaxEdge?: number;
  altTemplate?: string;
}

export interface ProductManifest {
  productName: string;
  tagline?: string;
  identifier?: string;
  version?: string;
  sidecarName?: string;
  argsTemplates?: { preview: string[]; export: string[] };
  reportKind: string;
  inputMode: 'file' | 'folder';
  acceptedExtensions: string[];
  inputLabel?: string;
  inputHint?: string;
  limitations?: string[];
  visualProof?: VisualProofConfig;
  formatNotice?: string;
  brand?: { vendor?: string; endorsement?: string; tint?: string };
}

export const productManifest: ProductManifest = manifest;
