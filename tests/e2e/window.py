"""The shared end-to-end harness for the real Kestravine window: a sandboxed HOME, WebKitWebDriver
with one session on the app, element and script helpers, the X display (focus, keys, screenshots),
scripted answers for the native dialogs and the suite's ok/FAIL report. Each suite NAME.sh sources
window.bash and runs NAME.py with the app's path as its first argument."""

import ctypes
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.error
import urllib.request

APP = sys.argv[1]
OUT = os.environ["KV_E2E_OUT"]
SOCKET_NAME = "com_kestravine_app_si.sock"
SESSION_TIMEOUT = 120  # the first start on a fresh machine fills caches
RETURN, ESCAPE = 0xFF0D, 0xFF1B


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout=10.0, step=0.1):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class Sandbox:
    """A fresh HOME and a private runtime directory for one group of checks."""

    def __init__(self, name, **extra_env):
        self.root = tempfile.mkdtemp(prefix=f"kv-e2e-{name}-")
        self.extra_env = extra_env
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        os.chmod(self.runtime, 0o700)
        self.socket_path = os.path.join(self.runtime, SOCKET_NAME)
        self.opened = os.path.join(self.root, "opened.txt")
        self._register_link_catcher()

    def _register_link_catcher(self):
        """Makes a script the system's default for web, mail and telephone links, so that what
        the app hands to the system can be read back (and no browser starts)."""
        catcher = os.path.join(self.root, "catch-link")
        with open(catcher, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened}"\n')
        os.chmod(catcher, 0o755)
        applications = os.path.join(self.root, "data", "applications")
        os.makedirs(applications)
        schemes = ["http", "https", "mailto", "tel"]
        with open(os.path.join(applications, "kv-link-catcher.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Link catcher\n"
                    f"Exec={catcher} %u\nNoDisplay=true\nMimeType="
                    + "".join(f"x-scheme-handler/{s};" for s in schemes) + "\n")
        config = os.path.join(self.root, "config")
        os.makedirs(config)
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n"
                    + "".join(f"x-scheme-handler/{s}=kv-link-catcher.desktop\n" for s in schemes))

    def opened_links(self):
        try:
            with open(self.opened) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def env(self):
        env = dict(os.environ)
        env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime, KV_TEST_HOOKS="1",
                   XDG_DATA_HOME=os.path.join(self.root, "data"),
                   XDG_CONFIG_HOME=os.path.join(self.root, "config"))
        env.update(self.extra_env)
        return env

    def data_dir(self):
        return os.path.join(self.home, "Library", "Application Support", "com.kestravine.app")

    def data_file(self, name):
        """A data file of the app's data directory as JSON, None while it does not exist."""
        try:
            with open(os.path.join(self.data_dir(), name)) as f:
                return json.load(f)
        except FileNotFoundError:
            return None

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)



def stop_process(process, log):
    """Ends a started program, killing it if it does not go within 10 s, and closes its log."""
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
    log.close()

