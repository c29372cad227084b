"""Log box benchmark: a deploy in the real window whose build prints LINES lines (about 80 bytes
each, 8 MB for 100,000), so that every line travels the real event path: build process pipe ->
the engine's line reader -> one "deploy-log" event per line -> the shell's main loop -> the web
view -> the run store -> the log box. A stand-in `docker` on the login search path prints the
lines, each stamped with the time it was written, and then fails the build.

Reported per run: the time from the first to the last line shown; the latency of each line from
its arrival in the log box to the frame that draws it, and from its writing to that frame (median,
90th percentile, maximum); the page's pace over the first and the last tenth of the lines, into the box and drawn; the web
process's memory. One paced run (lines_per_second, default 10,000 a second: a fast build) and one
unpaced run, in which the page is the bottleneck and the pace is its cost per line.

    bench/log_box.sh [lines] [lines_per_second]
"""

import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from window import OUT, Driver, Sandbox, check, wait_until  # noqa: E402

LINES = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
RATE = int(sys.argv[3]) if len(sys.argv) > 3 else 10_000
LINE_BYTES = 80

FAKE_DOCKER = """#!/usr/bin/env python3
# Stands in for `docker compose build`: waits for the bench to open the log, then prints the
# lines, each "SEQ WRITTEN_MS filler", at the given pace, and fails the build.
import sys, time
lines, rate, width = {lines}, {rate}, {width}
time.sleep(2.5)
out = sys.stdout
start = time.time()
batch = max(1, rate // 100) if rate else 1000
for first in range(0, lines, batch):
    if rate:
        ahead = start + first / rate - time.time()
        if ahead > 0:
            time.sleep(ahead)
    for seq in range(first, min(lines, first + batch)):
        head = "%06d %.3f " % (seq, time.time() * 1000)
        out.write(head + "x" * (width - len(head) - 1) + "\\n")
    out.flush()
sys.exit(1)
"""

# Installed after the log box is open. Each batch of events the shell hands over is one task, and
# the run store's effects and then the mutation observers run at its end: the observer's time is
# the lines' arrival plus the page's handling of them, which the next animation frame draws. The
# newest line is the last one that starts with a sequence number (the run's closing text may
# follow it in the same batch). No listener of the bench's own adds work to the event path.
INSTRUMENT = """
const lines = arguments[0];
const now = () => performance.timeOrigin + performance.now();
const bench = (window.__bench = { arrive: new Float64Array(lines), shown: new Float64Array(lines), seen: -1, drawn: -1 });
const box = document.querySelector('.log-box');
const newest = (data) => {
  for (let end = data.length; end > 0; ) {
    const start = data.lastIndexOf('\\n', end - 2) + 1;
    if (/^\\d{6} /.test(data.slice(start, start + 7))) return parseInt(data.slice(start, start + 6), 10);
    if (start === 0 || start >= end) break;
    end = start;
  }
  return NaN;
};
let frame = 0;
new MutationObserver(() => {
  const seq = Math.min(newest(box.lastChild?.firstChild?.data ?? ''), lines - 1);
  if (!(seq > bench.seen)) return;
  const at = now();
  for (let s = bench.seen + 1; s <= seq; s++) bench.arrive[s] = at;
  bench.seen = seq;
  if (frame) return;
  frame = requestAnimationFrame(() => {
    frame = 0;
    const drawnAt = now();
    for (let s = bench.drawn + 1; s <= bench.seen; s++) bench.shown[s] = drawnAt;
    bench.drawn = bench.seen;
  });
}).observe(box, { subtree: true, childList: true, characterData: true });
"""


