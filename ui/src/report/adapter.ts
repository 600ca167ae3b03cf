// Turns a preview run's result into the preview model: every word the preview screen and the
// failure card of a preview show. The screens only lay the model out.
import type { ProductManifest } from '../manifest';
import type {
  FailedPreviewModel,
  PreviewModel,
  PreviewSection,
  ReportAdapter,
  RescueResult,
  Tally,
} from './types';

export type * from './types';

const failureTitle = "Sorry — I can't read this one, and don't worry, I haven't touched your original.";
const reassurance = 'Your original file is exactly as it was — nothing has been changed.';
const nothingReadableReason =
  'This is a genuine FileMaker database, but no table structure or records could be read out of it in this release.';

// ---- Small helpers shared by the page -------------------------------------------------------

// The last segment of a path, backslashes counting as slashes; the whole text when that segment is empty.
export function baseName(path: string): string {
  const segment = path.replace(/\\/g, '/').split('/').pop() ?? '';
  return segment === '' ? path : segment;
}

export function plural(count: number, singular: string, pluralWord: string): string {
  return count === 1 ? singular : pluralWord;
}

const tableWord = (n: number): string => plural(n, 'table', 'tables');
const fieldWord = (n: number): string => plural(n, 'field', 'fields');
const recordWord = (n: number): string => plural(n, 'record', 'records');

// ---- Defensive reading of the recovery report -------------------------------------------------

type JsonObject = Record<string, unknown>;

function objectOrNull(value: unknown): JsonObject | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as JsonObject) : null;
}

function objects(value: unknown): JsonObject[] {
  return Array.isArray(value) ? value.map(objectOrNull).filter((o): o is JsonObject => o !== null) : [];
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback;
}

function optionalText(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.map((v) => (typeof v === 'string' ? v : v == null ? '' : String(v))) : [];
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
}

interface TableEntry {
  name: string;
  fieldCount: number;
  recordCount: number;
  columns: string[];
  sampleRows: string[][];
  csvPath: string | null;
}

interface FileEntry {
  status: string;
  error: string;
  family: string | null;
  creator: string | null;
  sourcePath: string | null;
  tables: TableEntry[];
  integrityNotes: string[];
  limitations: string[];
  writtenPaths: (string | null)[];
}

function readTable(table: JsonObject): TableEntry {
  return {
    name: textOr(table.name, 'Table'),
    fieldCount: count(table.field_count),
    recordCount: count(table.record_count),
    columns: texts(table.columns),
    sampleRows: Array.isArray(table.sample_rows) ? table.sample_rows.map(texts) : [],
    csvPath: optionalText(table.csv_path),
  };
}

function readFile(file: JsonObject): FileEntry {
  return {
    status: textOr(file.status, ''),
    error: textOr(file.error, ''),
    family: optionalText(file.family),
    creator: optionalText(file.creator),
    sourcePath: optionalText(file.source_path),
    tables: objects(file.tables).map(readTable),
    integrityNotes: texts(file.integrity_notes),
    limitations: texts(file.limitations),
    writtenPaths: [optionalText(file.xlsx_path), optionalText(file.json_path), optionalText(file.schema_path)],
  };
}

function readFiles(report: unknown): FileEntry[] {
  return objects(objectOrNull(report)?.files).map(readFile);
}

// ---- Friendly reasons and the integrity sentence ----------------------------------------------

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
};

// A file entry as the report gives it, or as this module has read it.
type FileLike = { status?: unknown; error?: unknown } | null | undefined;

export function friendlyReason(file: FileLike, runText: string): string {
  const status = textOr(file?.status, '');
  const text = `${textOr(file?.error, '')} ${runText}`.toLowerCase();
  if (status === 'protected' || text.includes('password-protected')) return reasons.protected;
  if (status === 'unsupported' || text.includes('filemaker 7+') || text.includes('fmp12')) return reasons.unsupported;
  if (text.includes('too short')) return reasons.tooShort;
  if (text.includes('signature') || text.includes('not a filemaker')) return reasons.notFileMaker;
  return reasons.unreadable;
}

const checksumWarningLead = "Heads-up: the file's checksum changed during the scan";

// True for the sentence of a check whose checksums differ: the page shows it as a warning.
export function isChecksumWarning(line: string): boolean {
  return line.startsWith(checksumWarningLead);
}

export function integritySentence(result: Pick<RescueResult, 'integrity'>): string | null {
  const check = objectOrNull(result.integrity);
  if (check === null || check.skipped !== undefined) return null;
  const before = textOr(check.before, '').slice(0, 12);
  if (check.verified === true) {
    return `Your original is untouched — checksum verified (SHA-256 ${before}… identical before and after the scan).`;
  }
  const after = textOr(check.after, '').slice(0, 12);
  return `${checksumWarningLead} (before ${before}…, after ${after}…). Please tell us — this should never happen.`;
}

// ---- The recovery report adapter ---------------------------------------------------------------

function failureModel(why: string, integrity: string[]): FailedPreviewModel {
  return {
    ok: false,
    headline: '',
    tallies: [],
    sections: [],
    integrity,
    limitations: [],
    exportPreview: [],
    artefactPaths: [],
    friendlyError: { title: failureTitle, why, reassurance },
  };
}