class Driver:
    """WebKitWebDriver with one session on the app; the app's stderr lands in a log file. With
    `target` ("127.0.0.1:PORT") the driver attaches to a program already running with its remote
    inspector there (WEBKIT_INSPECTOR_SERVER) instead of starting APP."""

    def __init__(self, sandbox, label, target=None):
        self.sandbox = sandbox
        self.port = free_port()
        self.log_path = os.path.join(OUT, f"{label}-driver.log")
        self.log = open(self.log_path, "wb")
        command = ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"]
        if target:
            command.append(f"--target={target}")
        self.process = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT,
                                        env=sandbox.env())
        self.base = f"http://127.0.0.1:{self.port}"
        if not wait_until(self._status_ready, 20):
            raise AssertionError("WebKitWebDriver did not come up")
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": APP, "args": ["--automation"]}}}}
        answer = self.request("POST", "/session", caps, timeout=SESSION_TIMEOUT)
        self.session = answer["sessionId"]
        wait_until(lambda: self.script("return document.readyState") == "complete", 30)

    def _status_ready(self):
        try:
            return self.request("GET", "/status", timeout=2).get("ready", False)
        except (OSError, urllib.error.URLError):
            return False

    def request(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            detail = error.read().decode(errors="replace")
            raise AssertionError(f"{method} {path}: {error.code} {detail}") from None

    def s(self, path):
        return f"/session/{self.session}{path}"

    def script(self, source, *args):
        return self.request("POST", self.s("/execute/sync"), {"script": source, "args": list(args)})

    def run_async(self, source, *args, timeout=20):
        """Runs source with `done` as the last argument to call with the result."""
        wrapped = "const done = arguments[arguments.length - 1];\n" + source
        return self.request("POST", self.s("/execute/async"),
                            {"script": wrapped, "args": list(args)}, timeout=timeout)

    def invoke(self, command, args=None):
        """{'ok': result} or {'err': rejection} of window.__kestravine.invoke."""
        return self.run_async(
            "window.__kestravine.invoke(arguments[0], arguments[1])"
            ".then((ok) => done({ok}), (err) => done({err}));",
            command, args if args is not None else {})

    # Elements, found by CSS selector within the document (or within the element `inside`).
    def find_all(self, css, inside=None):
        path = self.s(f"/element/{inside}/elements" if inside else "/elements")
        found = self.request("POST", path, {"using": "css selector", "value": css})
        return [next(iter(item.values())) for item in found]

    def find(self, css, timeout=10, inside=None):
        """The first element matching css, waiting for it to appear."""
        found = wait_until(lambda: self.find_all(css, inside), timeout)
        check(found, f"an element {css!r} appears")
        return found[0]

    def find_text(self, css, text, timeout=10):
        """The first element matching css whose visible text contains text."""
        def match():
            for element in self.find_all(css):
                if text in self.text(element):
                    return element
            return None
        element = wait_until(match, timeout)
        check(element, f"an element {css!r} reading {text!r} appears")
        return element

    def click(self, element):
        self.request("POST", self.s(f"/element/{element}/click"), {})

    def text(self, element):
        """The element's rendered text (innerText; the driver's own text call misses some)."""
        return self.script("return arguments[0].innerText", self.ref(element))

    @staticmethod
    def ref(element):
        """An element as a script argument."""
        return {"element-6066-11e4-a52e-4f735466cecf": element}

    # WebDriver's key codes: Control, the null key that releases it, Backspace, Enter.
    CONTROL, RELEASE, BACKSPACE, ENTER = "\ue009", "\ue000", "\ue003", "\ue007"

    def type(self, element, text, clear=True):
        """Types into a field as keystrokes, as a person would, after selecting what it holds and
        erasing it (the driver's own clear fires no input event). Line feeds are typed as Enter."""
        path = self.s(f"/element/{element}/value")
        if clear:
            # Sent on its own: keys that follow the release in the same call get lost.
            self.request("POST", path, {"text": f"{self.CONTROL}a{self.RELEASE}{self.BACKSPACE}"})
        if text:
            self.request("POST", path, {"text": text.replace("\n", self.ENTER)})

    def prop(self, element, name):
        return self.request("GET", self.s(f"/element/{element}/property/{name}"))

    def set_size(self, width, height):
        self.request("POST", self.s("/window/rect"), {"width": width, "height": height})

    def app_log(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def invoke_key(self):
        for line in self.app_log().splitlines():
            marker = "kestravine: test hooks on; invoke key "
            if line.startswith(marker):
                return line[len(marker):]
        raise AssertionError("the app did not report its key in the test run")

    def close(self):
        try:
            self.request("DELETE", self.s(""), timeout=20)
        except Exception:
            pass
        stop_process(self.process, self.log)


class DialogAnswers:
    """The scripted answers of the app's native dialogs (KV_TEST_DIALOG_ANSWERS): each dialog
    the page opens takes the next line, one JSON value: a path, a list of paths, null for cancel,
    true/false for OK/Cancel. Give the sandbox `**answers.env()` before the app starts."""

    PREFIX = "kestravine: test dialog "

    def __init__(self, sandbox):
        self.path = os.path.join(sandbox.root, "dialog-answers.jsonl")
        open(self.path, "w").close()

    def env(self):
        return {"KV_TEST_DIALOG_ANSWERS": self.path}

    def answer(self, *values):
        """Queues the answers of the next dialogs, in order."""
        with open(self.path, "a") as f:
            for value in values:
                f.write(json.dumps(value) + "\n")

    @classmethod
    def asked(cls, driver):
        """Every dialog answered so far: (kind, options, answer), from the app's log."""
        shown = []
        for line in driver.app_log().splitlines():
            if not line.startswith(cls.PREFIX) or " -> " not in line:
                continue
            kind, rest = line[len(cls.PREFIX):].split(" ", 1)
            if kind == "answer":
                continue
            options, answer = rest.rsplit(" -> ", 1)
            shown.append((kind, json.loads(options), json.loads(answer)))
        return shown

    @classmethod
    def wait_asked(cls, driver, count, timeout=10):
        """The dialogs answered so far, once there are at least count of them."""
        check(wait_until(lambda: len(cls.asked(driver)) >= count, timeout),
              f"{count} dialogs answered; got {cls.asked(driver)}")
        return cls.asked(driver)


class X11:
    """The few Xlib calls the focus checks need, through ctypes."""

    def __init__(self):
        self.lib = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.display = self.lib.XOpenDisplay(os.environ["DISPLAY"].encode())
        if not self.display:
            raise AssertionError("cannot open the X display")
        self.lib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.lib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                            ctypes.POINTER(ctypes.c_int)]
        self.lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                        ctypes.c_void_p]

    def press(self, keysym):
        """Presses and releases one key in the focused window, through XTest."""
        tst = ctypes.cdll.LoadLibrary("libXtst.so.6")
        tst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        code = self.lib.XKeysymToKeycode(self.display, keysym)
        tst.XTestFakeKeyEvent(self.display, code, 1, 0)
        tst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.lib.XSync(self.display, 0)

    def focus(self, window):
        self.lib.XSetInputFocus(self.display, window, 1, 0)
        self.lib.XSync(self.display, 0)

    def focus_nothing(self):
        self.lib.XSetInputFocus(self.display, 0, 1, 0)  # None, RevertToPointerRoot, CurrentTime
        self.lib.XSync(self.display, 0)

    def focused(self):
        window = ctypes.c_ulong()
        revert = ctypes.c_int()
        self.lib.XGetInputFocus(self.display, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def close_window(self, window):
        """Sends WM_DELETE_WINDOW, as a window manager's close button does."""

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

        event = Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = self.lib.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = self.lib.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        self.lib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.lib.XSync(self.display, 0)



def kestravine_windows(title="Kestravine"):
    """Ids of the mapped top-level windows with this title."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    ids = []
    for line in tree.splitlines():
        line = line.strip()
        if f'"{title}"' in line and line.startswith("0x"):
            window = line.split()[0]
            info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
            if "IsViewable" in info:
                ids.append(int(window, 16))
    return ids


def screenshot(name):
    path = os.path.join(OUT, name)
    subprocess.run(["import", "-window", "root", "-display", os.environ["DISPLAY"], path], check=True)
    return path


def eq(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}: expected {expected!r}, got {actual!r}")


def check(condition, what):
    if not condition:
        raise AssertionError(what)




class Suite:
    """Runs named checks, each on its own, and reports them as ok/FAIL lines and a total."""

    def __init__(self):
        os.makedirs(OUT, exist_ok=True)
        self.passed = self.failed = 0
        self.results = []

    def record(self, name, fn, *args):
        # KV_E2E_ONLY (names or parts of names, comma-separated) runs a few checks while working on them.
        only = [part for part in os.environ.get("KV_E2E_ONLY", "").split(",") if part]
        if only and not any(part in name for part in only):
            return None
        try:
            value = fn(*args)
            self.passed += 1
            self.results.append(f"ok   {name}")
            return value
        except Exception:
            self.fail(name)
            return None

    def fail(self, name):
        self.failed += 1
        self.results.append(f"FAIL {name}\n{traceback.format_exc()}")

    def finish(self):
        """Prints the report; the process's exit status."""
        for line in self.results:
            print(line)
        print(f"e2e: {self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0
