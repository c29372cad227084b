"""Drives the real Kestravine window through WebKitWebDriver: the bridge, the permission list,
the invoke key, events, the window's size, second launch and the single-instance socket."""

import json
import os
import re
import socket
import subprocess
import sys
import time

from window import (APP, ESCAPE, RETURN, SESSION_TIMEOUT, X11, DialogAnswers, Driver, Sandbox,
                    Suite, check, eq, kestravine_windows, screenshot, wait_until)


def leave_stale_socket(path):
    """What a killed instance leaves: a socket file that nobody listens on."""
    stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    stale.bind(path)
    stale.close()


def socket_is_live(path):
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect(path)
        return True
    except OSError:
        return False
    finally:
        probe.close()


# ---------------------------------------------------------------------------------------------

def test_page_and_commands(d):
    eq(d.script("return document.title"), "Kestravine", "title")
    eq(d.script("return document.location.href"), "kestravine://localhost/index.html", "address")
    check(d.script("return document.querySelector('#app').children.length") > 0,
          "the page mounted into #app")
    # The one stylesheet is served from memory under its hashed name and applies; so does the font.
    sheets = d.script("return [...document.styleSheets].map((s) => [s.href, s.cssRules.length])")
    eq(len(sheets), 1, f"one stylesheet: {sheets}")
    check(re.fullmatch(r"kestravine://localhost/assets/index-[A-Za-z0-9_-]{8}\.css", sheets[0][0])
          and sheets[0][1] > 0, f"the stylesheet: {sheets}")
    eq(d.script("return getComputedStyle(document.documentElement)"
                ".getPropertyValue('--color-blue-50').trim()"), "#0066ff", "a token of the stylesheet")
    eq(d.run_async("document.fonts.load('16px \"Pretendard Variable\"')"
                   ".then((faces) => done(faces.map((f) => f.status)), (e) => done(String(e)));"),
       ["loaded"], "the embedded font")
    screenshot("window.png")

    eq(d.invoke("servers_list"), {"ok": []}, "servers_list on a fresh HOME")
    saved = d.invoke("server_save", {"server": {"id": "", "name": "web",
                                                "sshConfig": {"host": "127.0.0.1", "username": "deploy"}}})
    check("ok" in saved and saved["ok"], f"server_save: {saved}")
    listed = d.invoke("servers_list")["ok"]
    eq([(s["id"], s["name"], s["host"]) for s in listed], [(saved["ok"], "web", "127.0.0.1")],
       "servers_list after server_save")
    eq(d.invoke("server_load", {})["err"],
       "invalid args `id` for command `server_load`: command server_load missing required key id",
       "missing argument")


def test_rejections(d):
    eq(d.invoke("no_such"), {"err": "Command no_such not found"}, "unknown command")
    eq(d.invoke("plugin:dialog|confirm", {"message": "x"}),
       {"err": "Command plugin:dialog|confirm not allowed by ACL"}, "dialog confirm")
    eq(d.run_async("window.confirm('sure?').then((ok) => done({ok}), (err) => done({err}));"),
       {"err": "Command plugin:dialog|confirm not allowed by ACL"}, "window.confirm")
    # The committed endpoint's host is reserved and never resolves.
    endpoint = "https://releases.kestravine.invalid/products/kestravine/updater/linux/x86_64/1.2.1/"
    check(d.invoke("plugin:updater|check").get("err", "").startswith(f"cannot reach {endpoint}: "),
          "the updater asks the filled endpoint")
    eq(d.invoke("plugin:updater|install", {"bytesRid": 99}), {"err": "resource id 99 is invalid"},
       "an unknown handle")
    eq(d.invoke("plugin:app|version"), {"ok": "1.2.1"}, "app version")
    bytes_call = ("window.__kestravine.invoke(arguments[0], new Uint8Array([1, 2]))"
                  ".then((ok) => done({ok}), (err) => done({err}));")
    eq(d.run_async(bytes_call, "server_load"),
       {"err": "invalid args `id` for command `server_load`: command server_load expected a value "
               "for key id but the IPC call used a bytes payload"}, "bytes payload")
    eq(d.run_async(bytes_call, "compose_list"), {"ok": []}, "bytes payload to a command without arguments")
    eq(d.invoke("plugin:opener|open_url", {"url": "file:///etc/passwd"}),
       {"err": "Not allowed to open url file:///etc/passwd"}, "opener scope")


