"""Log box benchmark: a deploy in the real window whose build prints LINES lines (about 80 bytes
each, 8 MB for 100,000), so that every line travels the real event path: build process pipe ->
the engine's line reader -> one "deploy-log" event per line -> the shell's main loop -> the web
view -> the run store -> the log box. A stand-in `docker` on the login search path prints the
lines, each stamped with the time it was written, and then fails the build.

Reported per run: the time from the Deploy press and from the first line to the last line shown;
the latency of each line from its arrival in the page to the frame that draws it, and from its
writing to that frame (median, 90th percentile, maximum); the script round trips to the window
while the lines stream; the page's pace over the first and the last tenth of the lines; the web
process's memory before and after. One paced run (lines_per_second, default 10,000 a second: a
fast build), one unpaced run, and ROUNDS rounds (default 3) of the bursty build, five bursts of a
fifth of the lines 2.5 s apart, each beside the same deploy through `kestravine-invoke`: their
medians give the window's time over the headless one.

    bench/log_box.sh [lines] [lines_per_second] [rounds]

With `buildkit` first, the build is real instead: the bed's local engine builds, through the real
buildx plugin (`docker buildx build`, as the engine runs it when build arguments are set) or with
`compose` after the rounds through `docker compose build`, a Dockerfile whose RUN steps each print
a fifth of the lines (1/STEPS with STEPS given) at once with `cat`, and whose last step fails.
BuildKit's plain progress puts "#N 1.234 " before each line. Every round copies a file of its own
into the image first, so that no printing step comes from the cache. Only ROUNDS rounds, each
beside the same deploy headless; a round whose log BuildKit cut short is run again. The bed's
local engine must be started with its step log limits raised (BUILDKIT_STEP_LOG_MAX_SIZE and
BUILDKIT_STEP_LOG_MAX_SPEED, 2 MiB and 200 KiB/s by default), or the steps' logs are clipped.
The log box is scrolled into sight unless KV_LOG_BENCH_IN_SIGHT=0; KV_LOG_BENCH_PERF=PREFIX
profiles every round.

    bench/log_box.sh buildkit [lines] [rounds] [buildx|compose] [steps]
"""

import json
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from window import OUT, Driver, Sandbox, check, screenshot, wait_until  # noqa: E402

BUILDKIT = len(sys.argv) > 2 and sys.argv[2] == "buildkit"
ARGS = sys.argv[3:] if BUILDKIT else sys.argv[2:]
LINES = int(ARGS[0]) if len(ARGS) > 0 else 100_000
if BUILDKIT:
    RATE = 0
    ROUNDS = int(ARGS[1]) if len(ARGS) > 1 else 3
    TOOL = ARGS[2] if len(ARGS) > 2 else "buildx"
    STEPS = int(ARGS[3]) if len(ARGS) > 3 else 5
else:
    RATE = int(ARGS[1]) if len(ARGS) > 1 else 10_000
    ROUNDS = int(ARGS[2]) if len(ARGS) > 2 else 3
# The start of a numbered line: "SEQ " from the stand-in, "#N 1.234 SEQ " through BuildKit.
SEQUENCE = r"^#\d+ \d+\.\d+ (\d{6}) " if BUILDKIT else r"^(\d{6}) "
LINE_BYTES = 80
BURSTS = 5
BURST_PAUSE = 2.5
IN_SIGHT = os.environ.get("KV_LOG_BENCH_IN_SIGHT", "1") == "1"
# A build argument makes the engine build with `docker buildx build` rather than `docker compose build`.
BUILD_OPTIONS = {"buildArgs": [{"key": "BENCH", "value": "1"}], "buildSecrets": []} if BUILDKIT and TOOL == "buildx" else None
INVOKE = os.path.join(os.path.dirname(sys.argv[1]), "..", "commands", "kestravine-invoke")

