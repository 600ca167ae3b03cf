#!/usr/bin/env python3
"""The application as a user installs it: `cmake --install` into fresh prefixes (blanks, accented
letters and the desktop entry format's reserved characters in their names) and the Debian package
of `cpack -G DEB`, unpacked. Each installed program exports the sample headless, read back with
csv and json, and opens its window, which is found on the screen, photographed and closed as a
window manager would close it.

Run by ctest through app/tests/window/run-under-xvfb.sh with the environment:
  MORVELAN_BUILD_DIR    the build folder to install and package
  MORVELAN_VERSION      the project's version
  CMAKE_COMMAND, CPACK_COMMAND
  MORVELAN_MAKE_SAMPLE  writes the sample database
  MORVELAN_TEST_OUT     a folder for the screenshots
"""
import csv
import ctypes
import json
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

BUILD = Path(os.environ["MORVELAN_BUILD_DIR"])
VERSION = os.environ["MORVELAN_VERSION"]
OUT = Path(os.environ["MORVELAN_TEST_OUT"])

ENTRY = "share/applications/com.stoneveil.morvelan.desktop"
ICON_SIZES = {"32x32": 32, "128x128": 128, "256x256": 256}
INSTALLED = {"bin/morvelan-gui", "lib/morvelan/morvelan-window.so", ENTRY} | {
    f"share/icons/hicolor/{size}/apps/com.stoneveil.morvelan.png" for size in ICON_SIZES}
SAMPLE_RECORDS = 320


def run(*command, **options):
    return subprocess.run([str(part) for part in command], capture_output=True, text=True, timeout=120,
                          **options)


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


def exec_program(value):
    """The program an Exec value starts (it has no arguments here), by the format's rules: string
    escapes first, then the quoting, then the doubled %."""
    value = value.replace("\\\\", "\0").replace("\\n", "\n").replace("\\t", "\t").replace("\\r", "\r")
    value = value.replace("\0", "\\")
    if value.startswith('"'):
        assert value.endswith('"') and len(value) > 1, value
        word, escaped = "", False
        for letter in value[1:-1]:
            if escaped or letter != "\\":
                word, escaped = word + letter, False
            else:
                escaped = True
        value = word
    return value.replace("%%", "%")


def wait_until(condition, what, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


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
        environment = dict(os.environ, HOME=str(home), XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache")
        child = subprocess.Popen([str(program)], env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True)
        try:
            def shown():
                self.assertIsNone(child.poll(), "the program ended before its window was shown")
                found = run("xdotool", "search", "--onlyvisible", "--name", "^Morvelan$").stdout.split()
                return found[0] if found else None
            window = int(wait_until(shown, "the window"))

            # The page has drawn once the window shows more than a few flat colours.
            def drawn():
                run("import", "-window", window, screenshot).check_returncode()
                return int(run("identify", "-format", "%k", screenshot).stdout) > 50
            wait_until(drawn, "the page to draw")
            self.assertEqual(png_size(screenshot), (960, 760))

            close_window(window)
            _, errors = child.communicate(timeout=30)
            self.assertEqual(child.returncode, 0, errors)
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()


class InstalledIntoAPrefix(InstalledProgramChecks, unittest.TestCase):
    PREFIXES = ["pré fix with spaces", 'odd "$name" at 100% `here`']

    @classmethod
    def setUpClass(cls):
        cls.scratch_folder = tempfile.TemporaryDirectory()
        cls.scratch = Path(cls.scratch_folder.name)
        cls.make_sample(cls.scratch)
        for name in cls.PREFIXES:
            done = run(os.environ["CMAKE_COMMAND"], "--install", BUILD, "--prefix", cls.scratch / name)
            assert done.returncode == 0, done.stdout + done.stderr

    @classmethod
    def tearDownClass(cls):
        cls.scratch_folder.cleanup()

    def test_installs_the_program_its_window_layer_desktop_entry_and_icons(self):
        for name in self.PREFIXES:
            prefix = self.scratch / name
            self.assertEqual(files_under(prefix), INSTALLED, name)
            for size, pixels in ICON_SIZES.items():
                self.assertEqual(png_size(prefix / f"share/icons/hicolor/{size}/apps/com.stoneveil.morvelan.png"),
                                 (pixels, pixels))

    def test_desktop_entry_is_valid_and_starts_the_installed_program(self):
        for name in self.PREFIXES:
            with self.subTest(prefix=name):
                entry = self.scratch / name / ENTRY
                done = run("desktop-file-validate", entry)
                self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))
                keys = desktop_entry(entry)
                self.assertEqual(keys["Name"], "Morvelan")
                self.assertEqual(keys["Type"], "Application")
                self.assertEqual(keys["Icon"], "com.stoneveil.morvelan")
                self.assertIn("Office", keys["Categories"].split(";"))
                program = exec_program(keys["Exec"])
                self.assertEqual(program, str(self.scratch / name / "bin/morvelan-gui"))
                work = Path(tempfile.mkdtemp(dir=self.scratch))
                self.check_headless_export(program, work)

    def test_installed_program_opens_its_window(self):
        OUT.mkdir(parents=True, exist_ok=True)
        home = Path(tempfile.mkdtemp(dir=self.scratch))
        self.check_window(self.scratch / self.PREFIXES[0] / "bin/morvelan-gui", home, OUT / "installed-window.png")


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

    def test_control_names_the_package_and_its_runtime_libraries(self):
        self.assertEqual(self.field("Package"), "morvelan")
        self.assertEqual(self.field("Version"), VERSION)
        depends = {word.split()[0] for word in self.field("Depends").split(",")}
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libjavascriptcoregtk-4.1-0", "libglib2.0-0",
                        "libgdk-pixbuf-2.0-0", "libssl3", "libjpeg62-turbo", "libbrotli1", "libstdc++6", "libc6",
                        "libgl1-mesa-dri"):
            self.assertIn(library, depends)

    def test_holds_the_installed_files_under_usr(self):
        listing = run("dpkg-deb", "-c", self.package).stdout.splitlines()
        files = {line.split()[-1].removeprefix("./usr/") for line in listing if not line.startswith("d")}
        self.assertEqual(files, INSTALLED)
        self.assertEqual(files_under(self.root / "usr"), INSTALLED)
        self.assertEqual(exec_program(desktop_entry(self.root / "usr" / ENTRY)["Exec"]), "/usr/bin/morvelan-gui")

    def test_unpacked_program_exports_and_opens_its_window(self):
        program = self.root / "usr/bin/morvelan-gui"
        self.check_headless_export(program, Path(tempfile.mkdtemp(dir=self.scratch)))
        OUT.mkdir(parents=True, exist_ok=True)
        self.check_window(program, Path(tempfile.mkdtemp(dir=self.scratch)), OUT / "packaged-window.png")


if __name__ == "__main__":
    for tool in ("desktop-file-validate", "dpkg-deb", "dpkg-shlibdeps"):
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} is not installed (tools/install-deps.sh installs it)")
    unittest.main(verbosity=2)
