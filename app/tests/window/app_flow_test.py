#!/usr/bin/env python3
"""The whole application on a virtual X display, used as a person would use it: a database is
chosen in the real file dialog or dropped on the window, previewed, and exported into a folder
chosen in the real folder dialog, answering the real question when that folder holds files. Every
run goes through the real bridge and back end, on databases the project's fixture writer makes;
the exports are read back by outside readers (csv, json, openpyxl, unzip).

Run by ctest through run-under-xvfb.sh with the environment:
  MORVELAN_GUI_TEST       the test program (with the automation switch)
  MORVELAN_MAKE_SAMPLE    writes the sample database
  MORVELAN_MAKE_FP7_FILE  writes a FileMaker 7+ file
  MORVELAN_DRAG_SOURCE    offers files as a drag
  MORVELAN_TEST_OUT       a folder for the screenshots of every end state
"""
import csv
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import openpyxl

sys.path.insert(0, str(Path(__file__).resolve().parent))
from shellwindow import ShellWindow  # noqa: E402

OUT = Path(os.environ["MORVELAN_TEST_OUT"])

# The sample database as make-sample writes it.
SAMPLE_FIELDS = ["First Name", "Last Name", "Company", "Street", "Postal Code", "City", "Country",
                 "Phone", "E-mail", "Birth Year", "Balance", "Notes"]
SAMPLE_RECORDS = 320
PREVIEW_ROWS = 5
EXPORTED = ["Contacts.csv", "Contacts.xlsx", "Contacts.json", "Contacts.SCHEMA.txt"]  # as the preview names them

# What the page shows, read from its elements.
SCREEN = """
const text = (selector) => document.querySelector(selector)?.textContent.trim() ?? null;
const texts = (selector, within = document) => [...within.querySelectorAll(selector)].map(e => e.textContent.trim());
return {
  steps: texts('.step-label'),
  chosen: text('.chosen'),
  dropMessage: text('.drop-msg'),
  highlighted: !!document.querySelector('.drag-over'),
  scanEnabled: document.querySelector('#scan-btn') ? !document.querySelector('#scan-btn').disabled : null,
  integrity: text('.integrity-card h2'),
  headline: text('.headline'),
  tallies: [...document.querySelectorAll('.tally')].map(t => [t.querySelector('.n').textContent, t.querySelector('.lbl').textContent]),
  tables: [...document.querySelectorAll('.preview-section')].filter(s => s.querySelector('table')).map(s => ({
    columns: texts('th', s),
    rows: [...s.querySelectorAll('tbody tr')].map(row => [...row.cells].map(cell => cell.textContent)),
    note: s.querySelector('.hint')?.textContent ?? null,
  })),
  exportForecast: texts('.export-card li'),
  done: texts('.done-banner ~ .hint, .done-banner').join('\\n') || null,
  error: document.querySelector('.friendly-error') ? texts('.friendly-error h2, .friendly-error p') : null,
  buttons: texts('main button'),
};
"""

# True once the page shows a screen that ends a run.
RUN_ENDED = "return !!document.querySelector('.headline, .friendly-error, .done-banner')"


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def listing(folder):
    return sorted(entry.name for entry in Path(folder).iterdir())


