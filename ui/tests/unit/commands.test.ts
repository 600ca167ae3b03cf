import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  askYesNo,
  isInShell,
  makeThumbnails,
  pickExportFolder,
  pickInputPath,
  readTextSnippet,
  revealInFolder,
  runRescue,
} from '../../src/bridge/commands';
import { productManifest } from '../../src/manifest';
import { installFakeShell } from './fake-shell';

afterEach(() => {
  vi.unstubAllGlobals();
});

const refusal =
  'That folder already has something in it (for example “notes.txt”), and saving here would write over files with the same names. Nothing has been changed. Choose an empty folder — a brand-new one is perfect — or confirm you\'re happy to write into this one.';

describe('isInShell', () => {
  it('is true only with the shell message handler', () => {
    expect(isInShell()).toBe(false);
    vi.stubGlobal('window', { webkit: { messageHandlers: {} } });
    expect(isInShell()).toBe(false);
    installFakeShell();
    expect(isInShell()).toBe(true);
  });
});

describe('dialogs', () => {
  it('opens the file dialog filtered to the accepted extensions, as listed', async () => {
    const shell = installFakeShell({ 'dialog|open': () => '/Users/me/Contacts.fp5' });
    await expect(pickInputPath(productManifest)).resolves.toBe('/Users/me/Contacts.fp5');
    expect(shell.sent[0]).toEqual({
      cmd: 'dialog|open',
      args: {
        options: {
          multiple: false,
          directory: false,
          filters: [{ name: 'Supported files', extensions: ['fp3', 'FP3', 'fp5', 'FP5'] }],
        },
      },
    });
  });

  it.each([
    ['a folder input', { inputMode: 'folder' as const, acceptedExtensions: ['fp5'] }, { multiple: false, directory: true }],
    ['no accepted extensions', { inputMode: 'file' as const, acceptedExtensions: [] }, { multiple: false, directory: false }],
  ])('gives no filter for %s', async (_, manifest, options) => {
    const shell = installFakeShell({ 'dialog|open': () => null });
    await expect(pickInputPath(manifest)).resolves.toBeNull();
    expect(shell.sent[0]?.args).toEqual({ options });
  });

  it('opens a plain folder dialog for the export, and a cancel gives null', async () => {
    const answers: unknown[] = ['/Users/me/Export', null, ['/a', '/b']];
    const shell = installFakeShell({ 'dialog|open': () => answers.shift() });
    expect(await pickExportFolder()).toBe('/Users/me/Export');
    expect(await pickExportFolder()).toBeNull();
    expect(await pickExportFolder()).toBeNull();
    expect(shell.sent[0]?.args).toEqual({ options: { multiple: false, directory: true } });
  });

  it('asks a yes/no question and is true only for yes', async () => {
    const answers = [true, false];
    const shell = installFakeShell({ 'dialog|ask': () => answers.shift() });
    expect(await askYesNo('Save here anyway?')).toBe(true);
    expect(await askYesNo('Save here anyway?', 'Morvelan')).toBe(false);
    expect(shell.sent.map((call) => call.args)).toEqual([
      { message: 'Save here anyway?', options: {} },
      { message: 'Save here anyway?', options: { title: 'Morvelan' } },
    ]);
  });
});

describe('back-end commands', () => {
  it('sends run_rescue with its keys in order and hands the result back', async () => {
    const rescue = { exitCode: 0, reportJson: '{}', stderr: '', stdout: '', exportDir: '', integrity: null };
    const shell = installFakeShell({ run_rescue: () => rescue });
    await expect(runRescue('preview', '/a/Contacts.fp5', null)).resolves.toEqual(rescue);
    await runRescue('export', '/a/Contacts.fp5', '/out', true);
    expect(shell.raw).toEqual([
      '{"cmd":"run_rescue","args":{"inputPath":"/a/Contacts.fp5","exportDir":null,"phase":"preview","overwriteConfirmed":false}}',
      '{"cmd":"run_rescue","args":{"inputPath":"/a/Contacts.fp5","exportDir":"/out","phase":"export","overwriteConfirmed":true}}',
    ]);
  });

  it('lets run_rescue and reveal_in_folder fail with the back end text unchanged', async () => {
    installFakeShell({
      run_rescue: () => {
        throw refusal;
      },
      reveal_in_folder: () => {
        throw new Error('Could not open the folder: no file manager');
      },
    });
    await expect(runRescue('export', '/a.fp5', '/out')).rejects.toBe(refusal);
    await expect(revealInFolder('/out')).rejects.toBe('Could not open the folder: no file manager');
  });

  it('reads a snippet, giving null for any failure', async () => {
    const shell = installFakeShell({ read_text_snippet: ({ path }) => (path === '/ok.txt' ? 'Dear Anna,' : raise()) });
    expect(await readTextSnippet('/ok.txt')).toBe('Dear Anna,');
    expect(await readTextSnippet('/elsewhere.txt', 40)).toBeNull();
    expect(shell.sent.map((call) => call.args)).toEqual([
      { path: '/ok.txt', maxChars: 500 },
      { path: '/elsewhere.txt', maxChars: 40 },
    ]);
  });

  it('makes thumbnails, with no call for no paths and an empty list for a failure', async () => {
    const thumb = { sourcePath: '/s/a.png', name: 'a.png', dataUrl: 'data:image/jpeg;base64,AA==', width: 4, height: 3 };
    let fail = false;
    const shell = installFakeShell({ make_thumbnails: () => (fail ? raise() : [thumb]) });
    expect(await makeThumbnails([], 240)).toEqual([]);
    expect(shell.sent).toEqual([]);
    expect(await makeThumbnails(['/s/a.png'], 240)).toEqual([thumb]);
    fail = true;
    expect(await makeThumbnails(['/s/a.png'], 240)).toEqual([]);
    expect(shell.sent[0]).toEqual({ cmd: 'make_thumbnails', args: { paths: ['/s/a.png'], maxEdge: 240 } });
  });

  it('fails in a plain browser, where snippets and thumbnails are simply absent', async () => {
    vi.stubGlobal('window', {});
    await expect(runRescue('preview', '/a.fp5', null)).rejects.toBe('The desktop shell is not available.');
    expect(await readTextSnippet('/x')).toBeNull();
    expect(await makeThumbnails(['/x.png'], 240)).toEqual([]);
  });
});

function raise(): never {
  throw 'Could not read: outside the app folder';
}