FAKE_DOCKER = """#!/usr/bin/env python3
# Stands in for `docker compose build`: waits for the bench to open the log, then prints the
# lines, each "SEQ WRITTEN_MS filler", at the given pace or in bursts, and fails the build.
import sys, time
lines, rate, width, bursts, pause = {lines}, {rate}, {width}, {bursts}, {pause}
time.sleep(2.5)
out = sys.stdout
start = time.time()
batch = max(1, rate // 100) if rate else 1000
per_burst = -(-lines // bursts) if bursts else lines
for first in range(0, lines, batch):
    if rate:
        ahead = start + first / rate - time.time()
        if ahead > 0:
            time.sleep(ahead)
    elif bursts and first and first % per_burst == 0:
        time.sleep(pause)
    for seq in range(first, min(lines, first + batch)):
        head = "%06d %.3f " % (seq, time.time() * 1000)
        out.write(head + "x" * (width - len(head) - 1) + "\\n")
    out.flush()
sys.exit(1)
"""

# The real build: the steps' lines are written into files first, silently and the same in every
# round; then, after a pause that leaves the bench time to open the log, each step prints its file
# at once (`cat`, as a build's tool that prints tens of thousands of lines does), every line "SEQ
# filler" of LINE_BYTES bytes with its line feed, and the last step fails, so that the run ends at
# the build as the stand-in's does. round.txt differs in every round.
DOCKERFILE_HEAD = """FROM {image}
RUN mkdir /log && awk 'BEGIN {{ for (i = 0; i < {lines}; i++) printf "%06d %s\\n", i, "{filler}" > ("/log/" int(i / {per_step})) }}'
COPY round.txt /
RUN sleep 2
"""
DOCKERFILE_STEP = "RUN cat /log/{step}\n"
DOCKERFILE_TAIL = "RUN exit 1\n"