def post_raw(d, key, command="servers_list", wait_ms=1500, message=None):
    """Posts a request with the given key past the bridge (or the given message as it is): the
    envelope the shell answers with as the reply's error message; 'no answer' when none comes."""
    if message is None:
        message = {"key": key, "command": command, "payload": "{}", "bytes": False}
    return d.run_async(
        "const timer = setTimeout(() => done('no answer'), arguments[1]);"
        "window.webkit.messageHandlers.kestravine.postMessage(arguments[0])"
        ".then((answer) => { clearTimeout(timer); done(answer); },"
        "      (error) => { clearTimeout(timer); done(JSON.parse(error.message)); });",
        message, wait_ms)


def test_invoke_key(d):
    key = d.invoke_key()
    eq(len(key), 20, "key length")
    check("ok" in post_raw(d, key), "a request with this start's key is answered")
    eq(post_raw(d, "wrong-key-0000000000"), "no answer", "a request with another key")
    eq(post_raw(d, None, message="servers_list"), "no answer", "a message that is no request")
    check(wait_until(lambda: "kestravine: dropped a request for `servers_list` that carried an "
                             "invalid invoke key" in d.app_log(), 5),
          "the dropped request is reported on stderr")
    return key


def test_events(d):
    d.script("""
        window.__got = {a: [], b: []};
        window.__stop = {};
    """)
    d.run_async("""
        Promise.all([
          window.__kestravine.listen('deploy-step', (e) => window.__got.a.push(e)),
          window.__kestravine.listen('deploy-step', (e) => window.__got.b.push(e.payload)),
        ]).then(([a, b]) => { window.__stop = {a, b}; done(true); });
    """)
    step = {"step": "build", "status": "running", "detail": "web"}
    eq(d.invoke("__test_emit", {"event": "deploy-step", "payload": json.dumps(step)}), {"ok": None}, "emit")
    eq(d.invoke("__test_emit", {"event": "deploy-log", "payload": json.dumps("other event")}),
       {"ok": None}, "emit of another name")
    wait_until(lambda: d.script("return window.__got.b.length") >= 1, 5)
    got = d.script("return window.__got")
    eq([e["payload"] for e in got["a"]], [step], "first listener")
    eq(got["a"][0]["event"], "deploy-step", "event name")
    eq(got["b"], [step], "second listener")

    d.run_async("Promise.resolve(window.__stop.a()).then(() => done(true));")
    d.invoke("__test_emit", {"event": "deploy-step", "payload": json.dumps({"step": "done", "status": "ok"})})
    wait_until(lambda: d.script("return window.__got.b.length") >= 2, 5)
    time.sleep(0.3)
    got = d.script("return window.__got")
    eq(len(got["a"]), 1, "no delivery after unlisten")
    eq(len(got["b"]), 2, "the other listener still receives")

    # A navigation within the document keeps the page and its registrations.
    d.script("window.location.hash = 'within';")
    d.invoke("__test_emit", {"event": "deploy-step", "payload": json.dumps(step)})
    check(wait_until(lambda: d.script("return window.__got.b.length") >= 3, 5),
          "delivered after a navigation within the document")
    d.script("history.replaceState(null, '', location.pathname);")

    # A reloaded page numbers its handlers afresh; the old page's registrations must not reach them.
    d.script("window.location.reload();")

    def reloaded():
        try:
            return d.script("return document.readyState === 'complete' && !window.__got")
        except AssertionError:
            return False

    check(wait_until(reloaded, 20), "the page reloaded")
    d.run_async("""
        window.__log = [];
        const listeners = [1, 2, 3, 4].map((n) =>
          window.__kestravine.listen('deploy-log', (e) => window.__log.push([n, e.payload])));
        Promise.all(listeners).then(() => done(true));
    """)
    d.invoke("__test_emit", {"event": "deploy-step", "payload": json.dumps(step)})
    d.invoke("__test_emit", {"event": "deploy-log", "payload": json.dumps("after reload")})
    wait_until(lambda: d.script("return window.__log.length") >= 4, 5)
    time.sleep(0.3)
    eq(d.script("return window.__log"), [[n, "after reload"] for n in (1, 2, 3, 4)],
       "deliveries after a reload")