class UsingTheApplication(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="morvelan-app-flow-")
        cls.root = Path(cls.scratch.name)
        cls.files = cls.root / "My databases"
        cls.files.mkdir()
        cls.sample = cls.files / "Contacts.fp5"
        subprocess.run([os.environ["MORVELAN_MAKE_SAMPLE"], str(cls.sample)], check=True, capture_output=True)
        cls.sample_sha = sha256(cls.sample)
        (cls.root / "home").mkdir()
        # The file manager that "Show me the folder" starts: a stand-in that notes what it was given.
        stubs = cls.root / "bin"
        stubs.mkdir()
        cls.revealed = cls.root / "revealed.txt"
        (stubs / "xdg-open").write_text(f'#!/bin/sh\nprintf "%s" "$1" > "{cls.revealed}"\n')
        (stubs / "xdg-open").chmod(0o755)
        env = {"HOME": str(cls.root / "home"), "XDG_DATA_HOME": str(cls.root / "data"),
               "XDG_CACHE_HOME": str(cls.root / "cache"), "XDG_CONFIG_HOME": str(cls.root / "config"),
               "PATH": f"{stubs}:{os.environ['PATH']}"}
        cls.window = ShellWindow(os.environ["MORVELAN_GUI_TEST"], env=env)
        cls.window.start()
        OUT.mkdir(parents=True, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.window.close()
        cls.scratch.cleanup()

    def setUp(self):
        self.start_over()

    def tearDown(self):
        self.assertEqual(sha256(self.sample), self.sample_sha, "the original changed")

    # --- steps a user takes ---------------------------------------------------------------------
    def screen(self):
        return self.window.run(SCREEN)

    def start_over(self):
        """Presses the screen's start-over button, so that the first step shows with nothing chosen;
        a screen without one (left by a failed test) is loaded afresh."""
        self.window.close_dialogs()
        if self.window.run("return !!document.querySelector('#reset-btn')"):
            self.window.click("#reset-btn")
        elif self.window.run("return !!document.querySelector('.chosen')"):
            self.window.run("location.reload(); return null")
        self.window.wait_for("return !!document.querySelector('#dropzone') && !document.querySelector('.chosen')",
                             "the first step")

    def choose_in_dialog(self, path):
        self.window.click("#dropzone")
        self.window.choose_in_file_dialog(self.window.dialog_window(), str(path))
        self.window.wait_for("return document.querySelector('.chosen')?.textContent", "the chosen file")

    def scan(self):
        self.window.click("#scan-btn")
        self.window.wait_for(RUN_ENDED, "the preview's end", timeout=120)
        return self.screen()

    def press_export(self, folder):
        """Presses the export button and chooses the folder in the folder dialog."""
        self.window.click("#export-btn")
        self.window.choose_in_file_dialog(self.window.dialog_window(), str(folder))

    def shot(self, name):
        self.window.screenshot(str(OUT / name))

    def preview_sample(self):
        self.choose_in_dialog(self.sample)
        return self.scan()

    # --- the scenarios --------------------------------------------------------------------------
    def test_preview_of_a_database_chosen_in_the_file_dialog(self):
        self.choose_in_dialog(self.sample)
        chosen = self.screen()
        self.assertEqual(chosen["chosen"], str(self.sample))
        self.assertTrue(chosen["scanEnabled"])

        screen = self.scan()
        self.shot("preview.png")
        self.assertEqual(screen["steps"], ["Step 2 · Your free preview", "Step 3 · Export"])
        self.assertEqual(screen["headline"],
                         f"Read “Contacts.fp5”: {SAMPLE_RECORDS} records across 1 table, {len(SAMPLE_FIELDS)} fields.")
        self.assertEqual(screen["tallies"], [["1", "table"], [str(len(SAMPLE_FIELDS)), "fields"],
                                             [str(SAMPLE_RECORDS), "records"]])
        self.assertEqual(screen["integrity"], f"✓ Your original is untouched — checksum verified (SHA-256 "
                                              f"{self.sample_sha[:12]}… identical before and after the scan).")
        [table] = screen["tables"]
        self.assertEqual(table["columns"], SAMPLE_FIELDS)
        self.assertEqual(table["note"], f"Showing the first {PREVIEW_ROWS} of {SAMPLE_RECORDS} records.")
        self.assertEqual(len(table["rows"]), PREVIEW_ROWS)
        # The records in the order of their own numbers, each with all its values.
        for number, row in enumerate(table["rows"], start=1):
            self.assertEqual(len(row), len(SAMPLE_FIELDS))
            self.assertRegex(row[SAMPLE_FIELDS.index("E-mail")], rf"^[a-z]+\.[a-z']+{number}@example\.com$")
        self.assertEqual(screen["exportForecast"], EXPORTED)
        self.assertIn("Export to a folder…", screen["buttons"])
        self.window.run("document.querySelector('.preview-section table').scrollIntoView({block: 'center'}); return null")
        self.shot("preview-table.png")

    def test_export_into_an_empty_folder_writes_every_file(self):
        preview = self.preview_sample()
        folder = self.root / 'Recovered <b>"Zoë" & co'  # shown as it is, never as markup
        folder.mkdir()
        self.press_export(folder)
        self.window.wait_for("return !!document.querySelector('.done-banner')", "the done card", timeout=120)
        self.shot("export-done.png")
        self.assertEqual(self.screen()["done"], "✓ Exported — and your original is still untouched\n"
                                                f"Your recovered data was written to:{folder}")
        self.assertFalse(self.window.run("return !!document.querySelector('main b')"))
        self.assertEqual(listing(folder), sorted(EXPORTED))
        self.check_exports(folder, preview["tables"][0]["rows"])

        self.window.click("#reveal-btn")
        self.window.wait_until(lambda: self.revealed.exists() and self.revealed.read_text() == str(folder),
                          "the folder to be shown", 60)

    def test_export_into_a_folder_with_files_asks_first(self):
        preview = self.preview_sample()
        folder = self.root / "Old exports"
        folder.mkdir()
        kept = folder / "Contacts.csv.bak"
        kept.write_text("kept as it was\n")

        self.press_export(folder)
        question = self.window.dialog_window()
        self.assertEqual(self.window.window_name(question), "This folder already has files in it")
        self.window.screenshot(str(OUT / "overwrite-question.png"), question)
        self.window.keys(question, "alt+n")
        self.window.wait_for("return !!document.querySelector('#export-btn')", "the preview again")
        self.assertEqual(self.screen(), preview)
        self.assertEqual(listing(folder), [kept.name])

        self.press_export(folder)
        self.window.keys(self.window.dialog_window(), "alt+y")
        self.window.wait_for("return !!document.querySelector('.done-banner')", "the done card", timeout=120)
        self.shot("overwrite-done.png")
        self.assertIn(f"Your recovered data was written to:{folder}", self.screen()["done"])
        self.assertEqual(listing(folder), sorted(EXPORTED + [kept.name]))
        self.assertEqual(kept.read_text(), "kept as it was\n")
        self.check_exports(folder, preview["tables"][0]["rows"])

    def test_filemaker_7_file_gets_the_friendly_card(self):
        newer = self.files / "Orders 2014.fp5"
        subprocess.run([os.environ["MORVELAN_MAKE_FP7_FILE"], str(newer)], check=True)
        newer_sha = sha256(newer)
        self.choose_in_dialog(newer)
        screen = self.scan()
        self.shot("fp7-failure.png")
        self.assertEqual(screen["error"], [
            "Sorry — I can't read this one, and don't worry, I haven't touched your original.",
            "This file was saved by FileMaker 7 or later (the .fp7/.fmp12 family). This release reads the older "
            "FileMaker Pro 3–6 files (.fp3 and .fp5); the newer family is recognised but not yet read, and I'd "
            "rather tell you that than hand you half a database.",
            "Your original file is exactly as it was — nothing has been changed.",
        ])
        self.assertEqual(screen["buttons"], ["Try a different file"])
        self.assertEqual(sha256(newer), newer_sha)

    def test_file_dropped_on_the_window_is_chosen(self):
        drag_source = os.environ["MORVELAN_DRAG_SOURCE"]
        notes = self.files / "notes.txt"
        notes.write_text("not a database")
        self.window.drag_files(drag_source, [str(notes)])
        message = self.window.wait_for("return document.querySelector('.drop-msg')?.textContent", "the drop's message")
        self.assertEqual(message, "“notes.txt” is a .txt file. Morvelan reads .fp3, .FP3, .fp5 or .FP5 files — "
                                  "drop one of those and it'll open straight away.")
        refused = self.screen()
        self.assertEqual((refused["chosen"], refused["highlighted"]), (None, False))

        # A name holding markup, quotes and an ampersand is shown as it is, never as markup.
        odd = self.files / "Zoë's <i>\"contacts\" & co.FP5"
        shutil.copyfile(self.sample, odd)
        self.window.drag_files(drag_source, [str(odd)])
        self.window.wait_for("return document.querySelector('.chosen')?.textContent", "the dropped file")
        chosen = self.screen()
        self.shot("dropped.png")
        self.assertEqual((chosen["chosen"], chosen["dropMessage"], chosen["highlighted"]), (str(odd), None, False))
        self.assertEqual(self.scan()["headline"], f"Read “{odd.name}”: {SAMPLE_RECORDS} records across 1 table, "
                                                  f"{len(SAMPLE_FIELDS)} fields.")
        self.assertFalse(self.window.run("return !!document.querySelector('main i')"))
        self.assertEqual(sha256(odd), self.sample_sha)

    # --- the exported files, through outside readers ---------------------------------------------
    def check_exports(self, folder, preview_rows):
        with open(folder / "Contacts.csv", newline="", encoding="utf-8") as file:
            header, *records = list(csv.reader(file))
        self.assertEqual(header, SAMPLE_FIELDS)
        self.assertEqual(len(records), SAMPLE_RECORDS)
        self.assertEqual(records[:PREVIEW_ROWS], preview_rows)
        self.assertIn("Prefers letters.\nDo not call before 10:00.", {record[-1] for record in records})

        self.assertEqual(subprocess.run(["unzip", "-tq", str(folder / "Contacts.xlsx")], capture_output=True).returncode, 0)
        # Text cells hold the text; number fields' cells hold the number the text reads as.
        sheet = openpyxl.load_workbook(folder / "Contacts.xlsx").worksheets[0]
        cells = [["" if value is None else value for value in row] for row in sheet.iter_rows(values_only=True)]
        expected = [header] + [[float(value) if isinstance(cell, (int, float)) else value for value, cell in zip(record, row)]
                               for record, row in zip(records, cells[1:])]
        self.assertEqual(cells, expected)
        self.assertEqual({type(cell) for row in cells[1:] for cell in row[:SAMPLE_FIELDS.index("Birth Year")]}, {str})

        # The JSON document leaves out the values a record does not have.
        [table] = json.loads((folder / "Contacts.json").read_text(encoding="utf-8"))["tables"]
        self.assertEqual([field["name"] for field in table["fields"]], header)
        self.assertEqual(table["records"], [{name: value for name, value in zip(header, record) if value}
                                            for record in records])

        schema = (folder / "Contacts.SCHEMA.txt").read_text(encoding="utf-8")
        for field in SAMPLE_FIELDS:
            self.assertIn(field, schema)


if __name__ == "__main__":
    unittest.main(verbosity=2)