def write_dockerfile(project):
    per_step = -(-LINES // STEPS)
    text = DOCKERFILE_HEAD.format(image=os.environ["KV_BASE_IMAGE"], lines=LINES, per_step=per_step,
                                  filler="x" * (LINE_BYTES - 8))
    for step in range(-(-LINES // per_step)):
        text += DOCKERFILE_STEP.format(step=step)
    with open(os.path.join(project, "Dockerfile"), "w") as f:
        f.write(text + DOCKERFILE_TAIL)


def next_round(sandbox, counter=[0]):
    counter[0] += 1
    with open(os.path.join(sandbox.root, "project", "round.txt"), "w") as f:
        f.write(f"{os.getpid()} {counter[0]}\n")


# Installed after the log box is open. Arrival: a listener of the page's own beside the run
# store's, which notes when each line reached the page (one more parse of each event). Shown: the
# log box draws in animation frames, and the mutation observer runs at the end of the frame's
# callbacks, before the paint, so its time is the frame that puts the line on screen. The newest
# line drawn is the last one of the last block that starts with a sequence number.
INSTRUMENT = """
const lines = arguments[0];
const sequence = new RegExp(arguments[1]);
const stamped = arguments[2];
const now = () => performance.timeOrigin + performance.now();
// The last run's listener goes, so that every run has one.
window.__bench?.unlisten?.();
const bench = (window.__bench = { batches: [], arrive: new Float64Array(lines), shown: new Float64Array(lines), written: new Float64Array(lines), seen: -1, drawn: -1 });
const box = document.querySelector('.log-box');
const number = (text, at) => {
  const found = sequence.exec(text.slice(at, at + 40));
  return found ? parseInt(found[1], 10) : NaN;
};
const newest = (data) => {
  for (let end = data.length; end > 0; ) {
    const start = data.lastIndexOf('\\n', end - 2) + 1;
    const seq = number(data, start);
    if (seq >= 0) return seq;
    if (start === 0 || start >= end) break;
    end = start;
  }
  return NaN;
};
// The page's frames while the lines stream.
bench.frames = [];
const frame = (at) => {
  if (bench.drawn >= lines - 1) return;
  bench.frames.push(at);
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
// The events of one batch are handled in one task: a microtask queued by its first event runs
// after its last.
bench.batches = [];
let batch = 0;
window.__kestravine.listen('deploy-log', (event) => {
  if (!batch++) {
    const start = now();
    queueMicrotask(() => { bench.batches.push([batch, start, now()]); batch = 0; });
  }
  const seq = newest(event.payload);
  if (stamped && seq >= 0 && seq < lines) bench.written[seq] = parseFloat(event.payload.slice(7, 21));
  if (!(seq > bench.seen)) return;
  const at = now();
  for (let s = bench.seen + 1; s <= seq; s++) bench.arrive[s] = at;
  bench.seen = seq;
}).then((unlisten) => {
  bench.unlisten = unlisten;
  done(true);
});
new MutationObserver(() => {
  const blocks = box.querySelectorAll('.log-block, :scope > div:not(.log-rows)');
  const text = (at) => blocks[blocks.length - at]?.firstChild?.data ?? '';
  const seq = Math.min(newest(text(1)) >= 0 ? newest(text(1)) : newest(text(2)), lines - 1);
  if (!(seq > bench.drawn)) return;
  const at = now();
  for (let s = bench.drawn + 1; s <= seq; s++) bench.shown[s] = at;
  bench.drawn = seq;
}).observe(box, { subtree: true, childList: true, characterData: true });
"""


def app_processes(sandbox, name):
    """The pids of the sandbox's processes whose command line holds the name."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if sandbox.root.encode() not in f.read():
                    continue
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if name.encode() in f.read().split(b"\0")[0]:
                    found.append(pid)
        except OSError:
            continue
    return found


# With KV_LOG_BENCH_PERF=PREFIX every bursty round is profiled (perf, processor clock samples with
# their call chains): the window's shell and web processes into PREFIX-window-N.data, the
# headless runner into PREFIX-headless-N.data; and the window's system calls that count its
# main loop's turns (poll) and its messages between the processes, per thread, into
# PREFIX-window-N.stat.
PERF = os.environ.get("KV_LOG_BENCH_PERF")
PERF_RECORD = ["perf", "record", "-q", "-e", "cpu-clock", "-F", "999", "-g"]
PERF_CALLS = ",".join(f"syscalls:sys_enter_{call}" for call in ("poll", "read", "write", "sendmsg", "recvmsg"))


def start_perf(sandbox, label):
    if not PERF:
        return []
    pids = ",".join(app_processes(sandbox, "kestravine") + app_processes(sandbox, "WebKitWebProcess"))
    perf = [subprocess.Popen(PERF_RECORD + ["-o", f"{PERF}-{label}.data", "-p", pids]),
            subprocess.Popen(["perf", "stat", "--per-thread", "-e", PERF_CALLS, "-o", f"{PERF}-{label}.stat", "-p", pids])]
    time.sleep(0.5)
    return perf


def stop_perf(perf):
    for process in perf:
        process.send_signal(2)
        process.wait()


def web_process_memory(sandbox):
    """VmRSS and VmHWM (peak) of the app's web process, in MB."""
    for pid in app_processes(sandbox, "WebKitWebProcess"):
        try:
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
    if BUILDKIT:
        write_dockerfile(project)
    server = d.invoke("server_save", {"server": {"id": "", "name": "nowhere", "sshConfig": {
        "host": "127.0.0.1", "username": "bench", "port": 9, "authMethod": "key"}}})["ok"]
    profile = d.invoke("compose_save", {"profile": {"id": "", "name": "bench",
                                                    "composePath": os.path.join(project, "docker-compose.yml")}})["ok"]
    deployment = {"id": "", "name": "log-bench", "composeProfileId": profile, "serverConfigId": server,
                  "remotePath": "/tmp/nowhere"}
    if BUILD_OPTIONS:
        deployment["buildOptions"] = BUILD_OPTIONS
    d.invoke("deployment_save", {"dep": deployment})
    d.script("location.reload()")
    time.sleep(1)
    button = wait_until(lambda: d.script(
        "return document.querySelector('.quick-card .btn')"), 30)
    check(button, "the dashboard offers the deployment")
    d.click(next(iter(button.values())))
    check(wait_until(lambda: d.script("return !!document.querySelector('.deploy-btn:not(:disabled)')"), 20),
          "the run screen is ready")


def write_fake_docker(sandbox, rate, bursts):
    bin_dir = os.path.join(sandbox.home, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    path = os.path.join(bin_dir, "docker")
    with open(path, "w") as f:
        f.write(FAKE_DOCKER.format(lines=LINES, rate=rate, width=LINE_BYTES, bursts=bursts, pause=BURST_PAUSE))
    os.chmod(path, 0o755)


def prepare_build(sandbox, rate, bursts):
    if BUILDKIT:
        next_round(sandbox)
    else:
        write_fake_docker(sandbox, rate, bursts)


def numbered(text):
    """The lines of the text that carry a sequence number."""
    pattern = re.compile(SEQUENCE)
    return sum(1 for line in text.split("\n") if pattern.match(line))


# What a copy of the whole log box gives, as a user who selects it all and copies would get.
COPY = """
const box = document.querySelector('.log-box');
getSelection().selectAllChildren(box);
const data = new DataTransfer();
box.dispatchEvent(new ClipboardEvent('copy', { clipboardData: data, bubbles: true, cancelable: true }));
getSelection().removeAllRanges();
// A box that holds the whole text and leaves the copy to the web view (before the row window).
return data.getData('text/plain') || box.textContent;
"""


def performance_origin_ms(d, cached={}):
    if "origin" not in cached:
        cached["origin"] = d.script("return performance.timeOrigin")
    return cached["origin"]


def window_run(d, sandbox, rate, bursts, label=None):
    """One deploy from the run screen with the log open."""
    prepare_build(sandbox, rate, bursts)
    before = web_process_memory(sandbox)
    perf = start_perf(sandbox, f"window-{label}") if label is not None else []
    pressed = time.time()
    d.click(d.find(".deploy-btn"))
    check(wait_until(lambda: d.script("return document.querySelector('.cancel-btn') !== null"), 10), "the run started")
    d.click(d.find(".log-toggle"))
    d.find(".log-box")
    # In sight, as for a user who follows the log: a box below the fold is not painted.
    if IN_SIGHT:
        d.script("document.querySelector('.log-box').scrollIntoView({ block: 'end' })")
    check(d.run_async(INSTRUMENT, LINES, SEQUENCE, not BUILDKIT), "the bench listens")
    round_trips = []
    ended = None
    while True:
        sent = time.time()
        state = d.script("return [document.querySelector('.cancel-btn') === null, window.__bench.seen, window.__bench.drawn]")
        took = (time.time() - sent) * 1000
        if 0 <= state[1] < LINES - 1:
            round_trips.append(took)
        if state[0] and state[2] >= LINES - 1:
            break
        ended = ended or (time.time() if state[0] else None)
        if ended and time.time() - ended > 20:
            tail = d.script("return document.querySelector('.log-box').textContent.slice(-2000)")
            check(BUILDKIT, f"the run ended with line {state[2]} drawn last; the log ends:\n{tail}")
            stop_perf(perf)
            return lost_by_buildkit("window", state[2] + 1, tail)
        check(time.time() - pressed < 900, "the run ended and every line was drawn")
        time.sleep(0.05)
    stop_perf(perf)
    time.sleep(0.5)
    data = d.script("""
        const b = window.__bench;
        return { arrive: Array.from(b.arrive), shown: Array.from(b.shown), written: Array.from(b.written), batches: b.batches, frames: b.frames };
    """)
    copied = d.script(COPY)
    arrive, shown, written = data["arrive"], data["shown"], data["written"]
    check(all(arrive) and all(shown) and (BUILDKIT or all(written)), "every line arrived and was drawn")
    check(numbered(copied) == LINES, "a copy of the log holds every line")
    page_latency = [s - a for s, a in zip(shown, arrive)]
    total_latency = None if BUILDKIT else summary([s - w for s, w in zip(shown, written)])
    tenth = LINES // 10
    # Per batch: the log events the bench's own listener got, when the first came, when the last
    # was done.
    batches = [count for count, _, _ in data["batches"]]
    handled = [end - start for _, start, end in data["batches"]]
    gaps = [after[1] - before[2] for before, after in zip(data["batches"], data["batches"][1:])]
    # Frames from the first line's arrival to the last's drawing.
    frames = [at for at in data["frames"] if performance_origin_ms(d) + at >= arrive[0]]
    frame_gaps = [after - before for before, after in zip(frames, frames[1:])]
    return {
        "lines_per_second_written": ("BuildKit, %s" % TOOL) if BUILDKIT else rate or ("%d bursts" % bursts if bursts else "unpaced"),
        "log_bytes": len(copied),
        "press_to_last_shown_s": shown[-1] / 1000 - pressed,
        "press_to_first_in_page_s": arrive[0] / 1000 - pressed,
        "press_to_last_in_page_s": arrive[-1] / 1000 - pressed,
        "first_to_last_shown_s": (shown[-1] - shown[0]) / 1000,
        "first_to_last_written_s": None if BUILDKIT else (written[-1] - written[0]) / 1000,
        "in_box_to_drawn_ms": summary(page_latency),
        "written_to_drawn_ms": total_latency,
        "last_line_arrived_to_drawn_ms": shown[-1] - arrive[-1],
        "round_trip_ms": summary(round_trips) if round_trips else None,
        "batches": len(batches),
        "log_events_per_batch": {"median": statistics.median(batches), "max": max(batches)},
        "batch_handled_ms": summary(handled),
        "between_batches_ms": summary(gaps) if gaps else None,
        "frame_interval_ms": summary(frame_gaps) if frame_gaps else None,
        "first_tenth_in_box_s": (arrive[tenth - 1] - arrive[0]) / 1000,
        "last_tenth_in_box_s": (arrive[-1] - arrive[-tenth]) / 1000,
        "web_process_mb_before": before,
        "web_process_mb_after": web_process_memory(sandbox),
    }


def lost_by_buildkit(run, lines, tail):
    """A run whose log BuildKit cut short: buildx, when its output is drained slowly (a loaded
    machine), ends without printing the last lines it holds. The round is run again."""
    print(f"{run}: BuildKit printed {lines} of {LINES} lines; the log ends:\n{tail[-300:]}", file=sys.stderr)
    return None


def headless_run(d, sandbox, bursts, label):
    """The same deploy through kestravine-invoke: from its start until it has ended, and when its
    first and its last numbered line were printed (seconds from its start)."""
    prepare_build(sandbox, 0, bursts)
    info = d.invoke("load_compose_by_path", {"path": os.path.join(sandbox.root, "project", "docker-compose.yml")})["ok"]
    deployment = d.invoke("deployments_list")["ok"][0]
    config = {"deploymentId": deployment["id"], "composePath": info["path"], "envFilePath": None,
              "selectedImages": info["images"], "remotePath": "/tmp/nowhere", "buildOptions": BUILD_OPTIONS,
              "compress": True, "sshConfig": {"host": "127.0.0.1", "username": "bench", "port": 9,
                                              "privateKeyPath": None, "password": None, "authMethod": "key"}}
    started = time.time()
    perf = PERF_RECORD + ["-o", f"{PERF}-headless-{label}.data", "--"] if PERF else []
    runner = subprocess.Popen(perf + [INVOKE, "deploy", json.dumps({"config": config})], env=sandbox.env(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # Only stamped while the run goes, read after: a slow reader would hold the runner up.
    printed = [(time.time(), line) for line in runner.stderr]
    runner.wait()
    took = time.time() - started
    pattern = re.compile(SEQUENCE)
    chunks, first, last = [], None, None
    for at, line in printed:
        if line.startswith(b'{"event":"deploy-log"'):
            chunk = json.loads(line)["payload"]
            chunks.append(chunk)
            if pattern.match(chunk):
                last = at - started
                first = first or last
    logged = "".join(chunks)
    lines = numbered(logged)
    if BUILDKIT and "[output clipped" in logged:
        check(False, "the local engine clips the steps' logs: start it with BUILDKIT_STEP_LOG_MAX_SIZE and "
                     "BUILDKIT_STEP_LOG_MAX_SPEED raised (bench/README.md)")
    if BUILDKIT and lines < LINES:
        return lost_by_buildkit("headless", lines, logged[-2000:])
    check(lines == LINES, f"the headless run printed every line: {lines}")
    return took, first, last


def main():
    os.makedirs(OUT, exist_ok=True)
    if BUILDKIT:
        sandbox = Sandbox("log-bench", DOCKER_HOST=os.environ["KV_LOCAL_DOCKER_HOST"])
        search_path = os.environ["KV_DOCKER_BIN"]
    else:
        sandbox = Sandbox("log-bench")
        search_path = f"{sandbox.home}/bin"
    with open(os.path.join(sandbox.home, ".bash_profile"), "w") as f:
        f.write(f"export PATH='{search_path}':$PATH\n")
    d = None
    try:
        d = Driver(sandbox, "log-bench")
        setup(d, sandbox)
        report = {"lines": LINES, "build": f"BuildKit, {TOOL}" if BUILDKIT else "stand-in",
                  "load_average_at_start": os.getloadavg(), "web_process_mb_at_start": web_process_memory(sandbox),
                  "runs": []}
        for rate in () if BUILDKIT else (RATE, 0):
            report["runs"].append(window_run(d, sandbox, rate, 0))
            time.sleep(3)
        bursty = []
        lost = 0
        for round in range(ROUNDS):
            while True:
                check(lost < 2 * ROUNDS, "BuildKit printed every line in most runs")
                measured = headless_run(d, sandbox, BURSTS, round)
                run = measured and window_run(d, sandbox, 0, BURSTS, round)
                if run:
                    break
                lost += 1
                time.sleep(3)
            headless, first, last = measured
            run["headless_s"] = headless
            run["headless_first_line_s"], run["headless_last_line_s"] = first, last
            run["window_to_headless"] = run["press_to_last_shown_s"] / headless
            bursty.append(run)
            time.sleep(3)
        report["bursty"] = bursty
        report["runs_cut_short_by_buildkit"] = lost
        report["load_average_at_end"] = os.getloadavg()
        d.script("document.querySelector('.workspace').scrollTo(0, 1e6)")
        time.sleep(0.5)
        report["screenshot"] = screenshot("log_box_buildkit.png" if BUILDKIT else "log_box_bursty.png")
        median = lambda key: statistics.median(run[key] for run in bursty)  # noqa: E731
        report["bursty_medians"] = {
            "window_s": median("press_to_last_shown_s"),
            "headless_s": median("headless_s"),
            "window_to_headless": median("window_to_headless"),
            "last_line_arrived_to_drawn_ms": median("last_line_arrived_to_drawn_ms"),
            "worst_round_trip_ms": statistics.median(run["round_trip_ms"]["max"] for run in bursty),
            "median_round_trip_ms": statistics.median(run["round_trip_ms"]["median"] for run in bursty),
            "web_process_growth_mb": statistics.median(
                run["web_process_mb_after"]["VmRSS"] - report["web_process_mb_at_start"]["VmRSS"] for run in bursty),
        }
        text = json.dumps(report, indent=2)
        print(text)
        with open(os.path.join(OUT, "log_box_buildkit.json" if BUILDKIT else "log_box_bench.json"), "w") as f:
            f.write(text + "\n")
        return 0
    finally:
        if d:
            d.close()
        sandbox.remove()


if __name__ == "__main__":
    sys.exit(main())
