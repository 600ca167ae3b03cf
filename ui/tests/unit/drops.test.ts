import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  bindNativeDrops,
  bindPageDrops,
  blockStrayDrops,
  chooseDropped,
  extensionListText,
  extensionOf,
  isAcceptedName,
  rejectionMessage,
  stageDroppedFile,
  type DropZoneConfig,
} from '../../src/bridge/drops';
import { productManifest } from '../../src/manifest';
import { installFakeShell } from './fake-shell';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const dropOne = "Morvelan reads .fp3, .FP3, .fp5 or .FP5 files — drop one of those and it'll open straight away.";

describe('extensions', () => {
  it.each([
    ['report.FP5', 'fp5'],
    ['/Users/me/old.data/Contacts.fp3', 'fp3'],
    ['C:\\a.b\\notes.TXT', 'txt'],
    ['archive.2001.fp5', 'fp5'],
    ['README', ''],
    ['name.', ''],
    ['.profile', ''],
    ['/dir.d/plain', ''],
    ['..fp5', 'fp5'],
  ])('extensionOf %j is %j', (name, ext) => {
    expect(extensionOf(name)).toBe(ext);
  });

  it.each([
    [[], ''],
    [['fp5'], '.fp5'],
    [['.fp5', 'fp7'], '.fp5 or .fp7'],
    [['fp3', 'FP3', 'fp5', 'FP5'], '.fp3, .FP3, .fp5 or .FP5'],
  ])('extensionListText %j', (list, text) => {
    expect(extensionListText(list)).toBe(text);
  });

  it('accepts by extension without regard to case, everything in folder mode or with no list', () => {
    expect(isAcceptedName(productManifest, 'report.FP5')).toBe(true);
    expect(isAcceptedName(productManifest, '/a/b.Fp3')).toBe(true);
    expect(isAcceptedName(productManifest, 'notes.txt')).toBe(false);
    expect(isAcceptedName(productManifest, 'fp5')).toBe(false);
    expect(isAcceptedName({ inputMode: 'file', acceptedExtensions: ['.FP5'] }, 'x.fp5')).toBe(true);
    expect(isAcceptedName({ inputMode: 'folder', acceptedExtensions: ['fp5'] }, '/a/folder')).toBe(true);
    expect(isAcceptedName({ inputMode: 'file', acceptedExtensions: [] }, 'notes.txt')).toBe(true);
  });
});

describe('rejection messages', () => {
  it.each([
    [[], "Nothing came through with that drop. Morvelan reads .fp3, .FP3, .fp5 or .FP5 files — try dragging one over again."],
    [['/Users/me/notes.txt'], `“notes.txt” is a .txt file. ${dropOne}`],
    [['C:\\docs\\Scan.PDF'], `“Scan.PDF” is a .pdf file. ${dropOne}`],
    [['README'], `“README” doesn't have a file type this tool recognises. ${dropOne}`],
    [['name.'], `“name.” doesn't have a file type this tool recognises. ${dropOne}`],
    [['.hidden'], `“.hidden” doesn't have a file type this tool recognises. ${dropOne}`],
    [['a.txt', 'b.doc', 'c'], `None of those 3 files are .fp3, .FP3, .fp5 or .FP5 files. ${dropOne}`],
  ])('for %j', (names, message) => {
    expect(rejectionMessage(productManifest, names)).toBe(message);
  });
});

