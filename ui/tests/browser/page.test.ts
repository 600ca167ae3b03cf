// The page itself in real Chromium: start-up, the security policy, life outside the shell,
// keyboard use, escaping and the look of awkward content.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { openPage as open, screenshot, useSession } from './harness';
import { chooseByDialog, contactsPath, digest, exportInto, reachPreview, reportFixture, rescueResult, text } from './steps';

const session = useSession();
const openPage = (inShell = true) => open(session(), { inShell });
const tint = 'rgb(63, 111, 90)';

describe('start-up', () => {
  it('ships an empty page titled "Rescue" with nothing inline', () => {
    const html = readFileSync(fileURLToPath(new URL('../../../dist/index.html', import.meta.url)), 'utf8');
    expect(html).toMatch(/<html lang="en">/);
    expect(html).toMatch(/<title>Rescue<\/title>/);
    expect(html).toMatch(/<script type="module" crossorigin src="\.\/assets\/index-[\w-]+\.js"><\/script>/);
    expect(html).toMatch(/<link rel="stylesheet" crossorigin href="\.\/assets\/index-[\w-]+\.css">/);
    expect(html).toMatch(/<div id="app"><\/div>/);
    expect(html).not.toMatch(/<style|<script>|style="/);
  });

  it('sets the title and the tint, and draws the header, Step 1 and the footer', async () => {
    const { page, console } = await openPage();
    expect(await page.title()).toBe('Morvelan — free preview');
    expect(await page.evaluate(() => document.documentElement.style.getPropertyValue('--tint'))).toBe('#3f6f5a');
    expect(await page.locator('.step-label').evaluate((label) => getComputedStyle(label).color)).toBe(tint);
    expect(await text(page, '.endorsement')).toBe('BY STONEVEIL');
    expect(await page.locator('.safe-badge').evaluateAll((badges) => badges.map((b) => [b.textContent, b.getAttribute('title')]))).toEqual([
      ['Read-only · originals never changed', 'This app only reads your files. Originals are never changed.'],
      [
        'Local-only · your file never leaves this computer',
        'Your database is read here on this computer and is never uploaded — no account, no cloud, nothing about it sent anywhere.',
      ],
    ]);
    expect(await page.locator('.needs-app').count()).toBe(0);
    expect(console.filter((line) => line.startsWith('pageerror'))).toEqual([]);
  });

  it('refuses an inline script under the page policy and says so on the console', async () => {
    const { page, console } = await openPage();
    await page.evaluate(() => {
      const script = document.createElement('script');
      script.textContent = 'window.inlineScriptRan = true;';
      document.body.append(script);
    });
    expect(await page.evaluate(() => (window as unknown as Record<string, unknown>).inlineScriptRan)).toBeUndefined();
    expect(console.find((line) => line.includes('inline script'))).toMatch(
      /violates the following Content Security Policy directive 'script-src 'self''.* The action has been blocked\./,
    );
  });
});

describe('outside the desktop application', () => {
  it('still draws the page, says it needs the application, and a click changes nothing', async () => {
    const { page, console } = await openPage(false);
    await screenshot(page, 'outside-shell');
    expect(await text(page, '.needs-app')).toBe(
      'This page needs the Morvelan application: open it there to choose and read a file. On its own, this page cannot read anything.',
    );
    const before = await page.locator('main').innerHTML();
    await page.locator('#dropzone').click();
    await page.waitForTimeout(100);
    expect(await page.locator('main').innerHTML()).toBe(before);
    expect(console.filter((line) => line.startsWith('pageerror'))).toEqual([]);
  });
});

describe('keyboard', () => {
  it('reaches the drop zone first, opens the dialog with Enter or Space, and runs the scan', async () => {
    const { page, shell } = await openPage();
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('dropzone');
    const ring = await page.locator('#dropzone').evaluate((zone) => {
      const style = getComputedStyle(zone);
      return [style.outlineStyle, style.outlineWidth, style.outlineColor, style.outlineOffset];
    });
    expect(ring).toEqual(['solid', '2px', tint, '2px']);
    expect(await page.locator('#dropzone').getAttribute('aria-label')).toBe(
      'Choose your FileMaker database file — press Enter to browse, or drag a file here',
    );
    await screenshot(page, 'step1-keyboard-focus');

    await page.keyboard.press('Enter');
    await shell.waitForCalls('dialog|open');
    await shell.reply('dialog|open', { ok: null });
    await page.keyboard.press('Space');
    await shell.waitForCalls('dialog|open', 2);
    expect(await page.evaluate(() => window.scrollY)).toBe(0);
    await shell.reply('dialog|open', { ok: contactsPath });
    await page.locator('#dropzone .chosen').waitFor();

    // The chosen file's drop zone keeps the focus; the scan button, disabled before, is next.
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('dropzone');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('scan-btn');
    await screenshot(page, 'step1-keyboard-scan-focus');
    await page.keyboard.press('Enter');
    await shell.waitForCalls('run_rescue');
  });
});

describe('markup in names, paths and values stays literal', () => {
  // No slash in it: it stands in names and in the last segment of paths.
  const markup = '<img src=x onerror="window.injected=1"> & "quoted" <b>bold';

  it('in the chosen path, the preview, the done card and the failure card', async () => {
    const { page, shell } = await openPage();
    const path = `/tmp/${markup}.fp5`;
    await chooseByDialog(page, shell, path);
    expect(await page.locator('#dropzone .chosen').textContent()).toBe(path);

    const report = JSON.parse(reportFixture('preview-contacts.report.json'));
    const [file] = report.files;
    file.source_path = path;
    file.creator = markup;
    file.tables[0].name = markup;
    file.tables[0].columns[0] = markup;
    file.tables[0].sample_rows[0][0] = markup;
    await shell.reply('run_rescue', { ok: rescueResult(JSON.stringify(report)) });
    await page.locator('#scan-btn').click();
    await page.locator('#export-btn').waitFor();
    await screenshot(page, 'preview-markup');

    expect(await page.locator('.headline').textContent()).toBe(`Read “${markup}.fp5”: 320 records across 1 table, 12 fields.`);
    expect(await page.locator('.preview-section h3').nth(1).textContent()).toBe(markup);
    expect(await page.locator('thead th').first().textContent()).toBe(markup);
    expect(await page.locator('tbody td').first().textContent()).toBe(markup);
    expect(await page.locator('.highlights li', { hasText: 'Saved by' }).textContent()).toBe(`Saved by: ${markup}`);
    expect(await page.locator('.export-card li').first().textContent()).toBe(`${markup}.csv`);
    expect(await page.locator('main img, main b').count()).toBe(0);

    const folder = `/out/${markup}`;
    await exportInto(page, shell, folder);
    await shell.reply('run_rescue', { ok: rescueResult(reportFixture('export-contacts.report.json'), { exitCode: 4, stderr: markup }) });
    await page.locator('#reveal-btn').waitFor();
    expect(await page.locator('.hint strong').textContent()).toBe(folder);
    expect(await page.locator('.hint').first().textContent()).toBe(markup);

    await page.locator('#reset-btn').click();
    await chooseByDialog(page, shell, path);
    await shell.reply('run_rescue', { fail: markup });
    await page.locator('#scan-btn').click();
    await page.locator('.friendly-error').waitFor();
    expect(await page.locator('.friendly-error p').first().textContent()).toBe(
      `In plain terms: the rescue tool couldn't start (${markup}).`,
    );
    expect(await page.locator('main img, main b').count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as Record<string, unknown>).injected)).toBeUndefined();
  });

  it('in the message for a refused drop', async () => {
    const { page, shell } = await openPage();
    await shell.dragDrop('drop', [`/tmp/${markup}.txt`]);
    await page.locator('.drop-msg').waitFor();
    expect(await page.locator('.drop-msg').textContent()).toMatch(/^“<img src=x onerror="window.injected=1"> & "quoted" <b>bold.txt” is a .txt file./);
    expect(await page.locator('main img, main b').count()).toBe(0);
  });
});

