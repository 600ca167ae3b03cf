#!/usr/bin/env python3
"""The application as a user installs it: `cmake --install` into fresh prefixes (blanks, accented
letters, control characters, bytes that are not UTF-8 and the desktop entry format's reserved
characters in their names) and the Debian package of `cpack -G DEB`, unpacked. Each installed
program exports the sample headless, read back with csv and json, and opens its window, which is
found on the screen, photographed and closed as a window manager would close it. A prefix's menu
entry is opened the way the desktop opens it, by GLib (`gio launch`); where no entry can name the
program, the install says so and writes none.

Run by ctest through app/tests/window/run-under-xvfb.sh with the environment:
  MORVELAN_BUILD_DIR    the build folder to install and package
  MORVELAN_VERSION      the project's version
  CMAKE_COMMAND, CPACK_COMMAND
  MORVELAN_MAKE_SAMPLE  writes the sample database
  MORVELAN_PAGE_DIR     the built page that the program embeds
  MORVELAN_TEST_OUT     a folder for the screenshots
"""
import csv
import ctypes
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unicodedata
import unittest
from pathlib import Path

BUILD = Path(os.environ["MORVELAN_BUILD_DIR"])
VERSION = os.environ["MORVELAN_VERSION"]
PAGE = Path(os.environ["MORVELAN_PAGE_DIR"])
OUT = Path(os.environ["MORVELAN_TEST_OUT"])

ENTRY = "share/applications/com.stoneveil.morvelan.desktop"
ICON_SIZES = {"32x32": 32, "128x128": 128, "256x256": 256}
INSTALLED = {"bin/morvelan-gui", "lib/morvelan/morvelan-window.so", ENTRY} | {
    f"share/icons/hicolor/{size}/apps/com.stoneveil.morvelan.png" for size in ICON_SIZES}
SAMPLE_RECORDS = 320


def run(*command, **options):
    return subprocess.run([str(part) for part in command], capture_output=True, text=True, errors="replace",
                          timeout=120, **options)


def files_under(root):
    return {str(path.relative_to(root)) for path in Path(root).rglob("*") if not path.is_dir()}


def png_size(path):
    header = Path(path).read_bytes()[:24]
    assert header.startswith(b"\x89PNG\r\n\x1a\n"), path
    return struct.unpack(">II", header[16:24])


def desktop_entry(path):
    """The keys of the [Desktop Entry] group."""
    keys, group = {}, None
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if line.startswith("["):
            group = line
        elif group == "[Desktop Entry]" and "=" in line:
            key, value = line.split("=", 1)
            keys[key] = value
    return keys


