import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { productManifest } from '../../src/manifest';
import {
  adaptReport,
  baseName,
  buildPreviewModel,
  friendlyReason,
  integritySentence,
  plural,
  type IntegrityCheck,
  type PreviewModel,
  type RescueResult,
} from '../../src/report/adapter';

const fixture = (name: string): string => readFileSync(new URL(`../fixtures/${name}`, import.meta.url), 'utf8');

const digest = 'a'.repeat(64);
const verified: IntegrityCheck = { algorithm: 'SHA-256', before: digest, after: digest, verified: true };
const verifiedSentence =
  'Your original is untouched — checksum verified (SHA-256 aaaaaaaaaaaa… identical before and after the scan).';

function result(reportJson: string, more: Partial<RescueResult> = {}): RescueResult {
  return { exitCode: 0, reportJson, stderr: '', stdout: '', exportDir: '', integrity: verified, ...more };
}

function model(report: unknown, more: Partial<RescueResult> = {}): PreviewModel {
  return buildPreviewModel(productManifest, result(JSON.stringify(report), more));
}

function recovered(sourcePath: string, tables: unknown[], more: Record<string, unknown> = {}): Record<string, unknown> {
  return { source_path: sourcePath, status: 'recovered', tables, integrity_notes: [], limitations: [], ...more };
}

function table(name: string, fieldCount: number, recordCount: number, more: Record<string, unknown> = {}) {
  const columns = Array.from({ length: fieldCount }, (_, i) => `F${i + 1}`);
  const sample_rows = Array.from({ length: Math.min(recordCount, 5) }, () => columns.map(() => 'v'));
  return { name, field_count: fieldCount, record_count: recordCount, csv_path: null, columns, sample_rows, ...more };
}

// One file's export names: its CSV entries, then the workbook, the JSON document and SCHEMA.txt.
const exportSet = (stem: string, ...csv: string[]): string[] => [...csv, `${stem}.xlsx`, `${stem}.json`, `${stem}.SCHEMA.txt`];

const [manifestLimit1, manifestLimit2, manifestLimit3, manifestLimit4] = productManifest.limitations ?? [];

const reasons = {
  protected:
    "This database is password-protected, so its records can't be read. No password was tried — this tool never attempts to get past protection. If you know the password, opening the file in FileMaker and removing it would let this tool try again.",
  unsupported:
    "This file was saved by FileMaker 7 or later (the .fp7/.fmp12 family). This release reads the older FileMaker Pro 3–6 files (.fp3 and .fp5); the newer family is recognised but not yet read, and I'd rather tell you that than hand you half a database.",
  tooShort:
    "There isn't enough in this file to be a FileMaker database — it may have been truncated or only partly copied.",
  notFileMaker:
    "This doesn't look like a FileMaker database inside, whatever its name says — it may have been renamed, or saved by something else entirely.",
  unreadable:
    "The file didn't read the way a FileMaker database normally does, so rather than guess at your records, the scan stopped.",
  nothingReadable:
    'This is a genuine FileMaker database, but no table structure or records could be read out of it in this release.',
};

const failureCard = {
  title: "Sorry — I can't read this one, and don't worry, I haven't touched your original.",
  reassurance: 'Your original file is exactly as it was — nothing has been changed.',
};

