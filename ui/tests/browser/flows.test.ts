// Every step of the page's run flows in real Chromium, with a scripted shell.
import { describe, expect, it } from 'vitest';
import { openPage as open, screenshot, useSession } from './harness';
import {
  chooseByDialog,
  contactsPath,
  expectEmptyStepOne,
  exportInto,
  label,
  reachPreview,
  reportFixture,
  rescueResult,
  text,
} from './steps';

const session = useSession();
const openPage = () => open(session());

describe('choosing the input', () => {
  it('opens the filtered file dialog; a cancel changes nothing, a path enables the scan', async () => {
    const { page, shell } = await openPage();
    await screenshot(page, 'step1-idle');
    expect(await page.locator('#scan-btn').isDisabled()).toBe(true);

    await page.locator('#dropzone').click();
    const [open] = await shell.waitForCalls('dialog|open');
    expect(open?.args).toEqual({
      options: { multiple: false, directory: false, filters: [{ name: 'Supported files', extensions: ['fp3', 'FP3', 'fp5', 'FP5'] }] },
    });
    await shell.reply('dialog|open', { ok: null });
    await page.waitForTimeout(50);
    expect(await page.locator('#dropzone .chosen').count()).toBe(0);

    await chooseByDialog(page, shell, contactsPath);
    expect(await text(page, '#dropzone')).toBe(`${contactsPath} Drag in another, or click to choose a different one.`);
    expect(await page.locator('#scan-btn').isEnabled()).toBe(true);
    await screenshot(page, 'step1-chosen');

    // A second cancelled dialog keeps the file already chosen.
    await page.locator('#dropzone').click();
    await shell.waitForCalls('dialog|open', 3);
    await shell.reply('dialog|open', { ok: null });
    await page.waitForTimeout(50);
    expect(await text(page, '#dropzone .chosen')).toBe(contactsPath);
    expect(await page.locator('#scan-btn').isEnabled()).toBe(true);
  });

  it('takes native drops: refused, several, empty and accepted, with the highlight while dragging', async () => {
    const { page, shell } = await openPage();
    const zone = page.locator('#dropzone');

    await shell.dragDrop('enter', ['/x/notes.txt']);
    expect(await zone.getAttribute('class')).toContain('drag-over');
    expect(await zone.getAttribute('aria-dropeffect')).toBe('copy');
    await screenshot(page, 'step1-drag-over');
    await shell.dragDrop('leave');
    expect(await zone.getAttribute('class')).not.toContain('drag-over');

    await shell.dragDrop('drop', ['/x/notes.txt']);
    await expect.poll(() => text(page, '#drop-msg')).toBe(
      '“notes.txt” is a .txt file. Morvelan reads .fp3, .FP3, .fp5 or .FP5 files — drop one of those and it\'ll open straight away.',
    );
    expect(await page.locator('#drop-msg .drop-msg').getAttribute('class')).toBe('drop-msg warn');
    expect(await page.locator('#scan-btn').isDisabled()).toBe(true);
    await screenshot(page, 'step1-drop-refused');

    await shell.dragDrop('drop', ['/x/a.txt', '/old/Stock.FP5', '/old/Other.fp5']);
    await expect.poll(() => text(page, '#dropzone .chosen')).toBe('/old/Stock.FP5');
    expect(await text(page, '#drop-msg')).toBe(
      'You dropped 3 files — this one is the .fp5 one, so that\'s the one being used: “Stock.FP5”.',
    );
    expect(await page.locator('#drop-msg .drop-msg').getAttribute('class')).toBe('drop-msg info');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('dropzone');
    await screenshot(page, 'step1-drop-several');

    // A refused drop keeps the chosen file and the enabled scan button.
    await shell.dragDrop('drop', []);
    await expect.poll(() => text(page, '#drop-msg')).toBe(
      'Nothing came through with that drop. Morvelan reads .fp3, .FP3, .fp5 or .FP5 files — try dragging one over again.',
    );
    expect(await text(page, '#dropzone .chosen')).toBe('/old/Stock.FP5');
    expect(await page.locator('#scan-btn').isEnabled()).toBe(true);

    // An accepted single drop clears the message.
    await shell.dragDrop('drop', [contactsPath]);
    await expect.poll(() => text(page, '#dropzone .chosen')).toBe(contactsPath);
    expect(await page.locator('#drop-msg').innerHTML()).toBe('');
  });

  it('takes page-level drops on the zone, with the highlight kept while the pointer moves inside it', async () => {
    const { page } = await openPage();
    // Sends one drag event carrying files with these names to the zone or to one of its children.
    const drag = (type: string, names: string[], target = '#dropzone') =>
      page.evaluate(
        ([t, n, selector]) => {
          const transfer = new DataTransfer();
          for (const name of n) transfer.items.add(new File(['x'], name));
          const event = new DragEvent(t, { dataTransfer: transfer, bubbles: true, cancelable: true });
          document.querySelector(selector)!.dispatchEvent(event);
        },
        [type, names, target] as const,
      );
    const highlighted = () => page.locator('#dropzone.drag-over').count();

    await drag('dragenter', ['Stock.fp5']);
    await drag('dragenter', ['Stock.fp5'], '#dropzone .hint');
    await drag('dragleave', ['Stock.fp5'], '#dropzone .hint');
    expect(await highlighted()).toBe(1);
    await drag('dragleave', ['Stock.fp5']);
    expect(await highlighted()).toBe(0);

    await drag('drop', ['notes.txt']);
    await expect.poll(() => text(page, '#drop-msg')).toMatch(/^“notes.txt” is a .txt file\./);
    await drag('dragenter', ['Stock.fp5']);
    await drag('drop', ['Stock.fp5']);
    await expect.poll(() => text(page, '#dropzone .chosen')).toBe('Stock.fp5');
    expect(await highlighted()).toBe(0);
    expect(await page.locator('#drop-msg').innerHTML()).toBe('');
  });

  it('ignores drops while no Step 1 card is on screen', async () => {
    const { page, shell } = await openPage();
    await chooseByDialog(page, shell, contactsPath);
    await page.locator('#scan-btn').click();
    await page.locator('.spinner').waitFor();
    await shell.dragDrop('drop', ['/other/Elsewhere.fp5']);
    await shell.reply('run_rescue', { ok: rescueResult(reportFixture('preview-contacts.report.json')) });
    await page.locator('#export-btn').waitFor();
    const [run] = await shell.calls('run_rescue');
    expect(run?.args.inputPath).toBe(contactsPath);
    expect(await page.locator('#drop-msg').count()).toBe(0);
  });
});