describe('look', () => {
  it('wraps a long path inside the drop zone without widening the column', async () => {
    const { page, shell } = await openPage();
    const width = await page.locator('main .card').evaluate((card) => card.getBoundingClientRect().width);
    const path = `/Volumes/Archive/${'VeryLongFolderNameWithoutAnySpaces'.repeat(8)}/Customers.fp5`;
    await chooseByDialog(page, shell, path);
    await screenshot(page, 'step1-long-path');
    const zone = await page.locator('#dropzone').evaluate((zone) => [zone.scrollWidth, zone.clientWidth]);
    expect(zone[0]).toBeLessThanOrEqual(zone[1]!);
    expect(await page.locator('main .card').evaluate((card) => card.getBoundingClientRect().width)).toBe(width);
  });

  it('shows the disabled scan button at half opacity, and pressing it does nothing', async () => {
    const { page, shell } = await openPage();
    const scan = page.locator('#scan-btn');
    expect(await scan.evaluate((button) => [getComputedStyle(button).opacity, getComputedStyle(button).cursor])).toEqual([
      '0.5',
      'not-allowed',
    ]);
    await scan.click({ force: true });
    await page.waitForTimeout(50);
    expect(await shell.calls('run_rescue')).toEqual([]);
    expect(await page.locator('.spinner').count()).toBe(0);
  });

  it('shows a preview of several files with each one\'s export names and the unread one named below the tables', async () => {
    const { page, shell } = await openPage();
    await reachPreview(page, shell, reportFixture('preview-archive.report.json'));
    await screenshot(page, 'preview-archive');
    expect(await text(page, '.headline')).toMatch(/^Read 2 files: .* 1 file\(s\) could not be read — details below\.$/);
    expect(await page.locator('.export-card li').allTextContents()).toEqual([
      'Alpha.csv',
      'Alpha.xlsx',
      'Alpha.json',
      'Alpha.SCHEMA.txt',
      'Beta.csv',
      'Beta.xlsx',
      'Beta.json',
      'Beta.SCHEMA.txt',
    ]);
    const unread = page.locator('.preview-section', { hasText: "Files I couldn't read" });
    expect(await unread.locator('li').allTextContents()).toEqual([
      "“Gamma.fp5” — This doesn't look like a FileMaker database inside, whatever its name says — it may have been renamed, or saved by something else entirely.",
    ]);
    const lastTable = await page.locator('.preview-section table').last().boundingBox();
    expect((await unread.boundingBox())!.y).toBeGreaterThan(lastTable!.y + lastTable!.height);
  });

  const verifiedCheck = { algorithm: 'SHA-256', before: digest, after: digest, verified: true };
  it.each([
    {
      name: 'integrity-verified',
      integrity: verifiedCheck,
      heading: `✓ Your original is untouched — checksum verified (SHA-256 ${digest.slice(0, 12)}… identical before and after the scan).`,
      look: { border: 'rgba(47, 122, 77, 0.35)', wash: 'rgba(47, 122, 77, 0.05)', heading: 'rgb(47, 122, 77)', disc: 'rgb(47, 122, 77)' },
    },
    {
      name: 'integrity-changed',
      integrity: { ...verifiedCheck, after: 'b'.repeat(64), verified: false },
      heading: `! Heads-up: the file's checksum changed during the scan (before ${digest.slice(0, 12)}…, after bbbbbbbbbbbb…). Please tell us — this should never happen.`,
      look: { border: 'rgb(232, 211, 163)', wash: 'rgba(201, 153, 65, 0.1)', heading: 'rgb(23, 32, 51)', disc: 'rgb(201, 153, 65)' },
    },
  ])('shows the integrity card of a check as $name', async ({ name, integrity, heading, look }) => {
    const { page, shell } = await openPage();
    await reachPreview(page, shell, undefined, { integrity });
    await screenshot(page, name);
    expect(await text(page, '.integrity-card h2')).toBe(heading);
    const seen = await page.locator('.integrity-card').evaluate((card) => {
      const style = (selector: string) => getComputedStyle(card.querySelector(selector)!);
      return {
        border: getComputedStyle(card).borderTopColor,
        wash: /linear-gradient\((rgba?\([^)]*\))/.exec(getComputedStyle(card).backgroundImage)?.[1],
        heading: style('h2').color,
        disc: style('.shield').backgroundColor,
      };
    });
    expect(seen).toEqual(look);
  });

  it('spaces the drop zone\'s hints .3rem below the line above, and the hint under the button row clear of it', async () => {
    const { page, shell } = await openPage();
    const hintMargins = () => page.locator('main .hint').evaluateAll((hints) => hints.map((hint) => getComputedStyle(hint).marginTop));
    await screenshot(page, 'step1-hints');
    expect(await hintMargins()).toEqual(['4.8px', '4.8px', '14.4px']);
    await chooseByDialog(page, shell, contactsPath);
    await screenshot(page, 'step1-hints-chosen');
    expect(await hintMargins()).toEqual(['4.8px', '14.4px']);
  });
});