function tableSection(table: TableEntry): PreviewSection | null {
  const { name: title, columns, sampleRows: rows, recordCount: records } = table;
  if (columns.length === 0) return null;
  if (rows.length === 0) {
    return { title, kind: 'list', items: columns, note: `${records} ${recordWord(records)} in this table.` };
  }
  const note =
    rows.length < records
      ? `Showing the first ${rows.length} of ${records} ${recordWord(records)}.`
      : `All ${records} ${recordWord(records)}.`;
  return { title, kind: 'table', columns, rows, note };
}

// The source's file name without its last extension: "archive.2001.fp5" gives "archive.2001".
function stemOf(file: FileEntry): string {
  return baseName(file.sourcePath ?? 'your database').replace(/\.[^.]+$/, '');
}

function csvForecast(stem: string, tableCount: number): string[] {
  if (tableCount === 0) return [];
  return [tableCount === 1 ? `${stem}.csv` : `${stem}.table1.csv … ${stem}.table${tableCount}.csv`];
}

// The names that one recovered file's export will write.
function exportForecast(file: FileEntry): string[] {
  const stem = stemOf(file);
  return [...csvForecast(stem, file.tables.length), `${stem}.xlsx`, `${stem}.json`, `${stem}.SCHEMA.txt`];
}

// Each file that could not be read, by name, with its own reason: the run's text is shared by
// every file of a folder, so it would lend one file's failure to the others.
function unreadSection(unread: readonly FileEntry[]): PreviewSection[] {
  if (unread.length === 0) return [];
  const items = unread.map((file) => `“${baseName(file.sourcePath ?? '')}” — ${friendlyReason(file, '')}`);
  return [{ title: "Files I couldn't read", kind: 'list', items }];
}

export const recoveryReportAdapter: ReportAdapter = (report, result) => {
  const runText = textOr(result.stderr, '') + textOr(result.stdout, '');
  const files = readFiles(report);
  const first = files[0];
  if (first === undefined) return failureModel(friendlyReason(null, runText), []);

  const recovered = files.filter((file) => file.status === 'recovered');
  const lead = recovered[0];
  if (lead === undefined) return failureModel(friendlyReason(first, runText), first.integrityNotes);

  const integrity = recovered.flatMap((file) => file.integrityNotes);
  const tables = recovered.flatMap((file) => file.tables);
  const T = tables.length;
  const F = tables.reduce((sum, table) => sum + table.fieldCount, 0);
  const R = tables.reduce((sum, table) => sum + table.recordCount, 0);
  if (F === 0 && R === 0) return failureModel(nothingReadableReason, integrity);

  const tallies: Tally[] = [
    { label: tableWord(T), value: T, tone: 'ok' },
    { label: fieldWord(F), value: F, tone: 'ok' },
    { label: recordWord(R), value: R, tone: 'ok' },
  ];
  const counts = `${T} ${tableWord(T)}, ${F} ${fieldWord(F)}, ${R} ${recordWord(R)}`;
  const inside: PreviewSection = {
    title: "What's inside",
    kind: 'stats',
    items: [
      ...(lead.family !== null ? [`Recognised as: ${lead.family}`] : []),
      ...(lead.creator !== null ? [`Saved by: ${lead.creator}`] : []),
      `${counts} read`,
    ],
  };
  const unread = files.filter((file) => file.status !== 'recovered');
  const sections = [
    inside,
    ...tables.map(tableSection).filter((s): s is PreviewSection => s !== null),
    ...unreadSection(unread),
  ];

  const artefactPaths = recovered
    .flatMap((file) => [...file.tables.map((table) => table.csvPath), ...file.writtenPaths])
    .filter((path): path is string => typeof path === 'string' && path !== '');
  const exportPreview = artefactPaths.length > 0 ? artefactPaths.map(baseName) : recovered.flatMap(exportForecast);

  const namePart = recovered.length === 1 ? `“${baseName(lead.sourcePath ?? '')}”` : `${recovered.length} files`;
  const headline =
    `Read ${namePart}: ${R} ${recordWord(R)} across ${T} ${tableWord(T)}, ${F} ${fieldWord(F)}.` +
    (unread.length > 0 ? ` ${unread.length} file(s) could not be read — details below.` : '');

  return {
    ok: true,
    headline,
    tallies,
    sections,
    integrity,
    limitations: recovered.flatMap((file) => file.limitations),
    exportPreview,
    artefactPaths,
    snippetPath: null,
  };
};

// ---- Choosing the adapter and finishing the model ------------------------------------------------

export const reportAdapters: Readonly<Record<string, ReportAdapter>> = Object.freeze({
  morvelan: recoveryReportAdapter,
});

export function adaptReport(manifest: Pick<ProductManifest, 'reportKind'>, report: unknown, result: RescueResult): PreviewModel {
  const kind = manifest.reportKind;
  const adapter = Object.hasOwn(reportAdapters, kind) ? reportAdapters[kind] : undefined;
  if (adapter === undefined) throw new Error(`no adapter registered for reportKind "${kind}"`);
  return adapter(report, result);
}

function parseReport(text: unknown): unknown {
  if (typeof text !== 'string' || text.trim() === '') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

export function buildPreviewModel(
  manifest: Pick<ProductManifest, 'reportKind' | 'limitations'>,
  result: RescueResult,
): PreviewModel {
  const model = adaptReport(manifest, parseReport(result.reportJson), result);
  const sentence = integritySentence(result);
  if (sentence !== null) model.integrity.unshift(sentence);
  for (const limitation of manifest.limitations ?? []) {
    if (!model.limitations.includes(limitation)) model.limitations.push(limitation);
  }
  if (model.friendlyError && !model.friendlyError.reassurance) model.friendlyError.reassurance = reassurance;
  return model;
}