describe('the preview', () => {
  it('shows the working card while the run goes on, then the whole preview', async () => {
    const { page, shell, console } = await openPage();
    await chooseByDialog(page, shell, contactsPath);
    await page.locator('#scan-btn').click();

    const [run] = await shell.waitForCalls('run_rescue');
    expect(JSON.stringify(run?.args)).toBe(
      JSON.stringify({ inputPath: contactsPath, exportDir: null, phase: 'preview', overwriteConfirmed: false }),
    );
    expect(await label(page)).toBe('Step 2 · Free preview');
    expect(await text(page, 'main h2')).toBe('Reading your file…');
    expect(await text(page, 'main .hint')).toBe(
      `Looking inside ${contactsPath}. Your original is only ever read — never changed.`,
    );
    expect(await page.locator('main button').count()).toBe(0);
    await screenshot(page, 'working-preview');

    await shell.reply('run_rescue', { ok: rescueResult(reportFixture('preview-contacts.report.json')) });
    await page.locator('#export-btn').waitFor();
    await screenshot(page, 'preview');

    expect(await text(page, '.integrity-card h2')).toBe(
      '✓ Your original is untouched — checksum verified (SHA-256 3f7a9c0e5b21… identical before and after the scan).',
    );
    expect(await page.locator('.integrity-card details summary').innerText()).toBe('How we checked');
    expect(await page.locator('.tally').allInnerTexts()).toEqual(['1\ntable', '12\nfields', '320\nrecords']);
    expect(await text(page, '.headline')).toBe('Read “Contacts.fp5”: 320 records across 1 table, 12 fields.');
    expect(await page.locator('.preview-section h3').allInnerTexts()).toEqual(["What's inside", 'Table (Contacts Ltd)']);
    expect(await page.locator('thead th').count()).toBe(12);
    expect(await page.locator('tbody tr').count()).toBe(5);
    expect(await page.locator('tbody tr').last().locator('td').last().innerText()).toBe('Said "call me back", then hung up');
    expect(await text(page, '.preview-section >> nth=1 >> .hint')).toBe('Showing the first 5 of 320 records.');
    expect(await text(page, '.proof-data h3')).toBe('Your records — here they are');
    expect(await page.locator('.export-card .highlights li').allInnerTexts()).toEqual([
      'Contacts.csv',
      'Contacts.xlsx',
      'Contacts.json',
      'Contacts.SCHEMA.txt',
    ]);
    expect(await page.locator('section', { hasText: "What this tool can't do yet" }).locator('li').count()).toBeGreaterThan(3);
    expect(await shell.calls('make_thumbnails')).toEqual([]);
    expect(console.filter((line) => line.startsWith('[preview]'))).toEqual([]);
  });

  it.each([
    {
      name: 'a FileMaker 7+ file',
      reply: { ok: rescueResult(reportFixture('preview-fp7.report.json'), { exitCode: 1 }) },
      heading: "Sorry — I can't read this one, and don't worry, I haven't touched your original.",
      why: 'This file was saved by FileMaker 7 or later (the .fp7/.fmp12 family). This release reads the older FileMaker Pro 3–6 files (.fp3 and .fp5); the newer family is recognised but not yet read, and I\'d rather tell you that than hand you half a database.',
      button: 'Try a different file',
      shot: 'error-fp7',
    },
    {
      name: 'a file that disappeared',
      reply: { fail: `The chosen item no longer exists: ${contactsPath}` },
      heading: "Sorry — something went wrong on our side, and don't worry, I haven't touched your original.",
      why: `In plain terms: the rescue tool couldn't start (The chosen item no longer exists: ${contactsPath}).`,
      button: 'Start over',
      shot: 'error-call-failed',
    },
  ])('shows the failure card for $name, and its button starts over', async ({ reply, heading, why, button, shot }) => {
    const { page, shell } = await openPage();
    await chooseByDialog(page, shell, contactsPath);
    await shell.reply('run_rescue', reply);
    await page.locator('#scan-btn').click();
    await page.locator('.friendly-error').waitFor();
    await screenshot(page, shot);

    expect(await page.locator('.friendly-error').getAttribute('role')).toBe('alert');
    expect(await text(page, '.friendly-error h2')).toBe(heading);
    expect(await page.locator('.friendly-error p').allInnerTexts()).toEqual([
      why,
      'Your original file is exactly as it was — nothing has been changed.',
    ]);
    expect(await page.locator('#reset-btn').innerText()).toBe(button);
    await page.locator('#reset-btn').click();
    await expectEmptyStepOne(page);
  });

  it('keeps both reset buttons of the preview live', async () => {
    const { page, shell } = await openPage();
    for (const index of [0, 1]) {
      await reachPreview(page, shell);
      const buttons = page.locator('[id="reset-btn"]');
      expect(await buttons.allInnerTexts()).toEqual(['Preview another file', 'Preview another file']);
      await buttons.nth(index).click();
      await expectEmptyStepOne(page);
    }
  });
});

