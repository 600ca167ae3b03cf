// The actions that move the page from one phase to the next. Each one renders after it changes
// the state; the back end is reached only through the command bridge.
import { askYesNo, pickExportFolder, pickInputPath, readTextSnippet, runRescue } from '../bridge/commands';
import { loadVisualProof } from '../proof/visual-proof';
import { buildPreviewModel, type RescueResult } from '../report/adapter';
import type { App } from './context';
import { initialAppState } from './state';

const refusalPhrase = 'already has something in it';
const overwriteQuestion = 'Save here anyway? Files with the same names will be written over.';
const overwriteTitle = 'This folder already has files in it';

// A failed command call brings the back end's plain text; an error raised in the page its message.
function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

// The text before the first line feed of a run's standard error.
function firstLineOfStderr(result: RescueResult): string {
  const stderr = typeof result.stderr === 'string' ? result.stderr : '';
  return stderr.split('\n', 1)[0] ?? '';
}

// A dialog that fails to open counts as cancelled.
async function pickOrNull(pick: () => Promise<string | null>): Promise<string | null> {
  try {
    return await pick();
  } catch {
    return null;
  }
}

export function isNonEmptyFolderRefusal(text: string): boolean {
  return text.includes(refusalPhrase);
}

// The new drop zone takes the keyboard focus, which the redrawn page would otherwise lose.
function focusDropZone(app: App): void {
  app.root.querySelector<HTMLElement>('#dropzone')?.focus();
}

export async function browseForInput(app: App): Promise<void> {
  const path = await pickOrNull(() => pickInputPath(app.manifest));
  if (path === null) return;
  Object.assign(app.state, { inputPath: path, phase: 'chosen', dropMessage: null });
  app.render();
  focusDropZone(app);
}

export function useDroppedPath(app: App, path: string, note: string | null): void {
  Object.assign(app.state, {
    inputPath: path,
    phase: 'chosen',
    dropMessage: note ? { tone: 'info', text: note } : null,
  });
  app.render();
  focusDropZone(app);
}

export async function startPreview(app: App): Promise<void> {
  const { state, manifest } = app;
  const input = state.inputPath;
  if (input === null) return;
  Object.assign(state, { phase: 'scanning', snippet: null, proof: null });
  app.render();
  try {
    const result = await runRescue('preview', input, null, false);
    const model = buildPreviewModel(manifest, result);
    state.preview = model;
    if (!model.ok) {
      state.phase = 'error';
      app.render();
      return;
    }
    if (model.snippetPath) state.snippet = await readTextSnippet(model.snippetPath, 500);
    const proof = await loadVisualProof(manifest, model);
    if (proof.totalFound > 0) {
      console.info(
        `[preview] visual proof: ${proof.thumbs.length}/${proof.totalFound} thumbnails in ${Math.round(proof.elapsedMs)}ms`,
      );
    }
    Object.assign(state, { proof, phase: 'preview' });
    app.render();
  } catch (failure) {
    Object.assign(state, {
      preview: null,
      phase: 'error',
      errorMessage: `In plain terms: the rescue tool couldn't start (${failureText(failure)}).`,
    });
    app.render();
  }
}

export async function startExport(app: App): Promise<void> {
  if (app.state.inputPath === null) return;
  const folder = await pickOrNull(pickExportFolder);
  if (folder === null) return;
  await runExport(app, folder, false);
}

// Asks before writing into a folder that already holds files; true only for yes.
async function confirmOverwrite(refusal: string): Promise<boolean> {
  try {
    return await askYesNo(`${refusal}\n\n${overwriteQuestion}`, overwriteTitle);
  } catch {
    return false;
  }
}

export async function runExport(app: App, folder: string, confirmed: boolean): Promise<void> {
  const { state } = app;
  const input = state.inputPath;
  if (input === null) return;
  state.phase = 'exporting';
  app.render();
  let result: RescueResult;
  try {
    result = await runRescue('export', input, folder, confirmed);
  } catch (failure) {
    const text = failureText(failure);
    if (!isNonEmptyFolderRefusal(text)) {
      Object.assign(state, { phase: 'error', errorMessage: `In plain terms: the export couldn't run (${text}).` });
    } else if (await confirmOverwrite(text)) {
      return runExport(app, folder, true);
    } else {
      Object.assign(state, { phase: 'preview', errorMessage: null });
    }
    app.render();
    return;
  }
  const line = firstLineOfStderr(result);
  const exitCode = result.exitCode;
  state.partialNote = exitCode === 4 ? line.trim() || null : null;
  if (exitCode === 0 || exitCode === 4) {
    Object.assign(state, { exportDir: folder, phase: 'done' });
  } else {
    Object.assign(state, {
      phase: 'error',
      errorMessage: `In plain terms: the export run didn't finish cleanly. ${line}`,
    });
  }
  app.render();
}

export function resetToIdle(app: App): void {
  Object.assign(app.state, initialAppState());
  app.render();
}