describe('preview model of a real preview report', () => {
  const preview = buildPreviewModel(productManifest, result(fixture('preview-contacts.report.json')));

  it('reads the file with its headline, tallies, sections and forecast', () => {
    expect(preview.ok).toBe(true);
    expect(preview.headline).toBe('Read “Contacts.fp5”: 320 records across 1 table, 12 fields.');
    expect(preview.tallies).toEqual([
      { label: 'table', value: 1, tone: 'ok' },
      { label: 'fields', value: 12, tone: 'ok' },
      { label: 'records', value: 320, tone: 'ok' },
    ]);
    expect(preview.sections[0]).toEqual({
      title: "What's inside",
      kind: 'stats',
      items: ['Recognised as: fp3/fp5 (FileMaker Pro 3-6 family)', 'Saved by: Contacts Ltd', '1 table, 12 fields, 320 records read'],
    });
    expect(preview.sections).toHaveLength(2);
    expect(preview.sections[1]).toMatchObject({
      title: 'Table (Contacts Ltd)',
      kind: 'table',
      note: 'Showing the first 5 of 320 records.',
    });
    expect(preview.sections[1]?.columns).toHaveLength(12);
    expect(preview.sections[1]?.rows?.[4]?.[11]).toBe('Said "call me back", then hung up');
    expect(preview.exportPreview).toEqual(['Contacts.csv', 'Contacts.xlsx', 'Contacts.json', 'Contacts.SCHEMA.txt']);
    expect(preview.artefactPaths).toEqual([]);
    expect(preview.snippetPath).toBeNull();
    expect(preview.friendlyError).toBeUndefined();
  });

  it('puts the checksum sentence before the report notes', () => {
    expect(preview.integrity[0]).toBe(verifiedSentence);
    expect(preview.integrity.slice(1)).toContain('Your original file was opened read-only and left exactly as it was.');
    expect(preview.integrity).toHaveLength(7);
  });

  it('lists the shared limitation once, at the report position, then the other manifest limitations', () => {
    expect(preview.limitations).toHaveLength(5);
    expect(preview.limitations[1]).toBe(manifestLimit3);
    expect(preview.limitations.slice(2)).toEqual([manifestLimit1, manifestLimit2, manifestLimit4]);
  });
});

describe('preview model of a real export report', () => {
  it('names the written files and gives tables without field names no section', () => {
    const exported = buildPreviewModel(productManifest, result(fixture('export-contacts.report.json')));
    expect(exported.artefactPaths).toEqual([
      '/tmp/mvfx/Export/Contacts.csv',
      '/tmp/mvfx/Export/Contacts.xlsx',
      '/tmp/mvfx/Export/Contacts.json',
      '/tmp/mvfx/Export/Contacts.SCHEMA.txt',
    ]);
    expect(exported.exportPreview).toEqual(['Contacts.csv', 'Contacts.xlsx', 'Contacts.json', 'Contacts.SCHEMA.txt']);
    expect(exported.sections.map((s) => s.title)).toEqual(["What's inside"]);
    expect(exported.tallies.map((t) => t.value)).toEqual([1, 12, 320]);
  });
});

describe('preview model of a folder with two readable files and one too short', () => {
  const several = buildPreviewModel(productManifest, result(fixture('preview-folder.report.json')));

  it('counts both recovered files, forecasts each one\'s export and names the unread one below the tables', () => {
    expect(several.headline).toBe(
      'Read 2 files: 640 records across 2 tables, 24 fields. 1 file(s) could not be read — details below.',
    );
    expect(several.sections.map((s) => s.kind)).toEqual(['stats', 'table', 'table', 'list']);
    expect(several.sections[3]).toEqual({
      title: "Files I couldn't read",
      kind: 'list',
      items: [`“Broken.fp5” — ${reasons.tooShort}`],
    });
    expect(several.exportPreview).toEqual([...exportSet('Clients', 'Clients.csv'), ...exportSet('Suppliers', 'Suppliers.csv')]);
    expect(several.integrity).toHaveLength(1 + 12);
  });
});

describe('a folder named like a database, holding two readable files and one that is not a FileMaker file', () => {
  const previewed = buildPreviewModel(productManifest, result(fixture('preview-archive.report.json')));
  const exported = buildPreviewModel(productManifest, result(fixture('export-archive.report.json')));

  it('forecasts the names that the export then writes, file by file', () => {
    expect(previewed.exportPreview).toEqual([...exportSet('Alpha', 'Alpha.csv'), ...exportSet('Beta', 'Beta.csv')]);
    expect(exported.exportPreview).toEqual(previewed.exportPreview);
  });

  it('accounts for every file: the two read ones in the headline, the third below the tables', () => {
    expect(previewed.headline).toMatch(/^Read 2 files: .* 1 file\(s\) could not be read — details below\.$/);
    expect(previewed.sections.at(-1)?.items).toEqual([`“Gamma.fp5” — ${reasons.notFileMaker}`]);
    expect(exported.sections.at(-1)?.items).toEqual([`“Gamma.fp5” — ${reasons.notFileMaker}`]);
  });
});

