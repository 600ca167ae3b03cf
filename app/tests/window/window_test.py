#!/usr/bin/env python3
"""The real window under a virtual X display: the window's settings, the page's security
policy, the four back-end commands and the shell's refusals through the real bridge (whatever
a message's nesting or bytes, thousands at once), quitting with calls still queued, and a start
whose threads cannot be made.

Run by ctest through run-under-xvfb.sh with the environment:
  MORVELAN_GUI_TEST  the test program (with the automation switch)
  MORVELAN_GUI       the shipped program
  MORVELAN_WINDOW_LAYER, MORVELAN_WINDOW_LAYER_TEST  the window layers the two programs load
  MORVELAN_MAKE_SAMPLE  the sample database generator
  MORVELAN_TEST_OUT  a folder for the screenshot
"""
import base64
import ctypes
import json
import os
import pwd
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from shellwindow import READY_TITLE, ShellWindow  # noqa: E402

GUI_TEST = os.environ["MORVELAN_GUI_TEST"]
GUI = os.environ["MORVELAN_GUI"]
OUT = Path(os.environ["MORVELAN_TEST_OUT"])
DRAG_SOURCE = os.environ["MORVELAN_DRAG_SOURCE"]
BUNDLE = "com.stoneveil.morvelan"


def installed_layout(prefix):
    """The shipped program with its window layer, copied into the layout an install gives them."""
    (prefix / "bin").mkdir()
    (prefix / "lib" / "morvelan").mkdir(parents=True)
    shutil.copy(os.environ["MORVELAN_WINDOW_LAYER"], prefix / "lib" / "morvelan")
    return shutil.copy(GUI, prefix / "bin")


class FilesOpened:
    """Notes the names of the files opened in a folder while it is watched (inotify)."""
    IN_OPEN = 0x20
    EVENT = struct.Struct("iIII")  # watch, mask, cookie, length of the name that follows

    def __init__(self, folder):
        self.folder = folder
        self.seen = set()

    def __enter__(self):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, os.fsencode(self.folder), self.IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), f"cannot watch {self.folder}")
        return self

    def __exit__(self, *failure):
        os.close(self.fd)

    def names(self):
        while True:
            try:
                events = os.read(self.fd, 1 << 16)
            except BlockingIOError:
                return self.seen
            at = 0
            while at < len(events):
                _, _, _, length = self.EVENT.unpack_from(events, at)
                at += self.EVENT.size
                self.seen.add(os.fsdecode(events[at:at + length].rstrip(b"\0")))
                at += length


class RealWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="morvelan-window-")
        root = Path(cls.scratch.name)
        cls.app_data = root / "data" / BUNDLE
        cls.app_data.mkdir(parents=True)
        (cls.app_data / "notes.txt").write_text("Notes from the old database — ✓")
        cls.sample = root / "Contacts.fp5"
        subprocess.run([os.environ["MORVELAN_MAKE_SAMPLE"], str(cls.sample)], check=True, capture_output=True)
        cls.picture = cls.app_data / "photo.png"  # thumbnails are made inside the application's folder
        subprocess.run(["convert", "-size", "90x60", "xc:#3f6f5a", str(cls.picture)], check=True)
        # The file manager that reveal_in_folder starts: a stand-in that notes what it was given.
        stubs = root / "bin"
        stubs.mkdir()
        cls.revealed = root / "revealed.txt"
        (stubs / "xdg-open").write_text(f'#!/bin/sh\nprintf "%s" "$1" > "{cls.revealed}"\n')
        (stubs / "xdg-open").chmod(0o755)
        cls.env = {"XDG_DATA_HOME": str(root / "data"), "XDG_CACHE_HOME": str(root / "cache"),
                   "HOME": str(root), "PATH": f"{stubs}:{os.environ['PATH']}"}
        cls.window = ShellWindow(GUI_TEST, env=cls.env)
        cls.window.start()

    @classmethod
    def tearDownClass(cls):
        cls.window.close()
        cls.scratch.cleanup()

    def test_window_has_its_title_size_place_and_limits(self):
        self.assertEqual(self.window.title(), READY_TITLE)
        properties = self.window.properties()
        self.assertIn('_NET_WM_NAME(UTF8_STRING) = "Morvelan"', properties)
        self.assertIn("program specified minimum size: 720 by 560", properties)
        self.assertNotIn("maximum size", properties)
        self.assertIn("Icon (32 x 32)", properties)
        self.assertEqual(self.window.geometry(), {"x": 160, "y": 132, "width": 960, "height": 760})  # centred

        self.window.resize(500, 400)
        smallest = self.window.geometry()
        self.window.resize(1200, 900)
        larger = self.window.geometry()
        self.window.resize(960, 760)
        self.assertEqual((smallest["width"], smallest["height"]), (720, 560))
        self.assertEqual((larger["width"], larger["height"]), (1200, 900))

    def test_page_is_served_with_the_policy_and_its_script_hashes(self):
        served = self.window.run_async(
            "const done = arguments[0]; fetch('index.html').then(r => done({status: r.status,"
            " type: r.headers.get('Content-Type'), policy: r.headers.get('Content-Security-Policy')}));")
        self.assertEqual(served["status"], 200)
        self.assertEqual(served["type"], "text/html; charset=utf-8")
        directives = served["policy"].split("; ")
        self.assertEqual(directives[0], "default-src 'self'")
        script_src = directives[1].split(" ")
        self.assertEqual(script_src[:2], ["script-src", "'self'"])
        scripts = self.window.run("return [...document.scripts].map(s => s.src)")
        self.assertTrue(scripts and all(h.startswith("'sha256-") and len(h) == 53 for h in script_src[2:]), script_src)
        self.assertEqual(self.window.run("return location.origin"), "app://main")

    def test_policy_blocks_inline_and_foreign_scripts(self):
        outcome = self.window.run_async(
            "const done = arguments[0]; const blocked = [];"
            "document.addEventListener('securitypolicyviolation', e => blocked.push(e.violatedDirective));"
            "const inline = document.createElement('script'); inline.textContent = 'window.__inlineRan = true;';"
            "document.body.appendChild(inline);"
            "const foreign = document.createElement('script'); foreign.src = 'http://127.0.0.1:9/x.js';"
            "document.body.appendChild(foreign);"
            "setTimeout(() => done({ran: window.__inlineRan === true, blocked}), 300);")
        self.assertFalse(outcome["ran"])
        # Each is refused twice: by the page's own policy and by the one the shell sends.
        self.assertGreaterEqual(len(outcome["blocked"]), 2, outcome)
        self.assertTrue(all(d.startswith("script-src") for d in outcome["blocked"]), outcome)

    def test_navigation_away_from_the_application_is_refused(self):
        self.window.run("location.href = 'http://127.0.0.1:9/'; return null")
        self.window.run_async("setTimeout(arguments[0], 300)")
        self.assertEqual(self.window.run("return location.href"), "app://main/index.html")

    def test_back_end_commands_answer_through_the_bridge(self):
        rescue = self.window.call("run_rescue", {"inputPath": str(self.sample), "exportDir": None,
                                                 "phase": "preview", "overwriteConfirmed": False})
        self.assertIn("ok", rescue, rescue)
        self.assertEqual(rescue["ok"]["exitCode"], 0, rescue["ok"]["stderr"])
        self.assertIsInstance(json.loads(rescue["ok"]["reportJson"]), dict)

        snippet = self.window.call("read_text_snippet", {"path": str(self.app_data / "notes.txt"), "maxChars": 500})
        self.assertEqual(snippet, {"ok": "Notes from the old database — ✓"})

        thumbnails = self.window.call("make_thumbnails", {"paths": [str(self.picture)], "maxEdge": 64})
        self.assertEqual(len(thumbnails["ok"]), 1, thumbnails)
        thumb = thumbnails["ok"][0]
        self.assertEqual((thumb["name"], thumb["width"], thumb["height"]), ("photo.png", 64, 43))
        self.assertTrue(base64.b64decode(thumb["dataUrl"].removeprefix("data:image/jpeg;base64,")).startswith(b"\xff\xd8"))

        folder = Path(self.scratch.name) / "exports"
        folder.mkdir(exist_ok=True)
        self.assertEqual(self.window.call("reveal_in_folder", {"path": str(folder)}), {"ok": None})
        self.window.run_async("setTimeout(arguments[0], 300)")
        self.assertEqual(self.revealed.read_text(), str(folder))

        failed = self.window.call("read_text_snippet", {"path": "/etc/hostname", "maxChars": 5})
        self.assertIn("error", failed)

    def test_shell_refuses_what_it_does_not_grant_or_understand(self):
        refusals = {
            json.dumps({"cmd": "process|execute", "args": {"program": "sh"}}): 'Unknown command: "process|execute"',
            json.dumps({"cmd": "dialog|save", "args": {}}): 'Unknown command: "dialog|save"',
            "not json": "The shell refused the message: it is not valid JSON.",
            json.dumps(["run_rescue"]): "The shell refused the message: it must be a JSON object",
            json.dumps({"cmd": "event|listen", "args": {"event": "window-resized"}}): 'Unknown event: "window-resized"',
        }
        for message, text in refusals.items():
            with self.subTest(message=message):
                self.assertTrue(self.window.post(message).get("error", "").startswith(text))
        not_text = self.window.run_async(
            "const done = arguments[0]; window.webkit.messageHandlers.morvelan.postMessage({cmd: 'run_rescue'})"
            ".then(r => done({ok: r}), e => done({error: e.message}));")
        self.assertEqual(not_text, {"error": "The shell refused the message: it must be one JSON text."})
        huge = self.window.post(json.dumps({"cmd": "read_text_snippet", "args": {"path": "x" * (17 << 20)}}))
        self.assertIn("larger than 16 MiB", huge.get("error", ""))
        self.assertEqual(self.window.title(), READY_TITLE)  # still alive

    def test_every_message_is_answered_whatever_its_nesting_or_bytes(self):
        for command in ("no_such_command", "run_rescue", "dialog|open"):
            nested = '{"cmd": %s, "args": {"x": %s%s}}' % (json.dumps(command), "[" * 100000, "]" * 100000)
            with self.subTest(command=command):
                self.assertIn("nested more than 64 deep", self.window.post(nested).get("error", ""))

        snippet = json.dumps({"cmd": "read_text_snippet", "args": {"path": str(self.app_data / "notes.txt"), "maxChars": 5}})
        self.assertEqual(self.window.post(snippet), {"ok": json.dumps("Notes")})
        for tail in ("\0garbage", " trailing", "\0"):
            with self.subTest(tail=tail):
                self.assertEqual(self.window.post(snippet + tail),
                                 {"error": "The shell refused the message: it is not valid JSON."})
        self.assertEqual(self.window.post(json.dumps({"cmd": "run_rescue\0"})),
                         {"error": 'Unknown command: "run_rescue\\u0000"'})
        missing = self.window.call("run_rescue", {"inputPath": "/missing\0tail", "exportDir": None,
                                                  "phase": "preview", "overwriteConfirmed": False})
        self.assertEqual(missing, {"error": "The chosen item no longer exists: /missing\\u0000tail"})
        self.assertEqual(self.window.title(), READY_TITLE)  # still alive

    def test_thousands_of_calls_at_once_are_each_answered(self):
        staging = self.app_data / "preview-staging"
        staging.mkdir(exist_ok=True)
        calls = [
            ["read_text_snippet", {"path": str(self.app_data / "notes.txt"), "maxChars": 500}],
            ["make_thumbnails", {"paths": [str(self.picture)], "maxEdge": 64}],
            ["reveal_in_folder", {"path": str(staging)}],
            ["run_rescue", {"inputPath": "/missing", "exportDir": None, "phase": "preview", "overwriteConfirmed": False}],
            ["process|execute", {"program": "sh"}],
        ]
        rounds = 1000
        # Each distinct answer, as the page got it, with how often it came.
        answers = self.window.run_async(
            "const [calls, rounds, done] = arguments; const bridge = window.webkit.messageHandlers.morvelan;"
            "const sent = [];"
            "for (let round = 0; round < rounds; round++) for (const [cmd, args] of calls)"
            "  sent.push(bridge.postMessage(JSON.stringify({cmd, args}))"
            "    .then(r => `${cmd} ok ${r.slice(0, 60)}`, e => `${cmd} error ${e.message}`));"
            "Promise.all(sent).then(outcomes => { const counts = {};"
            "  for (const outcome of outcomes) counts[outcome] = (counts[outcome] || 0) + 1; done(counts); });",
            calls, rounds)
        self.assertEqual(sorted(answers.values()), [rounds] * len(calls), answers)
        kinds = sorted(" ".join(answer.split(" ")[:2]) for answer in answers)
        self.assertEqual(kinds, ["make_thumbnails ok", "process|execute error", "read_text_snippet ok",
                                 "reveal_in_folder error", "run_rescue error"], answers)
        # One call at a time, the main thread is idle and often answers before a worker is done.
        one_by_one = self.window.run_async(
            "const [calls, rounds, done] = arguments; const bridge = window.webkit.messageHandlers.morvelan;"
            "(async () => { let answered = 0;"
            "  for (let round = 0; round < rounds; round++) for (const [cmd, args] of calls)"
            "    await bridge.postMessage(JSON.stringify({cmd, args})).then(() => answered++, () => answered++);"
            "  done(answered); })();",
            calls, 100)
        self.assertEqual(one_by_one, 100 * len(calls))
        snippet = self.window.call("read_text_snippet", {"path": str(self.app_data / "notes.txt"), "maxChars": 5})
        self.assertEqual(snippet, {"ok": "Notes"})  # still alive

    def test_files_dragged_onto_the_window_reach_the_page_with_their_paths(self):
        self.assertEqual(self.window.listen_to_drag_drop(), {"ok": None})
        self.window.run("window.__pageDrags = {};"
                        "for (const type of ['dragenter', 'dragover', 'drop']) document.addEventListener(type,"
                        " () => { window.__pageDrags[type] = (window.__pageDrags[type] || 0) + 1; }, true);"
                        "return null")
        odd = Path(self.scratch.name) / "a \"quoted\" name, Zoë ✓.FP5"
        odd.write_bytes(b"")
        paths = [str(self.sample), str(odd)]

        self.window.drag_files(DRAG_SOURCE, paths)
        events = self.window.drag_drop_events()
        types = [event["type"] for event in events]
        self.assertEqual((types[0], types[-1]), ("enter", "drop"), types)  # no leave before or after the drop
        self.assertEqual(set(types[1:-1]), {"over"}, types)
        self.assertEqual((events[0]["paths"], events[-1]["paths"]), (paths, paths))
        self.assertNotIn("paths", events[1])
        # The page's own drag events follow the pointer, but the drop is the shell's alone: WebKit's
        # drop event would carry no files.
        page_drags = self.window.run("return window.__pageDrags")
        self.assertGreater(page_drags.get("dragover", 0), 0, page_drags)
        self.assertNotIn("drop", page_drags)

        self.window.run("window.__dragDrops = []; return null")
        self.window.drag_files(DRAG_SOURCE, paths, drop=False)
        types = [event["type"] for event in self.window.drag_drop_events()]
        self.assertEqual((types[0], types[-1]), ("enter", "leave"), types)
        self.assertNotIn("drop", types)
        self.assertEqual(self.window.call("event|unlisten", {"event": "drag-drop"}), {"ok": None})

    def test_native_dialogs_answer_the_page(self):
        choose_file = {"options": {"multiple": False, "directory": False,
                                   "filters": [{"name": "Supported files", "extensions": ["fp5", "FP5"]}]}}
        ticket = self.window.start_call("dialog|open", choose_file)
        self.window.keys(self.window.dialog_window(), "Escape")
        self.assertEqual(self.window.finish_call(ticket), {"ok": None})

        ticket = self.window.start_call("dialog|open", choose_file)
        self.window.choose_in_file_dialog(self.window.dialog_window(), str(self.sample))
        self.assertEqual(self.window.finish_call(ticket), {"ok": str(self.sample)})

        for key, answer in (("alt+y", True), ("Escape", False), ("alt+n", False)):
            ticket = self.window.start_call("dialog|ask", {"message": "The folder holds files. Write into it?"})
            self.window.keys(self.window.dialog_window(), key)
            self.assertEqual(self.window.finish_call(ticket), {"ok": answer}, key)

    def test_zz_screenshot(self):
        OUT.mkdir(parents=True, exist_ok=True)
        shot = OUT / "window.png"
        self.window.screenshot(str(shot))
        self.assertTrue(shot.read_bytes().startswith(b"\x89PNG"))


