// What a preview run hands the page and what the page draws from it.

// The SHA-256 comparison of the input file before and after a run.
export interface IntegrityCheck {
  algorithm: string;
  before: string;
  after: string;
  verified: boolean;
  // Present only when no check was made (the input was a folder or could not be read).
  skipped?: string;
}

// The result of one run_rescue call.
export interface RescueResult {
  exitCode: number;
  reportJson: string;
  stderr: string;
  stdout: string;
  exportDir: string;
  integrity: IntegrityCheck | null;
}

export interface Tally {
  label: string;
  value: number;
  tone: string;
}

export type SectionKind = 'stats' | 'list' | 'table' | 'snippet';

export interface PreviewSection {
  title: string;
  kind: SectionKind;
  items?: string[];
  columns?: string[];
  rows?: string[][];
  note?: string;
  text?: string;
}

export interface FriendlyError {
  title: string;
  why: string;
  reassurance: string;
}

interface PreviewModelBase {
  headline: string;
  tallies: Tally[];
  sections: PreviewSection[];
  integrity: string[];
  limitations: string[];
  exportPreview: string[];
  artefactPaths: string[];
}

// A file that could be read: what the preview screen shows.
export interface ReadPreviewModel extends PreviewModelBase {
  ok: true;
  snippetPath: string | null;
  friendlyError?: undefined;
}

// A file that could not be read: what its failure card shows.
export interface FailedPreviewModel extends PreviewModelBase {
  ok: false;
  friendlyError: FriendlyError;
  snippetPath?: undefined;
}

export type PreviewModel = ReadPreviewModel | FailedPreviewModel;

// Turns a parsed report (null when there is none) and the run's result into a preview model.
export type ReportAdapter = (report: unknown, result: RescueResult) => PreviewModel;