describe('several files in one report', () => {
  const t = table('T', 1, 1);
  const failed = (sourcePath: string, status: string, error: string) => ({ source_path: sourcePath, status, error, tables: [] });

  it.each([
    ['one file keeps the range over its tables', [recovered('/a/C.fp5', [t, t, t])], exportSet('C', 'C.table1.csv … C.table3.csv')],
    [
      'each recovered file has its own stem and table count, in report order',
      [recovered('/a/Alpha.fp5', [t]), failed('/a/Gamma.fp5', 'failed', 'x'), recovered('C:\\b\\Beta.v2.fp5', [t, t])],
      [...exportSet('Alpha', 'Alpha.csv'), ...exportSet('Beta.v2', 'Beta.v2.table1.csv … Beta.v2.table2.csv')],
    ],
    [
      'a recovered file without tables is forecast no CSV file',
      [recovered('/a/A.fp5', [t]), recovered('/a/Empty.fp5', [])],
      [...exportSet('A', 'A.csv'), ...exportSet('Empty')],
    ],
  ])('forecast: %s', (_, files, forecast) => {
    expect(model({ files }).exportPreview).toEqual(forecast);
  });

  it('lists every unread file in report order with its own reason, not another file\'s', () => {
    const files = [
      failed('/a/Broken.fp5', 'failed', '/a/Broken.fp5 is too short to be a FileMaker database'),
      recovered('/a/A.fp5', [t]),
      failed('/a/New.fp7', 'unsupported', 'A genuine FileMaker 7+ file'),
      failed('/a/<Locked> & "Co".fp5', 'protected', ''),
      failed('/a/Odd.fp5', 'failed', '/a/Odd.fp5: Input/output error'),
    ];
    const several = model({ files }, { stderr: 'error: /a/New.fp7 is a FileMaker 7+ file (fmp12)\n' });
    expect(several.headline).toMatch(/ 4 file\(s\) could not be read — details below\.$/);
    expect(several.sections.at(-1)).toEqual({
      title: "Files I couldn't read",
      kind: 'list',
      items: [
        `“Broken.fp5” — ${reasons.tooShort}`,
        `“New.fp7” — ${reasons.unsupported}`,
        `“<Locked> & "Co".fp5” — ${reasons.protected}`,
        `“Odd.fp5” — ${reasons.unreadable}`,
      ],
    });
  });
});

describe('failure models', () => {
  it('gives a FileMaker 7+ file the unsupported card with its notes and the manifest limitations', () => {
    const fp7 = buildPreviewModel(productManifest, result(fixture('preview-fp7.report.json')));
    expect(fp7).toMatchObject({
      ok: false,
      headline: '',
      tallies: [],
      sections: [],
      exportPreview: [],
      artefactPaths: [],
      limitations: productManifest.limitations,
      friendlyError: { ...failureCard, why: reasons.unsupported },
    });
    expect(fp7.integrity).toEqual([
      verifiedSentence,
      'No export was written for this file.',
      'Your original file was opened read-only and left exactly as it was.',
    ]);
  });

  it.each([
    ['an empty report text', '', 'error: /x/Old.fp5 is too short to be a FileMaker database\n', reasons.tooShort],
    ['a blank report text', ' \n\t', '', reasons.unreadable],
    ['an unparsable report text', '{"files": [', 'The chosen item no longer exists: /x/a.fp5', reasons.unreadable],
    ['a report without files', '{"files": null}', '', reasons.unreadable],
    ['a report that is not an object', '[1, 2]', '', reasons.unreadable],
  ])('takes %s as no report, with the reason drawn from the run text', (_, reportJson, stderr, why) => {
    const failed = buildPreviewModel(productManifest, result(reportJson, { stderr, integrity: null }));
    expect(failed.ok).toBe(false);
    expect(failed.friendlyError?.why).toBe(why);
    expect(failed.integrity).toEqual([]);
  });

  it('carries the first entry notes of a protected file', () => {
    const failed = model({ files: [{ status: 'protected', integrity_notes: ['Nothing was tried.'], error: 'x' }] });
    expect(failed.friendlyError?.why).toBe(reasons.protected);
    expect(failed.integrity).toEqual([verifiedSentence, 'Nothing was tried.']);
  });

  it('calls a recovered file with no field and no record unreadable, whatever its table count', () => {
    const empty = model({ files: [recovered('/a/Empty.fp5', [table('A', 0, 0), table('B', 0, 0)], { integrity_notes: ['n'] })] });
    expect(empty.ok).toBe(false);
    expect(empty.friendlyError?.why).toBe(reasons.nothingReadable);
    expect(empty.integrity).toEqual([verifiedSentence, 'n']);
  });
});