def test_many_requests(d):
    """Two thousand requests in one session, eight in flight at a time, each answered in full with
    a list of some size: the app must stay up and keep answering."""
    for n in range(30):
        d.invoke("server_save", {"server": {"id": "", "name": f"many-{n:02}",
                                            "sshConfig": {"host": f"host-{n}.example", "username": "deploy"}}})
    answers = d.run_async("""
        const rounds = arguments[0];
        const tally = { right: 0, wrong: [] };
        const one = () => window.__kestravine.invoke('servers_list', {}).then(
          (list) => (list.length === 31 && list.at(-1).name === 'many-29' ? tally.right++ : tally.wrong.push(list.length)),
          (error) => tally.wrong.push(String(error)));
        const round = (left) => Promise.all(Array.from({ length: 8 }, one))
          .then(() => (left > 1 ? round(left - 1) : done({ right: tally.right, wrong: tally.wrong.slice(0, 3) })));
        round(rounds);
    """, 250, timeout=60)
    eq(answers, {"right": 2000, "wrong": []}, "every request answered with the saved servers")
    eq(d.invoke("plugin:app|version"), {"ok": "1.2.1"}, "the app still answers")


def test_window_size(d):
    rect = d.request("GET", d.s("/window/rect"))
    eq((rect["width"], rect["height"]), (920, 840), "window size")
    d.request("POST", d.s("/window/rect"), {"width": 300, "height": 300})
    rect = wait_until(lambda: (lambda r: r if r["width"] != 920 else None)(
        d.request("GET", d.s("/window/rect"))), 5) or d.request("GET", d.s("/window/rect"))
    eq((rect["width"], rect["height"]), (560, 640), "window size after asking for 300x300")
    d.request("POST", d.s("/window/rect"), {"width": 920, "height": 840})


def test_navigation_stays(d):
    d.script("window.location.href = 'http://127.0.0.1:9/from-the-page';")
    time.sleep(1)
    eq(d.script("return document.location.href"), "kestravine://localhost/index.html",
       "address after the page tried to leave")
    try:
        # The load never commits, so the driver's navigation does not come back.
        d.request("POST", d.s("/url"), {"url": "http://127.0.0.1:9/from-outside"}, timeout=3)
    except (AssertionError, OSError):
        pass
    eq(d.script("return document.location.href"), "kestravine://localhost/index.html",
       "address after a navigation from outside")
    check("kestravine: refused to navigate away from the app to http://127.0.0.1:9/from-outside"
          in d.app_log(), "the refused navigation is reported")


def test_link_clicks(d, sandbox):
    """The opener's click script: which clicks on links go to the system."""
    clicks = [
        # (address, target, modifiers, a listener prevents the default first, clicked on a child)
        ("mailto:team@example.org", "_blank", {}, False, False),
        ("tel:+82-2-0000", "_blank", {}, False, True),
        ("https://127.0.0.1:9/ctrl", "", {"ctrlKey": True}, False, False),
        ("https://127.0.0.1:9/shift", "", {"shiftKey": True}, False, False),
        ("https://127.0.0.1:9/plain", "", {}, False, False),
        ("https://127.0.0.1:9/alt", "_blank", {"altKey": True}, False, False),
        ("https://127.0.0.1:9/meta", "_blank", {"metaKey": True}, False, False),
        ("https://127.0.0.1:9/prevented", "_blank", {}, True, False),
        ("ftp://127.0.0.1:9/other", "_blank", {}, False, False),
    ]
    for href, target, modifiers, prevent, on_child in clicks:
        d.script("""
            const [href, target, modifiers, prevent, onChild] = arguments;
            const link = document.createElement('a');
            link.href = href;
            if (target) link.target = target;
            const inner = document.createElement('span');
            inner.textContent = 'link';
            link.appendChild(inner);
            if (prevent) link.addEventListener('click', (e) => e.preventDefault());
            document.body.appendChild(link);
            (onChild ? inner : link).dispatchEvent(new MouseEvent('click',
              Object.assign({bubbles: true, cancelable: true, composed: true, button: 0}, modifiers)));
            link.remove();
        """, href, target, modifiers, prevent, on_child)
    expected = ["mailto:team@example.org", "tel:+82-2-0000", "https://127.0.0.1:9/ctrl",
                "https://127.0.0.1:9/shift"]
    wait_until(lambda: len(sandbox.opened_links()) >= len(expected), 10)
    time.sleep(1)
    eq(sorted(sandbox.opened_links()), sorted(expected), "links handed to the system")
    eq(d.script("return document.location.href"), "kestravine://localhost/index.html", "address")


