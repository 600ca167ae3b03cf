// Steps a user takes through the page, on top of the shell stand-in, and the results the back end
// would give for them.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { expect } from 'vitest';
import { fixtureDir, type Shell } from './harness';

export const contactsPath = '/tmp/mvfx/Old Databases/Contacts.fp5';
export const digest = '3f7a9c0e5b21d4c8a6f0e9b7d2c1a4f5e8b3c6d9a0f1e2d3c4b5a69788a9b0c1';

export function reportFixture(name: string): string {
  return readFileSync(join(fixtureDir, name), 'utf8');
}

export function rescueResult(reportJson: string, changes: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    exitCode: 0,
    reportJson,
    stderr: '',
    stdout: '',
    exportDir: '',
    integrity: { algorithm: 'SHA-256', before: digest, after: digest, verified: true },
    ...changes,
  };
}

// Chooses a file through the open-file dialog.
export async function chooseByDialog(page: Page, shell: Shell, path: string): Promise<void> {
  const before = (await shell.calls('dialog|open')).length;
  await page.locator('#dropzone').click();
  await shell.waitForCalls('dialog|open', before + 1);
  await shell.reply('dialog|open', { ok: path });
  await page.locator('#dropzone .chosen').waitFor();
}

// Chooses a file and runs the preview with the given report.
export async function reachPreview(
  page: Page,
  shell: Shell,
  report = reportFixture('preview-contacts.report.json'),
  changes: Record<string, unknown> = {},
): Promise<void> {
  await chooseByDialog(page, shell, contactsPath);
  await shell.reply('run_rescue', { ok: rescueResult(report, changes) });
  await page.locator('#scan-btn').click();
  await page.locator('#export-btn').waitFor();
}

// From the preview, exports into a folder; the run's reply is left to the caller.
export async function exportInto(page: Page, shell: Shell, folder: string): Promise<void> {
  const before = (await shell.calls('run_rescue')).length;
  await shell.reply('dialog|open', { ok: folder });
  await page.locator('#export-btn').click();
  await shell.waitForCalls('run_rescue', before + 1);
}

export async function text(page: Page, selector: string): Promise<string> {
  return (await page.locator(selector).innerText()).replace(/\s+/g, ' ').trim();
}

// The step label as written (the stylesheet shows it in capitals).
export async function label(page: Page): Promise<string> {
  return (await page.locator('.step-label').textContent()) ?? '';
}

// The empty Step 1 card, as a reset leaves it.
export async function expectEmptyStepOne(page: Page): Promise<void> {
  await expect.poll(() => page.locator('#dropzone').count()).toBe(1);
  expect(await page.locator('#dropzone .chosen').count()).toBe(0);
  expect(await page.locator('#drop-msg').innerHTML()).toBe('');
  expect(await page.locator('#scan-btn').isDisabled()).toBe(true);
}
