"""Keeps the real window busy with bridge calls the way a long run does: a slow call (a
connection test) outlives a quiet spell of the page's calls, bursts of calls and events come
while it is held, the page reloads under a pending call, and the window then stays quiet long
enough for the web view to let go of what it made for the calls. The window must live through
it all and keep answering."""

import glob
import os
import re
import sys
import time

from window import Driver, Sandbox, Suite, check, eq, wait_until

# The web view keeps the script context of the calls' values while calls come, and drops it once
# they have stopped for some ten seconds; a quiet spell longer than that lets it go.
QUIET = 12.5


def app_pid(d):
    """The window's process: the driver's child running the app."""
    for child in open(f"/proc/{d.process.pid}/task/{d.process.pid}/children").read().split():
        with open(f"/proc/{child}/cmdline", "rb") as f:
            if b"kestravine" in f.read():
                return int(child)
    raise AssertionError("the window's process was not found")


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ", 1)[1][0] not in "ZX"
    except FileNotFoundError:
        return False


def listen(d):
    d.run_async("""
        window.__events = 0;
        window.__held = 0;
        window.__kestravine.listen('stress', () => window.__events++).then(() => done(true));
    """)


def burst(d, rounds):
    """Rounds of calls in flight together: commands, emitted events, a rejection and a request
    with a wrong key, which is never answered."""
    return d.run_async("""
        const k = window.__kestravine;
        const one = (n) => Promise.all([
          k.invoke('servers_list', {}),
          k.invoke('__test_emit', { event: 'stress', payload: JSON.stringify('line ' + n) }),
          k.invoke('no_such', {}).catch((error) => error),
          k.invoke('plugin:app|version', {}),
        ]);
        window.webkit.messageHandlers.kestravine.postMessage({ key: 'wrong', command: 'servers_list' });
        const round = (left) => Promise.all(Array.from({ length: 16 }, (_, n) => one(n)))
          .then(() => (left > 1 ? round(left - 1) : done('answered')), (error) => done(String(error)));
        round(arguments[0]);
    """, rounds, timeout=60)


HELD = 4


def hold(d, milliseconds):
    """Slow calls, a quarter of a second apart, that the page does not wait for here; each answer
    that reads as it should counts."""
    d.script("""
        for (let n = 0; n < arguments[1]; n++) {
          const ms = arguments[0] + 250 * n;
          window.__kestravine.invoke('__test_hold', { ms }).then((answer) => {
            if (answer.ok === false && answer.message === `held for ${ms} ms`) window.__held++;
          });
        }
    """, milliseconds, HELD)


def answers(d):
    eq(d.invoke("plugin:app|version"), {"ok": "1.2.1"}, "the window still answers")


def test_slow_call_over_a_quiet_spell(d, pid):
    """The slow call is answered after the calls around it went quiet and new ones came, and the
    window stays quiet afterwards."""
    for cycle in range(2):
        listen(d)
        hold(d, int((QUIET + 3) * 1000))
        eq(burst(d, 10), "answered", "the first burst")
        time.sleep(QUIET)
        check(running(pid), f"the window lives through the quiet spell (cycle {cycle})")
        eq(burst(d, 10), "answered", "a burst after the quiet spell")
        check(wait_until(lambda: d.script("return window.__held") == HELD, 10),
              "the slow calls are answered")
        check(wait_until(lambda: d.script("return window.__events") >= 320, 10),
              "the emitted events reach the page")
        time.sleep(QUIET)
        check(running(pid), f"the window lives through the quiet spell after the slow call (cycle {cycle})")
        answers(d)


def test_slow_call_across_a_reload(d, pid):
    """A slow call whose page reloaded is answered into the gone page; the new page goes on."""
    listen(d)
    hold(d, int((QUIET + 2) * 1000))
    eq(burst(d, 4), "answered", "a burst before the reload")
    d.script("window.location.reload();")
    check(wait_until(lambda: d.script("return document.readyState === 'complete' "
                                      "&& window.__held === undefined"), 20), "the page reloaded")
    time.sleep(QUIET)
    listen(d)
    eq(burst(d, 10), "answered", "a burst on the new page")
    time.sleep(QUIET + 2)
    check(running(pid), "the window lives through the answer into the gone page")
    answers(d)


def memory_errors():
    """memcheck's reports of reads, writes and frees of memory the window does not own, each
    with its stacks, from the logs of the window's run."""
    found = []
    for path in sorted(glob.glob(os.environ["KV_MEMCHECK_LOGS"] + "*.log")):
        with open(path, errors="replace") as f:
            for block in re.split(r"\n==\d+== \n", f.read()):
                error = re.search(r"==\d+== (Invalid (read|write|free)|Mismatched free)", block)
                # The dynamic loader's word-wise string compares read past an end by design.
                if error and not re.search(r"\((dl-[a-z-]+\.c):", block[error.start():].split("\n", 3)[2]):
                    found.append(block[error.start():])
    return found


def test_no_memory_errors():
    errors = memory_errors()
    check(not errors, f"{len(errors)} memory errors in the window; the first:\n{errors[0] if errors else ''}")


def main():
    suite = Suite()
    sandbox = Sandbox("stress")
    d = None
    try:
        d = Driver(sandbox, "stress")
        pid = app_pid(d)
        suite.record("a slow call over a quiet spell", test_slow_call_over_a_quiet_spell, d, pid)
        suite.record("a slow call across a reload", test_slow_call_across_a_reload, d, pid)
        if not running(pid):
            print(d.app_log()[-4000:])
    except Exception:
        suite.fail("session")
    finally:
        if d:
            d.close()
        sandbox.remove()
    suite.record("no read or write of memory the window does not own", test_no_memory_errors)
    return suite.finish()


if __name__ == "__main__":
    sys.exit(main())