def answer_dialog(d, x11, command, args, title, key):
    """Opens a native dialog from the page, presses a key in it and returns the page's answer."""
    d.script("window.__dialog = undefined;"
             "window.__kestravine.invoke(arguments[0], arguments[1])"
             ".then((ok) => { window.__dialog = {ok}; }, (err) => { window.__dialog = {err}; });",
             command, args)
    dialogs = wait_until(lambda: kestravine_windows(title), 10)
    check(dialogs, f"the dialog {title!r} appears")
    time.sleep(0.5)
    x11.focus(dialogs[0])
    x11.press(key)
    check(wait_until(lambda: d.script("return window.__dialog !== undefined"), 10),
          f"the dialog {title!r} answers")
    check(wait_until(lambda: not kestravine_windows(title), 5), f"the dialog {title!r} closes")
    return d.script("return window.__dialog")


def test_dialogs(d, sandbox, x11):
    ask = {"message": "Delete the server?", "title": "Delete web", "kind": "warning",
           "buttons": "OkCancel"}
    eq(answer_dialog(d, x11, "plugin:dialog|message", ask, "Delete web", RETURN), {"ok": "Ok"},
       "message dialog confirmed")
    eq(answer_dialog(d, x11, "plugin:dialog|message", ask, "Delete web", ESCAPE), {"ok": "Cancel"},
       "message dialog closed")
    custom = dict(ask, buttons={"ok": "Remove", "cancel": "Keep"})
    eq(answer_dialog(d, x11, "plugin:dialog|message", custom, "Delete web", RETURN), {"ok": "Remove"},
       "custom labels")

    folder = os.path.join(sandbox.home, "project")
    os.makedirs(folder)
    compose = os.path.join(folder, "docker-compose.yml")
    with open(compose, "w") as f:
        f.write("services: {}\n")
    pick = {"title": "Pick compose", "multiple": False, "directory": False, "defaultPath": compose,
            "filters": [{"name": "Docker Compose", "extensions": ["yml", "yaml"]},
                        {"name": "All Files", "extensions": ["*"]}]}
    eq(answer_dialog(d, x11, "plugin:dialog|open", pick, "Pick compose", RETURN), {"ok": compose},
       "open dialog")
    eq(answer_dialog(d, x11, "plugin:dialog|open", pick, "Pick compose", ESCAPE), {"ok": None},
       "open dialog cancelled")
    save = {"title": "Export", "defaultPath": os.path.join(folder, "kestravine-settings-2026-01-02.json"),
            "filters": [{"name": "JSON", "extensions": ["json"]}]}
    eq(answer_dialog(d, x11, "plugin:dialog|save", save, "Export", RETURN),
       {"ok": os.path.join(folder, "kestravine-settings-2026-01-02.json")}, "save dialog")
    x11.focus(kestravine_windows()[0])


def test_alert(d, x11):
    main_window = kestravine_windows()
    started = time.time()
    eq(d.script("return window.alert('Saved')"), None, "alert returns nothing")
    check(time.time() - started < 5, "alert does not wait for the dialog")
    dialogs = wait_until(lambda: [w for w in kestravine_windows() if w not in main_window], 10)
    check(dialogs, "alert shows a message dialog titled like the window")
    time.sleep(0.5)
    x11.focus(dialogs[0])
    x11.press(RETURN)
    check(wait_until(lambda: kestravine_windows() == main_window, 5), "the alert closes")