describe('chooseDropped', () => {
  const zone = (config: DropZoneConfig['config'] = productManifest) => ({
    config,
    onReject: vi.fn<DropZoneConfig['onReject']>(),
  });

  it('takes a single acceptable name without a note', () => {
    const z = zone();
    expect(chooseDropped(z, ['/a/Contacts.fp5'])).toEqual({ index: 0, note: null });
    expect(z.onReject).not.toHaveBeenCalled();
  });

  it('takes the first acceptable of several and says which', () => {
    const z = zone();
    expect(chooseDropped(z, ['/a/notes.txt', '/a/name.fp5', '/a/other.FP3'])).toEqual({
      index: 1,
      note: "You dropped 3 files — this one is the .fp5 one, so that's the one being used: “name.fp5”.",
    });
  });

  it('rejects a drop with nothing usable, or nothing at all', () => {
    const z = zone();
    expect(chooseDropped(z, ['a.txt', 'b.txt', 'c.txt'])).toBeNull();
    expect(chooseDropped(z, [])).toBeNull();
    expect(z.onReject.mock.calls).toEqual([
      [`None of those 3 files are .fp3, .FP3, .fp5 or .FP5 files. ${dropOne}`],
      ["Nothing came through with that drop. Morvelan reads .fp3, .FP3, .fp5 or .FP5 files — try dragging one over again."],
    ]);
  });

  it('takes the first item in folder mode and calls an item without extension the usable one', () => {
    const folderManifest = { ...productManifest, inputMode: 'folder' as const };
    expect(chooseDropped(zone(folderManifest), ['/Volumes/Old Disk', 'x.fp5'])).toEqual({
      index: 0,
      note: "You dropped 2 files — this one is the usable one, so that's the one being used: “Old Disk”.",
    });
  });
});

// A drop zone element with just what the drag handlers touch.
class FakeZone {
  readonly classes = new Set<string>();
  readonly attributes = new Map<string, string>();
  readonly listeners = new Map<string, (event: unknown) => void>();
  classList = {
    toggle: (name: string, on: boolean) => (on ? this.classes.add(name) : this.classes.delete(name)),
  };
  setAttribute(name: string, value: string): void {
    this.attributes.set(name, value);
  }
  removeAttribute(name: string): void {
    this.attributes.delete(name);
  }
  addEventListener(type: string, listener: (event: unknown) => void): void {
    this.listeners.set(type, listener);
  }
  get highlighted(): boolean {
    return this.classes.has('drag-over') && this.attributes.get('aria-dropeffect') === 'copy';
  }
  fire(type: string, files: { name: string }[] = []) {
    const event = {
      defaultPrevented: false,
      propagationStopped: false,
      preventDefault() {
        this.defaultPrevented = true;
      },
      stopPropagation() {
        this.propagationStopped = true;
      },
      dataTransfer: { dropEffect: 'move', files },
    };
    this.listeners.get(type)?.(event);
    return event;
  }
}

function dropZone(zone: FakeZone | null) {
  return {
    config: productManifest,
    getZone: (): HTMLElement | null => zone as unknown as HTMLElement | null,
    onPath: vi.fn<DropZoneConfig['onPath']>(),
    onFile: vi.fn<DropZoneConfig['onFile']>(),
    onReject: vi.fn<DropZoneConfig['onReject']>(),
  };
}

