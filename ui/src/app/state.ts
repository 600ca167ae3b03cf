// The page's one state record; every screen is drawn from it.
import type { PreviewModel } from '../report/adapter';
import type { ProofResult } from '../proof/visual-proof';

export type Phase = 'idle' | 'chosen' | 'scanning' | 'preview' | 'exporting' | 'done' | 'error';

export interface DropMessage {
  tone: 'info' | 'warn';
  text: string;
}

export interface AppState {
  phase: Phase;
  // The chosen database file (a folder when the manifest's input mode is "folder").
  inputPath: string | null;
  // The last preview's model; it stays on through an export.
  preview: PreviewModel | null;
  // Opening text of a recovered text file, for a model that names one.
  snippet: string | null;
  proof: ProofResult | null;
  // The folder of the last export that saved something.
  exportDir: string | null;
  // First line of standard error of a partly saved export.
  partialNote: string | null;
  // The generic failure card's message.
  errorMessage: string | null;
  dropMessage: DropMessage | null;
}

export function initialAppState(): AppState {
  return {
    phase: 'idle',
    inputPath: null,
    preview: null,
    snippet: null,
    proof: null,
    exportDir: null,
    partialNote: null,
    errorMessage: null,
    dropMessage: null,
  };
}