def test_scripted_dialogs():
    """Under KV_TEST_DIALOG_ANSWERS the dialogs answer from the file, in order, and no window opens."""
    sandbox = Sandbox("scripted")
    answers = DialogAnswers(sandbox)
    sandbox.extra_env.update(answers.env())
    d = Driver(sandbox, "scripted")
    try:
        answers.answer("/srv/app/docker-compose.yml", True, False)
        pick = {"title": "Pick compose", "multiple": False, "directory": False, "defaultPath": "/srv/app",
                "filters": [{"name": "Docker Compose", "extensions": ["yml", "yaml"]}]}
        ask = {"message": "Delete the server?", "title": "Delete web", "kind": "warning",
               "buttons": "OkCancel"}
        eq(d.invoke("plugin:dialog|open", pick), {"ok": "/srv/app/docker-compose.yml"}, "open")
        eq(d.invoke("plugin:dialog|message", ask), {"ok": "Ok"}, "confirmed")
        eq(d.invoke("plugin:dialog|message", ask), {"ok": "Cancel"}, "declined")
        eq(d.invoke("plugin:dialog|save", {"defaultPath": "settings.json"}), {"ok": None}, "no line left")
        answers.answer(["/a.env", "/b.env"])
        eq(d.invoke("plugin:dialog|open", {"multiple": True}), {"ok": ["/a.env", "/b.env"]},
           "a line appended while the app runs")
        eq(kestravine_windows("Delete web"), [], "no dialog window opened")
        asked = DialogAnswers.wait_asked(d, 5)
        eq([(kind, answer) for kind, _, answer in asked],
           [("open", "/srv/app/docker-compose.yml"), ("message", True), ("message", False),
            ("save", None), ("open", ["/a.env", "/b.env"])], "the answered dialogs")
        eq(asked[0][1], dict(pick, title="Pick compose"), "the options of the open dialog")
        eq(asked[1][1], {"message": "Delete the server?", "title": "Delete web", "kind": "warning",
                         "buttons": ["Ok", "Cancel"]}, "the options of the message dialog")
    finally:
        d.close()
        sandbox.remove()


def test_second_start(d, sandbox, x11):
    windows = kestravine_windows()
    eq(len(windows), 1, "one Kestravine window before the second start")
    d.script("window.__marker = 'still here';")
    x11.focus_nothing()
    check(x11.focused() not in windows, "focus moved away first")
    started = time.time()
    second = subprocess.run([APP, "--some", "argument"], env=sandbox.env(), capture_output=True,
                            timeout=30)
    eq(second.returncode, 0, "second start's exit status")
    check(time.time() - started < 15, "the second start ends at once")
    headless = sandbox.env()
    headless.pop("DISPLAY", None)
    headless.pop("WAYLAND_DISPLAY", None)
    eq(subprocess.run([APP], env=headless, capture_output=True, timeout=30).returncode, 0,
       "a second start without a display hands over as well")
    check(wait_until(lambda: x11.focused() in windows, 5),
          f"the first window has the focus again: {x11.focused():#x} not in {[hex(w) for w in windows]}")
    eq(kestravine_windows(), windows, "no new window")
    eq(d.script("return window.__marker"), "still here", "the page was not reloaded")


def test_close_removes_socket(d, sandbox):
    check(socket_is_live(sandbox.socket_path), "the running instance listens")
    mode = os.stat(sandbox.socket_path).st_mode & 0o777
    eq(mode, 0o600, "socket mode")
    d.request("DELETE", d.s("/window"))
    check(wait_until(lambda: not os.path.exists(sandbox.socket_path), 10),
          "the socket is gone after the window closed")


def test_stale_socket_and_new_key(old_key):
    sandbox = Sandbox("stale")
    leave_stale_socket(sandbox.socket_path)
    d = Driver(sandbox, "stale")
    try:
        eq(d.invoke("servers_list"), {"ok": []}, "the new instance answers")
        check(socket_is_live(sandbox.socket_path), "the stale socket was replaced by a live one")
        key = d.invoke_key()
        check(key != old_key, "two starts have different keys")
        eq(post_raw(d, old_key), "no answer", "the earlier start's key")
        eq(post_raw(d, key), {"ok": []}, "this start's key")
    finally:
        d.close()
        sandbox.remove()


