// The page's calls into the desktop shell: the native dialogs and the back end's four commands.
// The shell modules are loaded on demand, so a page outside the shell never loads them.
import type { ProductManifest } from '../manifest';
import type { OpenDialogOptions } from '../shell/dialog';
import type { RescueResult } from '../report/types';

export type RunPhase = 'preview' | 'export';

// One thumbnail made by the back end from an image file the run wrote.
export interface ProofThumb {
  sourcePath: string;
  name: string;
  dataUrl: string;
  width: number;
  height: number;
}

const loadCore = () => import('../shell/core');
const loadDialog = () => import('../shell/dialog');

// True when the shell's script-message handler is present (the same test as the shell's own
// bridgeHandler), checked without loading the bridge module.
export function isInShell(): boolean {
  return typeof window !== 'undefined' && window.webkit?.messageHandlers?.morvelan !== undefined;
}

function textOrNull(result: unknown): string | null {
  return typeof result === 'string' ? result : null;
}

export async function pickInputPath(
  manifest: Pick<ProductManifest, 'inputMode' | 'acceptedExtensions'>,
): Promise<string | null> {
  const { open } = await loadDialog();
  const pickFolder = manifest.inputMode === 'folder';
  const options: OpenDialogOptions = { multiple: false, directory: pickFolder };
  const extensions = manifest.acceptedExtensions ?? [];
  if (!pickFolder && extensions.length > 0) options.filters = [{ name: 'Supported files', extensions: [...extensions] }];
  return textOrNull(await open(options));
}

export async function pickExportFolder(): Promise<string | null> {
  const { open } = await loadDialog();
  return textOrNull(await open({ multiple: false, directory: true }));
}

// A yes/no question in the shell's message dialog; true only for yes.
export async function askYesNo(message: string, title?: string): Promise<boolean> {
  const { ask } = await loadDialog();
  return (await ask(message, title === undefined ? {} : { title })) === true;
}

// Fails with the back end's failure text unchanged.
export async function runRescue(
  phase: RunPhase,
  inputPath: string,
  exportDir: string | null,
  overwriteConfirmed = false,
): Promise<RescueResult> {
  const { invoke } = await loadCore();
  return invoke<RescueResult>('run_rescue', { inputPath, exportDir, phase, overwriteConfirmed });
}

// The opening of a text file the run wrote, or null when it cannot be read.
export async function readTextSnippet(path: string, maxChars = 500): Promise<string | null> {
  try {
    const { invoke } = await loadCore();
    return textOrNull(await invoke<unknown>('read_text_snippet', { path, maxChars }));
  } catch {
    return null;
  }
}

// Thumbnails of image files the run wrote; an empty list stands for any failure.
export async function makeThumbnails(paths: string[], maxEdge: number): Promise<ProofThumb[]> {
  if (paths.length === 0) return [];
  try {
    const { invoke } = await loadCore();
    const thumbs = await invoke<unknown>('make_thumbnails', { paths, maxEdge });
    return Array.isArray(thumbs) ? (thumbs as ProofThumb[]) : [];
  } catch {
    return [];
  }
}

// Fails with the back end's failure text unchanged.
export async function revealInFolder(path: string): Promise<void> {
  const { invoke } = await loadCore();
  await invoke<unknown>('reveal_in_folder', { path });
}