def wait_until(condition, what, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def program_windows():
    """The program's windows on the screen."""
    return [int(window) for window in run("xdotool", "search", "--onlyvisible", "--name", "^Morvelan$").stdout.split()]


def adopt_orphans():
    """Makes this process the parent of its descendants' orphans, such as a program a launcher
    started and left, so that their exit status can be waited for."""
    PR_SET_CHILD_SUBREAPER = 36
    assert ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0


def exit_status(pid):
    def ended():
        done, status = os.waitpid(pid, os.WNOHANG)
        return done and (os.waitstatus_to_exitcode(status),)
    return wait_until(ended, f"process {pid} to end")[0]


def close_window(window):
    """Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW)."""
    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    assert display, "cannot open the display"
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", False)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", False)
    x11.XSendEvent(display, window, False, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


# A run of the script's \\uXXXX escapes (surrogate pairs included) or one \\u{…} escape.
SCRIPT_ESCAPES = re.compile(r"(?:\\u[0-9a-fA-F]{4})+|\\u\{([0-9a-fA-F]+)\}")
# Characters no font draws: controls, format characters, surrogates, private and unassigned code
# points, line and paragraph separators.
UNDRAWN_CATEGORIES = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp"}


def unescaped(escape):
    return chr(int(escape[1], 16)) if escape[1] else json.loads(f'"{escape[0]}"')


def page_characters(page):
    """Every character the built page can draw: the printable characters of its files, with the
    script's escapes read as the characters they stand for."""
    letters = set()
    for path in page.rglob("*"):
        if path.suffix in (".html", ".js", ".css"):
            text = SCRIPT_ESCAPES.sub(unescaped, path.read_text(encoding="utf-8"))
            letters |= {letter for letter in text if unicodedata.category(letter) not in UNDRAWN_CATEGORIES}
    return letters


def font_coverage(package):
    """The code points that the fonts of an installed Debian package draw, as fontconfig reads them."""
    covered = set()
    for path in run("dpkg-query", "-L", package).stdout.splitlines():
        if path.endswith((".ttf", ".otf", ".ttc")):
            for span in run("fc-query", "--format=%{charset}\n", path).stdout.split():
                low, _, high = span.partition("-")
                covered.update(range(int(low, 16), int(high or low, 16) + 1))
    return covered


class InstalledProgramChecks:
    """What every installed program must do; `program` and `scratch` are set by the test class."""

    sample = None

    @classmethod
    def make_sample(cls, scratch):
        cls.sample = scratch / "Contacts.fp5"
        run(os.environ["MORVELAN_MAKE_SAMPLE"], cls.sample).check_returncode()

    def check_headless_export(self, program, work):
        done = run(program, "--rescue-run", "--input", self.sample, "--report", work / "report.json",
                   "--export-dir", work / "out")
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
        report = json.loads((work / "report.json").read_text(encoding="utf-8"))
        self.assertEqual([(f["status"], f["tables"][0]["record_count"]) for f in report["files"]],
                         [("recovered", SAMPLE_RECORDS)])
        with open(work / "out" / "Contacts.csv", newline="", encoding="utf-8") as table:
            rows = list(csv.reader(table))
        self.assertEqual(rows[0][:2], ["First Name", "Last Name"])
        self.assertEqual(len(rows), 1 + SAMPLE_RECORDS)
        document = json.loads((work / "out" / "Contacts.json").read_text(encoding="utf-8"))
        self.assertTrue(document)

    def check_window(self, program, home, screenshot):
        self.check_window_started_by([program], program, home, screenshot)

    def check_window_started_by(self, command, program, home, screenshot):
        """Runs the command, the program itself or a launcher that starts it and ends: the program's
        window shows and draws; once it is closed, the program ends with status 0 and the window goes."""
        adopt_orphans()
        environment = dict(os.environ, HOME=str(home), XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache")
        with tempfile.TemporaryFile("w+", errors="replace") as output:
            def said():
                output.seek(0)
                return output.read()
            started = subprocess.Popen([str(part) for part in command], env=environment, stdout=output, stderr=output)
            pid = None
            try:
                def shown():
                    self.assertIn(started.poll(), (None, 0), said())
                    return program_windows()
                window = wait_until(shown, "the window")[0]
                pid = int(run("xdotool", "getwindowpid", window).stdout)
                self.assertEqual(os.readlink(f"/proc/{pid}/exe"), str(program))

                # The page has drawn once the window shows more than a few flat colours.
                def drawn():
                    run("import", "-window", window, screenshot).check_returncode()
                    return int(run("identify", "-format", "%k", screenshot).stdout) > 50
                wait_until(drawn, "the page to draw")
                self.assertEqual(png_size(screenshot), (960, 760))

                close_window(window)
                self.assertEqual(started.wait(timeout=30), 0, said())
                if pid != started.pid:
                    self.assertEqual(exit_status(pid), 0, said())
                pid = None
                wait_until(lambda: window not in program_windows(), "the window to go")
            finally:
                if started.poll() is None:
                    started.kill()
                    started.wait()
                if pid not in (None, started.pid):
                    os.kill(pid, signal.SIGKILL)
                    exit_status(pid)


class InstalledIntoAPrefix(InstalledProgramChecks, unittest.TestCase):
    # Names of prefix folders, each with what the install says of it when no desktop entry can name
    # the program there (None: the prefix gets its entry).
    PREFIXES = {
        "pré fix with spaces": None,
        "-dash 'single' \"double\" $dollar `tick` key=value; #hash ~tilde": None,
        "tab\tline\nfeed\rreturn": None,
        'odd "$name" at 100% `here`': "holds a '%'",
        os.fsdecode(b"latin-1 caf\xe9"): "is not UTF-8",
        os.fsdecode(b"surrogate \xed\xa0\x80"): "is not UTF-8",
        "escape \x1b[1m": "holds a control character",
        "delete \x7f": "holds a control character",
    }

    @classmethod
    def setUpClass(cls):
        cls.scratch_folder = tempfile.TemporaryDirectory()
        cls.scratch = Path(cls.scratch_folder.name)
        cls.make_sample(cls.scratch)
        cls.said = {}
        for name in cls.PREFIXES:
            done = run(os.environ["CMAKE_COMMAND"], "--install", BUILD, "--prefix", cls.scratch / name)
            assert done.returncode == 0, done.stdout + done.stderr
            cls.said[name] = " ".join((done.stdout + done.stderr).split())

    @classmethod
    def tearDownClass(cls):
        cls.scratch_folder.cleanup()

    def test_installs_the_program_its_window_layer_and_icons(self):
        for name, refusal in self.PREFIXES.items():
            with self.subTest(prefix=name):
                prefix = self.scratch / name
                self.assertEqual(files_under(prefix), INSTALLED - {ENTRY} if refusal else INSTALLED)
                for size, pixels in ICON_SIZES.items():
                    self.assertEqual(png_size(prefix / f"share/icons/hicolor/{size}/apps/com.stoneveil.morvelan.png"),
                                     (pixels, pixels))
                self.check_headless_export(prefix / "bin/morvelan-gui", Path(tempfile.mkdtemp(dir=self.scratch)))

    def test_desktop_entry_opens_the_window_or_the_install_says_why_there_is_none(self):
        OUT.mkdir(parents=True, exist_ok=True)
        for number, (name, refusal) in enumerate(self.PREFIXES.items()):
            with self.subTest(prefix=name):
                entry = self.scratch / name / ENTRY
                if refusal:
                    self.assertFalse(entry.exists())
                    self.assertIn("CMake Warning", self.said[name])
                    self.assertIn("menu entry was not installed", self.said[name])
                    self.assertIn(refusal, self.said[name])
                    continue
                self.assertNotIn("menu entry was not installed", self.said[name])
                done = run("desktop-file-validate", entry)
                self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))
                keys = desktop_entry(entry)
                self.assertEqual(keys["Name"], "Morvelan")
                self.assertEqual(keys["Type"], "Application")
                self.assertEqual(keys["Icon"], "com.stoneveil.morvelan")
                self.assertIn("Office", keys["Categories"].split(";"))
                self.check_window_started_by(["gio", "launch", entry], self.scratch / name / "bin/morvelan-gui",
                                             Path(tempfile.mkdtemp(dir=self.scratch)),
                                             OUT / f"installed-window-{number}.png")


