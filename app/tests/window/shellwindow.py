"""Drives the real window of the test program (morvelan-gui-test) from tests.

Needs an X display (run under `xvfb-run -a -s "-screen 0 1280x1024x24"`), WebKitWebDriver
(Debian's webkit2gtk-driver), xdotool, x11-utils and ImageMagick's `import`. Standard library only.

    with ShellWindow(gui_path, env=extra_environment) as window:   # waits for the page's start
        window.call("read_text_snippet", {"path": p, "maxChars": 50})  # through the real bridge
        window.run("return document.title")
        window.screenshot("shot.png")

The program is started by WebKitWebDriver with the test build's `--automation` switch; the
shipped morvelan-gui has no such switch and cannot be driven. With `own_process=True` the harness
starts the program itself and the driver attaches to it, so that `window.program` tells how the
program ended once its window is closed (`window.close_window()`).
"""
import json
import os
import re
import socket
import subprocess
import time
import urllib.error
import urllib.request

READY_TITLE = "Morvelan — free preview"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebDriverError(RuntimeError):
    pass


class ShellWindow:
    def __init__(self, gui, env=None, start_timeout=30, own_process=False):
        self.gui = gui
        self.env = dict(os.environ, **(env or {}))
        self.start_timeout = start_timeout
        self.own_process = own_process
        self.driver = None
        self.session = None
        self.program = None

    # --- life cycle ---------------------------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *failure):
        self.close()

    def start(self):
        port = free_port()
        self.base = f"http://127.0.0.1:{port}"
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_until(lambda: self._request("GET", "/status").get("ready"), "WebKitWebDriver to start")
        if self.own_process:
            inspector = f"127.0.0.1:{free_port()}"
            self.program = subprocess.Popen([self.gui, "--automation"],
                                            env=dict(self.env, WEBKIT_INSPECTOR_SERVER=inspector))
            options = {"targetAddress": inspector}
        else:
            options = {"binary": self.gui, "args": ["--automation"]}
        capabilities = {"alwaysMatch": {"webkitgtk:browserOptions": options}}
        self.wait_until(lambda: self._new_session(capabilities), "a WebDriver session")
        self.wait_until_ready()

    def _new_session(self, capabilities):
        self.session = self._request("POST", "/session", {"capabilities": capabilities})["sessionId"]
        return self.session

    def close(self):
        if self.session:
            try:
                self._request("DELETE", f"/session/{self.session}")
            except (WebDriverError, OSError):
                pass
            self.session = None
        if self.driver:
            self.driver.terminate()
            self.driver.wait(10)
            self.driver = None
        if self.program and self.program.poll() is None:
            self.program.terminate()
            self.program.wait(10)

    def close_window(self):
        """Closes the window as its user would; the program then quits."""
        self._request("DELETE", f"/session/{self.session}/window")

    def wait_until_ready(self):
        """Waits until the page has started: it then sets its title."""
        title = self.run_async(
            "const [wanted, done] = arguments; const end = Date.now() + 20000;"
            "(function poll() { if (document.title === wanted || Date.now() > end) done(document.title);"
            " else setTimeout(poll, 20); })();", READY_TITLE)
        if title != READY_TITLE:
            raise WebDriverError(f"the page did not start: its title is {title!r}")

    # --- the page -----------------------------------------------------------------------------
    def run(self, script, *args):
        """Runs a function body in the page; gives what it returns."""
        return self._request("POST", f"/session/{self.session}/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        """Runs a function body whose last argument is the callback that gives the result."""
        return self._request("POST", f"/session/{self.session}/execute/async", {"script": script, "args": list(args)})

    def click(self, selector):
        """Clicks the page's element that the CSS selector names, with WebDriver's pointer."""
        element = self._request("POST", f"/session/{self.session}/element", {"using": "css selector", "value": selector})
        self._request("POST", f"/session/{self.session}/element/{next(iter(element.values()))}/click", {})

    def wait_for(self, condition, what, timeout=60):
        """Waits until the function body `condition` returns something true in the page; gives it."""
        found = []
        def met():
            found[:] = [self.run(condition)]
            return found[0]
        self.wait_until(met, what, timeout)
        return found[0]

    def wait_until(self, ready, what, timeout=None):
        """Waits until ready() gives something true (a failed request counts as not yet)."""
        deadline = time.monotonic() + (timeout or self.start_timeout)
        while time.monotonic() < deadline:
            try:
                if ready():
                    return
            except (OSError, WebDriverError):
                pass
            time.sleep(0.05)
        raise WebDriverError(f"timed out waiting for {what}")

    def post(self, message):
        """Posts one raw message to the shell's bridge: {"ok": result} or {"error": text}."""
        return self.run_async(
            "const [message, done] = arguments;"
            "window.webkit.messageHandlers.morvelan.postMessage(message)"
            ".then(r => done({ok: r}), e => done({error: e instanceof Error ? e.message : String(e)}));", message)

    def call(self, command, args=None):
        """Calls a command as the page does: {"ok": parsed result} or {"error": text}."""
        reply = self.post(json.dumps({"cmd": command, "args": args or {}}))
        return {"ok": json.loads(reply["ok"])} if "ok" in reply else reply

    def start_call(self, command, args=None):
        """Sends a command without waiting for its answer (a dialog waits for the user); gives the
        ticket for finish_call."""
        return self.run(
            "const [message] = arguments; window.__calls = window.__calls || [];"
            "window.__calls.push(window.webkit.messageHandlers.morvelan.postMessage(message)"
            ".then(r => ({ok: JSON.parse(r)}), e => ({error: e.message}))); return window.__calls.length - 1;",
            json.dumps({"cmd": command, "args": args or {}}))

    def finish_call(self, ticket):
        """The answer of a started call: {"ok": result} or {"error": text}."""
        return self.run_async("const [ticket, done] = arguments; window.__calls[ticket].then(done);", ticket)

    def dialog_window(self):
        """Waits for a dialog of the application (any of its visible windows but the main one)."""
        main = self.window_id()
        found = []
        def dialog_shown():
            found[:] = [w for w in self._visible_windows_of_application() if w != main]
            return found
        self.wait_until(dialog_shown, "a dialog")
        return found[0]

    def keys(self, window, *keys):
        """Focuses the window (there is no window manager under Xvfb) and presses the keys."""
        self._xdotool("windowfocus", "--sync", window)
        for key in keys:
            self._xdotool("key", "--clearmodifiers", key)

    def type_text(self, text):
        """Types text into the focused GTK field. Letters outside the keyboard's map go in by
        GTK's own Unicode entry (Ctrl+Shift+U, hex, space): xdotool would map each onto a spare
        key for a moment, and a busy application may read that key after the map is undone."""
        for run in re.findall(r"[\x20-\x7e]+|[^\x20-\x7e]", text):
            if run.isascii():
                self._xdotool("type", "--delay", 5, run)
            else:
                self._xdotool("key", "--clearmodifiers", "ctrl+shift+u")
                self._xdotool("type", "--delay", 5, f"{ord(run):x}")
                self._xdotool("key", "--clearmodifiers", "space")

    def choose_in_file_dialog(self, window, path):
        """Types a path into GTK's file chooser and accepts it. The chooser may open on its recent
        files, where a typed folder is not taken: it goes to the home folder first (Alt+Home)."""
        self.keys(window, "alt+Home", "ctrl+l")
        self.type_text(path)
        time.sleep(0.5)  # the location field completes what was typed before it takes Return
        self.keys(window, "Return")
        self.wait_until(lambda: window not in self._visible_windows_of_application(), "the file dialog to close")

    def close_dialogs(self):
        """Dismisses every dialog still open (Escape), so that a failed test leaves none behind."""
        main = self.window_id()
        def closed():
            dialogs = [w for w in self._visible_windows_of_application() if w != main]
            for dialog in dialogs:
                self.keys(dialog, "Escape")
            return not dialogs
        self.wait_until(closed, "the dialogs to close")

    def listen_to_drag_drop(self):
        """Subscribes to the shell's "drag-drop" event as the page does, recording every event in
        window.__dragDrops (the page's own sink, if any, still gets them)."""
        self.run("const page = window.__morvelanShell; window.__dragDrops = [];"
                 "window.__morvelanShell = {emit(event, payload) {"
                 " if (event === 'drag-drop') window.__dragDrops.push(payload); if (page) page.emit(event, payload); }};"
                 "return null")
        return self.call("event|listen", {"event": "drag-drop"})

    def drag_drop_events(self):
        return self.run("return window.__dragDrops")

    def drag_files(self, drag_source, paths, drop=True):
        """A real XDND drag of files from the drag-source program onto the window's centre, dropped
        there, or (drop=False) carried back out and released over the source."""
        source = subprocess.Popen([drag_source, *paths], env=self.env)
        try:
            self.wait_until(lambda: self._visible("^morvelan drag source$"), "the drag source")
            target = self.geometry()
            start, end = (40, 30), (target["x"] + target["width"] // 2, target["y"] + target["height"] // 2)
            self._xdotool("mousemove", *start)
            self._xdotool("mousedown", 1)
            path = [self._between(start, end, step / 12) for step in range(1, 13)]
            if not drop:
                path += [self._between(end, start, step / 12) for step in range(1, 13)]
            for point in path:
                self._xdotool("mousemove", *point)
                time.sleep(0.05)
            self._xdotool("mouseup", 1)
            time.sleep(0.5)  # the deferred leave and the page's scripts
        finally:
            source.terminate()
            source.wait(10)

    def title(self):
        return self._request("GET", f"/session/{self.session}/title")

    # --- the native window --------------------------------------------------------------------
    def window_id(self):
        """The main window. A search that runs while another window of the application comes or
        goes may miss it (xdotool gives up on a window that vanishes under it): asked again."""
        found = []
        self.wait_until(lambda: found.extend(self._windows("--name", "^Morvelan$")) or found,
                        "a visible window named Morvelan", timeout=5)
        return found[0]

    def geometry(self):
        """{"x", "y", "width", "height"} of the window as the X server has it."""
        info = subprocess.run(["xwininfo", "-id", self.window_id()], capture_output=True, text=True).stdout
        field = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
        return {"x": field("Absolute upper-left X"), "y": field("Absolute upper-left Y"),
                "width": field("Width"), "height": field("Height")}

    def properties(self):
        return subprocess.run(["xprop", "-id", self.window_id()], capture_output=True, text=True).stdout

    def resize(self, width, height):
        """Asks for a new size and waits until the page has been laid out at the size the window took."""
        subprocess.run(["xdotool", "windowsize", "--sync", self.window_id(), str(width), str(height)], timeout=10)
        size = self.geometry()
        self.run_async("const [w, h, done] = arguments; (function poll() {"
                       " if (innerWidth === w && innerHeight === h) requestAnimationFrame(() => requestAnimationFrame(done));"
                       " else setTimeout(poll, 20); })();", size["width"], size["height"])

    def window_name(self, window):
        return subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True,
                              env=self.env).stdout.strip()

    def screenshot(self, path, window=None):
        """The window (by default the main one) as drawn, once the page has painted its latest frame."""
        self.run_async("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")
        subprocess.run(["import", "-window", window or self.window_id(), path], check=True, timeout=30)

    # --- plumbing -----------------------------------------------------------------------------
    def _visible(self, name):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                              capture_output=True, env=self.env).stdout.strip()

    def _visible_windows_of_application(self):
        return self._windows("--classname", "com.stoneveil.morvelan")

    def _windows(self, *criteria):
        """The visible windows that match, but for popups (tooltips, and the 1x1 helper window that
        GTK maps off screen once something has been dropped)."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", *criteria],
                               capture_output=True, text=True, env=self.env).stdout.split()
        info = lambda window: subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        return [window for window in found if "Override Redirect State: yes" not in info(window)]

    def _xdotool(self, *words):
        subprocess.run(["xdotool", *map(str, words)], check=True, env=self.env, timeout=10)

    @staticmethod
    def _between(a, b, t):
        return round(a[0] + (b[0] - a[0]) * t), round(a[1] + (b[1] - a[1]) * t)

    def _request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            raise WebDriverError(f"{method} {path}: {error.read().decode(errors='replace')}") from None