class Program(unittest.TestCase):
    def test_quits_with_status_zero_when_its_window_closes(self):
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache")
            done = subprocess.run([GUI_TEST, "--report-ready", "--quit-when-ready"], env=env,
                                  capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "PAGE-READY\n")

    def test_closing_the_window_drops_the_queued_calls_and_quits(self):
        calls = 300
        with tempfile.TemporaryDirectory() as home:
            pictures = Path(home) / "data" / BUNDLE / "pictures"  # thumbnails are made inside the application's folder
            pictures.mkdir(parents=True)
            # A picture whose thumbnail takes a noticeable moment, under a name of its own for each
            # call, so that every call that runs is seen opening its file.
            names = [f"{call}.jpg" for call in range(calls)]
            subprocess.run(["convert", "-size", "4000x3000", "gradient:#3f6f5a-#f0e0c0", str(pictures / names[0])],
                           check=True)
            for name in names[1:]:
                os.link(pictures / names[0], pictures / name)
            env = {"HOME": home, "XDG_DATA_HOME": f"{home}/data", "XDG_CACHE_HOME": f"{home}/cache"}
            window = ShellWindow(GUI_TEST, env=env, own_process=True)
            with FilesOpened(pictures) as opened:
                try:
                    window.start()
                    # Every call sent at once; the first answer shows that they have all arrived.
                    window.run_async(
                        "const [paths, done] = arguments; const bridge = window.webkit.messageHandlers.morvelan;"
                        "Promise.race(paths.map((path) => bridge.postMessage(JSON.stringify("
                        "  {cmd: 'make_thumbnails', args: {paths: [path], maxEdge: 240}})))).then(() => done());",
                        [str(pictures / name) for name in names])
                    window.close_window()
                    status = window.program.wait(60)
                finally:
                    window.close()
                ran = opened.names() & set(names)
            self.assertEqual(status, 0)
            self.assertGreaterEqual(len(ran), 1)
            self.assertLess(len(ran), calls, "every queued call ran after the window was closed")

    def test_without_a_display_it_fails_with_status_101(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = subprocess.run([GUI], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 101)
        self.assertIn("error while running the rescue GUI: cannot open a display", done.stderr)

    @unittest.skipUnless(os.geteuid() == 0, "needs root, to run the program as a user with a thread limit")
    def test_a_thread_that_cannot_be_made_fails_the_start_with_status_101(self):
        nobody = pwd.getpwnam("nobody")
        def few_threads():  # the user has no other process: room for the program and a few threads
            os.setgid(nobody.pw_gid)
            os.setuid(nobody.pw_uid)
            resource.setrlimit(resource.RLIMIT_NPROC, (4, 4))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        with tempfile.TemporaryDirectory() as folder:  # where that user may run it, whatever the build's folder
            os.chmod(folder, 0o755)
            program = installed_layout(Path(folder))
            done = subprocess.run([program], env=env, capture_output=True, text=True, timeout=30,
                                  preexec_fn=few_threads)
        self.assertEqual(done.returncode, 101, done.stderr)
        self.assertRegex(done.stderr, r"\Afailed to spawn the command worker threads: [^\n]+\n\Z")

    def test_shipped_program_has_no_test_hooks(self):
        # Each program with the window layer it loads.
        shipped = Path(GUI).read_bytes() + Path(os.environ["MORVELAN_WINDOW_LAYER"]).read_bytes()
        tested = Path(GUI_TEST).read_bytes() + Path(os.environ["MORVELAN_WINDOW_LAYER_TEST"]).read_bytes()
        for hook in (b"--automation", b"webkit_web_context_set_automation_allowed", b"PAGE-READY"):
            self.assertNotIn(hook, shipped)
            self.assertIn(hook, tested)


if __name__ == "__main__":
    unittest.main(verbosity=2)