describe('the export', () => {
  it('asks for a folder; a cancel makes no call and leaves the preview', async () => {
    const { page, shell } = await openPage();
    await reachPreview(page, shell);
    await shell.reply('dialog|open', { ok: null });
    await page.locator('#export-btn').click();
    await shell.waitForCalls('dialog|open', 2);
    await page.waitForTimeout(50);
    expect((await shell.calls('dialog|open'))[1]?.args).toEqual({ options: { multiple: false, directory: true } });
    expect(await shell.calls('run_rescue')).toHaveLength(1);
    expect(await page.locator('#export-btn').isVisible()).toBe(true);
  });

  it.each([
    {
      exitCode: 0,
      stderr: '',
      card: '✓ Exported — and your original is still untouched Your recovered data was written to: /home/me/Rescued Show me the folder Preview another file',
      shot: 'done',
    },
    {
      exitCode: 4,
      stderr: '  warning: 1 of 3 files could not be saved.  \nsecond line',
      card: 'Partly exported — some files could not be saved warning: 1 of 3 files could not be saved. What was saved is in: /home/me/Rescued Show me the folder Preview another file',
      shot: 'done-partial',
    },
    {
      exitCode: 3,
      stderr: 'error: Nothing was saved: no file could be exported.\nmore',
      card: "Sorry — something went wrong on our side, and don't worry, I haven't touched your original. In plain terms: the export run didn't finish cleanly. error: Nothing was saved: no file could be exported. Your original file is exactly as it was — nothing has been changed. Start over",
      shot: 'error-export-failed',
    },
  ])('exit code $exitCode shows its outcome, and its reset button starts over', async ({ exitCode, stderr, card, shot }) => {
    const { page, shell } = await openPage();
    await reachPreview(page, shell);
    await exportInto(page, shell, '/home/me/Rescued');
    const [, run] = await shell.calls('run_rescue');
    expect(JSON.stringify(run?.args)).toBe(
      JSON.stringify({ inputPath: contactsPath, exportDir: '/home/me/Rescued', phase: 'export', overwriteConfirmed: false }),
    );
    expect(await label(page)).toBe('Step 4 · Exporting');
    await screenshot(page, 'working-export');

    const report = reportFixture('export-contacts.report.json');
    await shell.reply('run_rescue', { ok: rescueResult(report, { exitCode, stderr, exportDir: '/home/me/Rescued' }) });
    await page.locator('#reset-btn').waitFor();
    await screenshot(page, shot);
    expect(await text(page, 'main')).toBe(card);
    await page.locator('#reset-btn').click();
    await expectEmptyStepOne(page);
  });

  it('shows any other failed export call in its own words', async () => {
    const { page, shell } = await openPage();
    await reachPreview(page, shell);
    await exportInto(page, shell, '/root/locked');
    await shell.reply('run_rescue', { fail: 'Could not create the export folder /root/locked: Permission denied' });
    await page.locator('.friendly-error').waitFor();
    expect(await text(page, '.friendly-error p >> nth=0')).toBe(
      "In plain terms: the export couldn't run (Could not create the export folder /root/locked: Permission denied).",
    );
    expect(await shell.calls('dialog|ask')).toEqual([]);
  });

  it.each([
    { answer: false, ends: 'the same preview, with nothing written' },
    { answer: true, ends: 'one confirmed call and the done card' },
  ])('asks before writing into a folder that holds files; answering $answer gives $ends', async ({ answer }) => {
    const { page, shell } = await openPage();
    await reachPreview(page, shell);
    await exportInto(page, shell, '/home/me/Full');
    const refusal = 'The folder /home/me/Full already has something in it (“notes.txt”).';
    await shell.reply('run_rescue', { fail: refusal });

    const [ask] = await shell.waitForCalls('dialog|ask');
    expect(ask?.args.message).toBe(`${refusal}\n\nSave here anyway? Files with the same names will be written over.`);
    expect(await page.locator('.spinner').count()).toBe(1);
    await shell.reply('dialog|ask', { ok: answer });

    if (!answer) {
      await page.locator('#export-btn').waitFor();
      expect(await text(page, '.headline')).toBe('Read “Contacts.fp5”: 320 records across 1 table, 12 fields.');
      expect(await shell.calls('run_rescue')).toHaveLength(2);
      return;
    }
    const calls = await shell.waitForCalls('run_rescue', 3);
    expect(calls).toHaveLength(3);
    expect(calls[2]?.args).toEqual({ inputPath: contactsPath, exportDir: '/home/me/Full', phase: 'export', overwriteConfirmed: true });
    await shell.reply('run_rescue', { ok: rescueResult(reportFixture('export-contacts.report.json')) });
    await page.locator('#reveal-btn').waitFor();
    expect(await text(page, '.hint strong')).toBe('/home/me/Full');
  });

  it('reveals the exported folder and stays on the done card when that fails', async () => {
    const { page, shell } = await openPage();
    await reachPreview(page, shell);
    await exportInto(page, shell, '/home/me/Rescued');
    await shell.reply('run_rescue', { ok: rescueResult(reportFixture('export-contacts.report.json')) });
    await page.locator('#reveal-btn').waitFor();
    const doneCard = await page.locator('main').innerHTML();

    await shell.reply('reveal_in_folder', { ok: null });
    await shell.reply('reveal_in_folder', { fail: 'The folder could not be opened.' });
    await page.locator('#reveal-btn').click();
    await page.locator('#reveal-btn').click();
    const calls = await shell.waitForCalls('reveal_in_folder', 2);
    expect(calls.map((call) => call.args)).toEqual([{ path: '/home/me/Rescued' }, { path: '/home/me/Rescued' }]);
    await page.waitForTimeout(50);
    expect(await page.locator('main').innerHTML()).toBe(doneCard);
  });
});