def test_exit_status_on_close(x11):
    sandbox = Sandbox("exit")
    app = subprocess.Popen([APP], env=sandbox.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        windows = wait_until(kestravine_windows, SESSION_TIMEOUT)
        check(windows, "the window appears")
        check(wait_until(lambda: socket_is_live(sandbox.socket_path), 10), "the instance listens")
        x11.close_window(windows[0])
        eq(app.wait(20), 0, "exit status after the last window closed")
        check(not os.path.exists(sandbox.socket_path), "no socket after a normal exit")
    finally:
        if app.poll() is None:
            app.kill()
        sandbox.remove()


def peer_pid(path):
    """The process listening on a unix socket, from its peer credentials."""
    import struct
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect(path)
        pid, _, _ = struct.unpack("3i", probe.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))
        return pid
    finally:
        probe.close()


def test_restart():
    sandbox = Sandbox("restart")
    d = Driver(sandbox, "restart")
    pid = None
    try:
        first_key = d.invoke_key()
        pid = peer_pid(sandbox.socket_path)
        try:
            d.script("window.__kestravine.invoke('plugin:process|restart', {});")
        except AssertionError:
            pass  # the driver loses the page it was talking to
        keys = lambda: [line for line in d.app_log().splitlines() if "invoke key" in line]
        check(wait_until(lambda: len(keys()) == 2, 30), "the app started again")
        check(keys()[1].split()[-1] != first_key, "the restarted app has a new key")
        check(wait_until(lambda: socket_is_live(sandbox.socket_path), 10), "it listens again")
        eq(peer_pid(sandbox.socket_path), pid, "the same process, restarted in place")
        check(wait_until(kestravine_windows, 30), "its window is back")
    finally:
        if pid:
            try:
                os.kill(pid, 15)
            except ProcessLookupError:
                pass
        d.close()
        sandbox.remove()


def test_exit_from_the_page():
    sandbox = Sandbox("exit-page")
    d = Driver(sandbox, "exit-page")
    try:
        pid = peer_pid(sandbox.socket_path)
        try:
            d.script("window.__kestravine.invoke('plugin:process|exit', {code: 3});")
        except AssertionError:
            pass  # the page went away with the process

        def gone():
            try:
                os.kill(pid, 0)
                with open(f"/proc/{pid}/stat") as f:
                    return f.read().split()[2] == "Z"
            except (ProcessLookupError, FileNotFoundError):
                return True

        check(wait_until(gone, 10), "the process ended")
        check(not os.path.exists(sandbox.socket_path), "its socket went with it")
    finally:
        d.close()
        sandbox.remove()


def test_no_display_is_a_fatal_stop():
    sandbox = Sandbox("nodisplay")
    env = sandbox.env()
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    try:
        result = subprocess.run([APP], env=env, capture_output=True, text=True, timeout=30)
        eq(result.returncode, 101, "exit status")
        check("error while running the application: cannot open the display" in result.stderr,
              f"the reason on stderr: {result.stderr!r}")
        check(not os.path.exists(sandbox.socket_path), "no socket left behind")
    finally:
        sandbox.remove()


def main():
    x11 = X11()
    suite = Suite()
    sandbox = Sandbox("main")
    d = None
    key = None
    try:
        d = Driver(sandbox, "main")
        suite.record("page and record commands", test_page_and_commands, d)
        suite.record("rejections", test_rejections, d)
        key = suite.record("invoke key", test_invoke_key, d)
        suite.record("events", test_events, d)
        suite.record("many requests in one session", test_many_requests, d)
        suite.record("window size", test_window_size, d)
        suite.record("navigation stays on the page", test_navigation_stays, d)
        suite.record("native dialogs", test_dialogs, d, sandbox, x11)
        suite.record("alert", test_alert, d, x11)
        suite.record("link clicks", test_link_clicks, d, sandbox)
        suite.record("second start", test_second_start, d, sandbox, x11)
        suite.record("close removes the socket", test_close_removes_socket, d, sandbox)
    except Exception:
        suite.fail("session")
    finally:
        if d:
            d.close()
        sandbox.remove()
    suite.record("stale socket and a new key", test_stale_socket_and_new_key, key or "")
    suite.record("scripted dialog answers", test_scripted_dialogs)
    suite.record("exit status on close", test_exit_status_on_close, x11)
    suite.record("restart", test_restart)
    suite.record("exit from the page", test_exit_from_the_page)
    suite.record("no display is a fatal stop", test_no_display_is_a_fatal_stop)
    return suite.finish()


if __name__ == "__main__":
    sys.exit(main())