describe('friendlyReason', () => {
  it.each([
    ['status protected', { status: 'protected', error: 'plain read error' }, '', reasons.protected],
    ['protection named in the error', { status: 'failed', error: 'The file is Password-Protected' }, '', reasons.protected],
    ['status unsupported whatever the text', { status: 'unsupported', error: 'too short' }, '', reasons.unsupported],
    ['FileMaker 7+ in the error', { status: 'failed', error: 'A genuine FileMaker 7+ file' }, '', reasons.unsupported],
    ['fmp12 in the run text', null, 'error: x.FMP12 failed', reasons.unsupported],
    ['a file too short', { status: 'failed', error: '/a/b.fp5 is too short to be a FileMaker database' }, '', reasons.tooShort],
    ['no signature', { status: 'failed', error: '/a/b.fp5 does not carry the FileMaker signature' }, '', reasons.notFileMaker],
    ['not a FileMaker file', { status: 'failed', error: 'b.dat is Not a FileMaker file' }, '', reasons.notFileMaker],
    ['a plain read error', { status: 'failed', error: '/a/b.fp5: Permission denied' }, '', reasons.unreadable],
    ['a path whose folder says Too Short', { status: 'failed', error: '/Too Short/b.fp5: Input/output error' }, '', reasons.tooShort],
    ['no entry and no text', null, '', reasons.unreadable],
    ['an entry with odd types', { status: 7, error: null }, '', reasons.unreadable],
  ])('%s', (_, entry, runText, why) => {
    expect(friendlyReason(entry, runText)).toBe(why);
  });
});

describe('integritySentence', () => {
  const check = (more: Partial<IntegrityCheck>): IntegrityCheck => ({ ...verified, ...more });
  it.each<[string, IntegrityCheck | null, string | null]>([
    ['verified', verified, verifiedSentence],
    [
      'changed',
      check({ after: 'b'.repeat(64), verified: false }),
      "Heads-up: the file's checksum changed during the scan (before aaaaaaaaaaaa…, after bbbbbbbbbbbb…). Please tell us — this should never happen.",
    ],
    [
      'after the second digest failed',
      check({ after: '', verified: false }),
      "Heads-up: the file's checksum changed during the scan (before aaaaaaaaaaaa…, after …). Please tell us — this should never happen.",
    ],
    ['skipped', check({ before: '', after: '', verified: false, skipped: 'Input is a folder — per-file checks are done by the tool itself.' }), null],
    ['null', null, null],
  ])('%s', (_, integrity, sentence) => {
    expect(integritySentence({ integrity })).toBe(sentence);
  });
});

