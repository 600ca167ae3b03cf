// The drop zone: files dragged onto the page or onto the window, the rule that picks one usable
// file out of a drop, and the messages for drops that bring none.
import type { ProductManifest } from '../manifest';
import { baseName } from '../report/adapter';
import { isInShell } from './commands';

type DropManifest = Pick<ProductManifest, 'inputMode' | 'acceptedExtensions' | 'productName'>;

// How the application's flows take part in drops; one record lives as long as the page.
export interface DropZoneConfig {
  config: DropManifest;
  // The drop zone now on the page, or null when the current screen has none.
  getZone(): HTMLElement | null;
  // A native drop chose this path.
  onPath(path: string, note: string | null): void;
  // A page-level drop chose this file.
  onFile(file: File, note: string | null): void;
  // A drop brought no usable file; the message says why.
  onReject(message: string): void;
}

export interface DropChoice {
  index: number;
  note: string | null;
}

// ---- The rules --------------------------------------------------------------------------------

// The lower-cased text after the last "." of the last segment; empty when there is none, or when
// the segment's only "." is its first character.
export function extensionOf(nameOrPath: string): string {
  const segment = nameOrPath.replace(/\\/g, '/').split('/').pop() ?? '';
  const dot = segment.lastIndexOf('.');
  return dot > 0 ? segment.slice(dot + 1).toLowerCase() : '';
}

// ".fp3", ".fp3 or .fp5", ".fp3, .FP3, .fp5 or .FP5".
export function extensionListText(extensions: readonly string[]): string {
  const dotted = extensions.map((ext) => (ext.startsWith('.') ? ext : `.${ext}`));
  const last = dotted.pop();
  if (last === undefined) return '';
  return dotted.length === 0 ? last : `${dotted.join(', ')} or ${last}`;
}

// An extension as a list may give it (".FP5", "fp5") in the form extensionOf gives ("fp5").
export function bareExtension(extension: string): string {
  return extension.replace(/^\./, '').toLowerCase();
}

export function isAcceptedName(manifest: Pick<ProductManifest, 'inputMode' | 'acceptedExtensions'>, name: string): boolean {
  const accepted = (manifest.acceptedExtensions ?? []).map(bareExtension);
  return manifest.inputMode === 'folder' || accepted.length === 0 || accepted.includes(extensionOf(name));
}

export function rejectionMessage(
  manifest: Pick<ProductManifest, 'acceptedExtensions' | 'productName'>,
  names: readonly string[],
): string {
  const list = extensionListText(manifest.acceptedExtensions ?? []);
  const reads = `${manifest.productName} reads ${list} files`;
  const [only] = names;
  if (only === undefined) return `Nothing came through with that drop. ${reads} — try dragging one over again.`;
  const dropOne = `${reads} — drop one of those and it'll open straight away.`;
  if (names.length > 1) return `None of those ${names.length} files are ${list} files. ${dropOne}`;
  const ext = extensionOf(only);
  const what =
    ext !== ''
      ? `“${baseName(only)}” is a .${ext} file.`
      : `“${baseName(only)}” doesn't have a file type this tool recognises.`;
  return `${what} ${dropOne}`;
}

export function severalDroppedNote(droppedCount: number, chosenPath: string): string {
  const ext = extensionOf(chosenPath);
  const which = ext !== '' ? `.${ext}` : 'usable';
  return `You dropped ${droppedCount} files — this one is the ${which} one, so that's the one being used: “${baseName(chosenPath)}”.`;
}

// The first acceptable item of a drop, with a note when several came; null after rejecting the drop.
export function chooseDropped(zone: Pick<DropZoneConfig, 'config' | 'onReject'>, names: readonly string[]): DropChoice | null {
  const index = names.findIndex((name) => isAcceptedName(zone.config, name));
  const chosen = names[index];
  if (chosen === undefined) {
    zone.onReject(rejectionMessage(zone.config, names));
    return null;
  }
  return { index, note: names.length > 1 ? severalDroppedNote(names.length, chosen) : null };
}

// ---- The page ---------------------------------------------------------------------------------

// Hands the chosen item of a drop to `use`, or tells the flows why the drop brought nothing usable.
function takeDrop<T>(
  dropZone: DropZoneConfig,
  items: readonly T[],
  nameOf: (item: T) => string,
  use: (item: T, note: string | null) => void,
): void {
  const choice = chooseDropped(dropZone, items.map(nameOf));
  const item = choice === null ? undefined : items[choice.index];
  if (choice !== null && item !== undefined) use(item, choice.note);
}

export function setDragHighlight(zone: Element | null | undefined, on: boolean): void {
  if (!zone) return;
  zone.classList.toggle('drag-over', on);
  if (on) zone.setAttribute('aria-dropeffect', 'copy');
  else zone.removeAttribute('aria-dropeffect');
}

// Binds the drag handlers of the drop zone now on the page, with their own drag counter.
export function bindPageDrops(dropZone: DropZoneConfig): void {
  const zone = dropZone.getZone();
  if (!zone) return;
  let depth = 0;
  const reset = (): void => {
    depth = 0;
    setDragHighlight(zone, false);
  };
  const handle = (type: string, action: (event: DragEvent) => void): void => {
    zone.addEventListener(type, (event) => {
      event.preventDefault();
      event.stopPropagation();
      action(event as DragEvent);
    });
  };
  handle('dragenter', () => {
    depth += 1;
    setDragHighlight(zone, true);
  });
  handle('dragover', (event) => {
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
    setDragHighlight(zone, true);
  });
  handle('dragleave', () => {
    depth -= 1;
    if (depth <= 0) reset();
  });
  handle('drop', (event) => {
    reset();
    const files = Array.from(event.dataTransfer?.files ?? []);
    takeDrop(dropZone, files, (file) => file.name, (file, note) => dropZone.onFile(file, note));
  });
}

// A file dropped outside the drop zone is neither opened nor loaded by the web view.
export function blockStrayDrops(): void {
  const refuse = (event: Event): void => {
    event.preventDefault();
    const transfer = (event as DragEvent).dataTransfer;
    if (transfer) transfer.dropEffect = 'none';
  };
  window.addEventListener('dragover', refuse);
  window.addEventListener('drop', refuse);
}

// Subscribes once to the window's native drag-and-drop notifications, which carry the dropped
// files' paths; a drop anywhere on the window counts while the drop zone is on screen.
export async function bindNativeDrops(dropZone: DropZoneConfig): Promise<void> {
  if (!isInShell()) return;
  try {
    const { getCurrentWebview } = await import('../shell/webview');
    await getCurrentWebview().onDragDropEvent((event) => {
      const zone = dropZone.getZone();
      if (!zone) return;
      if (event.type !== 'drop') {
        setDragHighlight(zone, event.type !== 'leave');
        return;
      }
      setDragHighlight(zone, false);
      const paths = Array.isArray(event.paths) ? event.paths.filter((path) => typeof path === 'string') : [];
      takeDrop(dropZone, paths, (path) => path, (path, note) => dropZone.onPath(path, note));
    });
  } catch (error) {
    console.warn('Native drag-and-drop notifications are unavailable:', error);
  }
}

// A page-level drop gives a file without its folder; its name is all there is to go on.
export async function stageDroppedFile(file: Pick<File, 'name'>): Promise<string> {
  return file.name;
}