class DebianPackage(InstalledProgramChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch_folder = tempfile.TemporaryDirectory()
        cls.scratch = Path(cls.scratch_folder.name)
        cls.make_sample(cls.scratch)
        done = run(os.environ["CPACK_COMMAND"], "-G", "DEB", "-B", cls.scratch / "package", cwd=BUILD)
        assert done.returncode == 0, done.stdout + done.stderr
        architecture = run("dpkg", "--print-architecture").stdout.strip()
        cls.package = cls.scratch / "package" / f"morvelan_{VERSION}_{architecture}.deb"
        cls.root = cls.scratch / "unpacked"
        run("dpkg-deb", "-x", cls.package, cls.root).check_returncode()
        print(f"package {cls.package.name}: {cls.package.stat().st_size:,} bytes")

    @classmethod
    def tearDownClass(cls):
        cls.scratch_folder.cleanup()

    def field(self, name):
        return run("dpkg-deb", "-f", self.package, name).stdout.strip()

    def named_packages(self, *fields):
        """The packages that the control fields name (the first of each set of alternatives)."""
        return {word.split()[0] for name in fields for word in self.field(name).split(",") if word.strip()}

    def test_control_names_the_package_and_its_runtime_libraries(self):
        self.assertEqual(self.field("Package"), "morvelan")
        self.assertEqual(self.field("Version"), VERSION)
        depends = self.named_packages("Depends")
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libjavascriptcoregtk-4.1-0", "libglib2.0-0",
                        "libgdk-pixbuf-2.0-0", "libssl3", "libjpeg62-turbo", "libbrotli1", "libstdc++6", "libc6",
                        "libgl1-mesa-dri"):
            self.assertIn(library, depends)

    def test_names_fonts_for_every_character_of_the_page_and_the_folder_opener(self):
        # What apt installs with the package: its dependencies and, by default, its recommendations.
        named = self.named_packages("Depends", "Recommends")
        self.assertIn("xdg-utils", named, "reveal_in_folder starts xdg-open")
        covered = set().union(*map(font_coverage, named))
        undrawn = sorted(f"U+{ord(letter):04X} {letter}"
                         for letter in page_characters(PAGE) if ord(letter) not in covered)
        self.assertEqual(undrawn, [], f"no font of the installed packages among {sorted(named)} draws these")

    def test_holds_the_installed_files_under_usr(self):
        listing = run("dpkg-deb", "-c", self.package).stdout.splitlines()
        files = {line.split()[-1].removeprefix("./usr/") for line in listing if not line.startswith("d")}
        self.assertEqual(files, INSTALLED)
        self.assertEqual(files_under(self.root / "usr"), INSTALLED)
        self.assertEqual(desktop_entry(self.root / "usr" / ENTRY)["Exec"], "/usr/bin/morvelan-gui")

    def test_unpacked_program_exports_and_opens_its_window(self):
        program = self.root / "usr/bin/morvelan-gui"
        self.check_headless_export(program, Path(tempfile.mkdtemp(dir=self.scratch)))
        OUT.mkdir(parents=True, exist_ok=True)
        self.check_window(program, Path(tempfile.mkdtemp(dir=self.scratch)), OUT / "packaged-window.png")


if __name__ == "__main__":
    for tool in ("desktop-file-validate", "gio", "dpkg-deb", "dpkg-shlibdeps"):
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} is not installed (tools/install-deps.sh installs it)")
    unittest.main(verbosity=2)