describe('counts, notes, names and forecasts', () => {
  it('writes the singular only for exactly one', () => {
    const one = model({ files: [recovered('/a/One.fp5', [table('T', 1, 1)])] });
    expect(one.headline).toBe('Read “One.fp5”: 1 record across 1 table, 1 field.');
    expect(one.tallies.map((t) => t.label)).toEqual(['table', 'field', 'record']);
    expect(one.sections[1]?.note).toBe('All 1 record.');
    expect(plural(0, 'record', 'records')).toBe('records');
  });

  it('makes a list of field names without rows, and skips a table without field names', () => {
    const noRows = table('Names only', 2, 0);
    const noColumns = { ...table('No columns', 3, 9), columns: [], sample_rows: [] };
    const mixed = model({ files: [recovered('/a/M.fp5', [noRows, noColumns])] });
    expect(mixed.sections.slice(1)).toEqual([
      { title: 'Names only', kind: 'list', items: ['F1', 'F2'], note: '0 records in this table.' },
    ]);
    expect(mixed.tallies.map((t) => t.value)).toEqual([2, 5, 9]);
    expect(mixed.exportPreview[0]).toBe('M.table1.csv … M.table2.csv');
  });

  it('reads missing keys and nulls as their defaults', () => {
    const sparse = model({
      files: [{ status: 'recovered', tables: [{ field_count: 2, record_count: null, columns: ['A', null], sample_rows: null }] }],
    });
    expect(sparse.ok).toBe(true);
    expect(sparse.headline).toBe('Read “”: 0 records across 1 table, 2 fields.');
    expect(sparse.sections).toEqual([
      { title: "What's inside", kind: 'stats', items: ['1 table, 2 fields, 0 records read'] },
      { title: 'Table', kind: 'list', items: ['A', ''], note: '0 records in this table.' },
    ]);
    expect(sparse.exportPreview).toEqual(['your database.csv', 'your database.xlsx', 'your database.json', 'your database.SCHEMA.txt']);
  });

  it.each([
    ['C:\\Old Data\\archive.2001.fp5', 'archive.2001.csv'],
    ['/Volumes/Backup/Contacts', 'Contacts.csv'],
    ['/a/Contacts.', 'Contacts..csv'],
  ])('forecasts from the stem of %s', (sourcePath, csv) => {
    expect(model({ files: [recovered(sourcePath, [table('T', 1, 1)])] }).exportPreview[0]).toBe(csv);
  });

  it.each([
    ['/a/b/Contacts.fp5', 'Contacts.fp5'],
    ['C:\\Data\\Old.FP5', 'Old.FP5'],
    ['D:/mixed\\path/x.fp3', 'x.fp3'],
    ['Contacts.fp5', 'Contacts.fp5'],
    ['/a/folder/', '/a/folder/'],
    ['', ''],
  ])('baseName of %s', (path, name) => {
    expect(baseName(path)).toBe(name);
  });

  it('takes only non-empty written paths, csv files first', () => {
    const written = recovered('/a/W.fp5', [table('T1', 1, 1, { csv_path: '/o/W.table1.csv' }), table('T2', 1, 1, { csv_path: '' })], {
      xlsx_path: '/o/W.xlsx',
      json_path: null,
      schema_path: '/o/W.SCHEMA.txt',
    });
    const m = model({ files: [written] });
    expect(m.artefactPaths).toEqual(['/o/W.table1.csv', '/o/W.xlsx', '/o/W.SCHEMA.txt']);
    expect(m.exportPreview).toEqual(['W.table1.csv', 'W.xlsx', 'W.SCHEMA.txt']);
  });
});

describe('choosing the adapter', () => {
  it.each(['other', 'toString', '__proto__', ''])('has no adapter for the kind %j', (reportKind) => {
    const manifest = { ...productManifest, reportKind };
    expect(() => buildPreviewModel(manifest, result(''))).toThrow(`no adapter registered for reportKind "${reportKind}"`);
  });

  it('hands the parsed report to the morvelan adapter', () => {
    const adapted = adaptReport(productManifest, { files: [recovered('/a/Z.fp5', [table('T', 1, 2)])] }, result(''));
    expect(adapted.headline).toBe('Read “Z.fp5”: 2 records across 1 table, 1 field.');
    expect(adapted.limitations).toEqual([]);
  });
});