describe('page-level drops', () => {
  it('keeps the highlight while the pointer moves inside the zone, and stops every event there', () => {
    const zone = new FakeZone();
    bindPageDrops(dropZone(zone));
    zone.fire('dragenter');
    zone.fire('dragenter');
    const over = zone.fire('dragover');
    expect(over.dataTransfer.dropEffect).toBe('copy');
    expect(over.defaultPrevented && over.propagationStopped).toBe(true);
    zone.fire('dragleave');
    expect(zone.highlighted).toBe(true);
    zone.fire('dragleave');
    expect(zone.highlighted).toBe(false);
    expect(zone.attributes.has('aria-dropeffect')).toBe(false);
  });

  it('hands on the chosen file with its note, and resets the counter', () => {
    const zone = new FakeZone();
    const config = dropZone(zone);
    bindPageDrops(config);
    zone.fire('dragenter');
    zone.fire('dragenter');
    const files = [{ name: 'notes.txt' }, { name: 'Contacts.FP5' }];
    zone.fire('drop', files);
    expect(zone.highlighted).toBe(false);
    expect(config.onFile).toHaveBeenCalledWith(files[1], expect.stringContaining('“Contacts.FP5”'));
    zone.fire('dragenter');
    zone.fire('dragleave');
    expect(zone.highlighted).toBe(false);
  });

  it('rejects a drop without files or without a usable one', () => {
    const zone = new FakeZone();
    const config = dropZone(zone);
    bindPageDrops(config);
    zone.fire('drop', []);
    zone.fire('drop', [{ name: 'notes.txt' }]);
    expect(config.onReject.mock.calls.map(([message]) => message)).toEqual([
      "Nothing came through with that drop. Morvelan reads .fp3, .FP3, .fp5 or .FP5 files — try dragging one over again.",
      `“notes.txt” is a .txt file. ${dropOne}`,
    ]);
    expect(config.onFile).not.toHaveBeenCalled();
  });

  it('binds nothing when the screen has no drop zone', () => {
    const config = dropZone(null);
    expect(() => bindPageDrops(config)).not.toThrow();
  });

  it('stages a dropped file as its bare name', async () => {
    await expect(stageDroppedFile({ name: 'Contacts.fp5' })).resolves.toBe('Contacts.fp5');
  });
});

describe('stray drops', () => {
  it('refuses drag-over and drop on the window', () => {
    const shell = installFakeShell();
    blockStrayDrops();
    for (const type of ['dragover', 'drop']) {
      const event = { defaultPrevented: false, preventDefault() { this.defaultPrevented = true; }, dataTransfer: { dropEffect: 'copy' } };
      shell.windowListeners.get(type)?.(event);
      expect(event).toMatchObject({ defaultPrevented: true, dataTransfer: { dropEffect: 'none' } });
    }
  });
});

describe('native drops', () => {
  it('subscribes once and follows the zone now on screen', async () => {
    const shell = installFakeShell();
    let zone: FakeZone | null = null;
    const config = dropZone(null);
    config.getZone = () => zone as unknown as HTMLElement | null;
    await bindNativeDrops(config);
    expect(shell.sent).toEqual([{ cmd: 'event|listen', args: { event: 'drag-drop' } }]);

    shell.emit('drag-drop', { type: 'drop', paths: ['/a/Contacts.fp5'] });
    expect(config.onPath).not.toHaveBeenCalled();

    zone = new FakeZone();
    shell.emit('drag-drop', { type: 'enter', paths: ['/a/Contacts.fp5'] });
    shell.emit('drag-drop', { type: 'over' });
    expect(zone.highlighted).toBe(true);
    shell.emit('drag-drop', { type: 'leave' });
    expect(zone.highlighted).toBe(false);

    shell.emit('drag-drop', { type: 'over' });
    shell.emit('drag-drop', { type: 'drop', paths: ['/a/Contacts.fp5'] });
    expect(zone.highlighted).toBe(false);
    expect(config.onPath).toHaveBeenCalledWith('/a/Contacts.fp5', null);

    shell.emit('drag-drop', { type: 'drop' });
    shell.emit('drag-drop', { type: 'drop', paths: [null, 7] });
    shell.emit('drag-drop', { type: 'drop', paths: ['/a/x.txt', '/a/y.png'] });
    const nothing = "Nothing came through with that drop. Morvelan reads .fp3, .FP3, .fp5 or .FP5 files — try dragging one over again.";
    expect(config.onReject.mock.calls.map(([message]) => message)).toEqual([
      nothing,
      nothing,
      `None of those 2 files are .fp3, .FP3, .fp5 or .FP5 files. ${dropOne}`,
    ]);
  });

  it('warns once on the console when the subscription fails, and does nothing outside the shell', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.stubGlobal('window', {});
    await bindNativeDrops(dropZone(null));
    expect(warn).not.toHaveBeenCalled();

    installFakeShell({
      'event|listen': () => {
        throw 'unknown command';
      },
    });
    await expect(bindNativeDrops(dropZone(null))).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledTimes(1);
  });
});