def web_process_memory(sandbox):
    """VmRSS and VmHWM (peak) of the app's web process, in MB."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if sandbox.root.encode() not in f.read():
                    continue
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"WebKitWebProcess" not in f.read():
                    continue
            with open(f"/proc/{pid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        return {key: int(fields[key].split()[0]) / 1024 for key in ("VmRSS", "VmHWM")}
    return {}


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def summary(values):
    return {"median": statistics.median(values), "p90": percentile(values, 0.9), "max": max(values)}


def setup(d, sandbox):
    project = os.path.join(sandbox.root, "project")
    os.makedirs(project)
    with open(os.path.join(project, "docker-compose.yml"), "w") as f:
        f.write("services:\n  web:\n    build: .\n    image: bench/web:1\n")
    server = d.invoke("server_save", {"server": {"id": "", "name": "nowhere", "sshConfig": {
        "host": "127.0.0.1", "username": "bench", "port": 9, "authMethod": "key"}}})["ok"]
    profile = d.invoke("compose_save", {"profile": {"id": "", "name": "bench",
                                                    "composePath": os.path.join(project, "docker-compose.yml")}})["ok"]
    d.invoke("deployment_save", {"dep": {"id": "", "name": "log-bench", "composeProfileId": profile,
                                         "serverConfigId": server, "remotePath": "/tmp/nowhere"}})
    d.script("location.reload()")
    time.sleep(1)
    button = wait_until(lambda: d.script(
        "return document.querySelector('.quick-card .btn')"), 30)
    check(button, "the dashboard offers the deployment")
    d.click(next(iter(button.values())))
    check(wait_until(lambda: d.script("return !!document.querySelector('.deploy-btn:not(:disabled)')"), 20),
          "the run screen is ready")


def write_fake_docker(sandbox, rate):
    bin_dir = os.path.join(sandbox.home, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    path = os.path.join(bin_dir, "docker")
    with open(path, "w") as f:
        f.write(FAKE_DOCKER.format(lines=LINES, rate=rate, width=LINE_BYTES))
    os.chmod(path, 0o755)


def one_run(d, sandbox, rate):
    write_fake_docker(sandbox, rate)
    d.click(d.find(".deploy-btn"))
    check(wait_until(lambda: d.script("return document.querySelector('.cancel-btn') !== null"), 10), "the run started")
    d.click(d.find(".log-toggle"))
    d.find(".log-box")
    d.script(INSTRUMENT, LINES)
    finished = wait_until(lambda: d.script("return document.querySelector('.cancel-btn') === null"), 900, 0.5)
    check(finished, "the run ended")
    check(wait_until(lambda: d.script("return window.__bench.drawn") >= LINES - 1, 60), "every line was drawn")
    time.sleep(0.5)
    data = d.script("""
        const b = window.__bench;
        const text = document.querySelector('.log-box').textContent;
        const written = [];
        for (const line of text.split('\\n')) {
          const [seq, at] = line.split(' ');
          if (/^\\d{6}$/.test(seq)) written[Number(seq)] = Number(at);
        }
        return { arrive: Array.from(b.arrive), shown: Array.from(b.shown), written, length: text.length };
    """)
    arrive, shown, written = data["arrive"], data["shown"], data["written"]
    check(all(arrive) and all(shown) and len(written) == LINES and all(written), "every line arrived and was drawn")
    page_latency = [s - a for s, a in zip(shown, arrive)]
    total_latency = [s - w for s, w in zip(shown, written)]
    tenth = LINES // 10
    return {
        "lines_per_second_written": rate or "unpaced",
        "log_bytes": data["length"],
        "first_to_last_shown_s": (shown[-1] - shown[0]) / 1000,
        "first_to_last_written_s": (written[-1] - written[0]) / 1000,
        "in_box_to_drawn_ms": summary(page_latency),
        "written_to_drawn_ms": summary(total_latency),
        "first_tenth_in_box_s": (arrive[tenth - 1] - arrive[0]) / 1000,
        "last_tenth_in_box_s": (arrive[-1] - arrive[-tenth]) / 1000,
        "first_tenth_shown_s": (shown[tenth - 1] - shown[0]) / 1000,
        "last_tenth_shown_s": (shown[-1] - shown[-tenth]) / 1000,
        "web_process_mb": web_process_memory(sandbox),
    }


def main():
    os.makedirs(OUT, exist_ok=True)
    sandbox = Sandbox("log-bench")
    with open(os.path.join(sandbox.home, ".bash_profile"), "w") as f:
        f.write(f"export PATH='{sandbox.home}/bin':$PATH\n")
    d = None
    try:
        d = Driver(sandbox, "log-bench")
        setup(d, sandbox)
        report = {"lines": LINES, "before_mb": web_process_memory(sandbox), "runs": []}
        for rate in (RATE, 0):
            report["runs"].append(one_run(d, sandbox, rate))
            time.sleep(3)
        text = json.dumps(report, indent=2)
        print(text)
        with open(os.path.join(OUT, "log_box_bench.json"), "w") as f:
            f.write(text + "\n")
        return 0
    finally:
        if d:
            d.close()
        sandbox.remove()


if __name__ == "__main__":
    sys.exit(main())
