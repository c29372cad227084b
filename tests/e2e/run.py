"""The run screen in the real window, on the test bed's real engines: deploys with a key server and
with a password server, a cancel during the build, a rollback from the history card, and the
failures of a compose file gone missing and of a wrong password. The records are saved through
the bridge; everything a run does goes window -> bridge -> engine -> SSH -> server engine."""

import os
import random
import shutil
import subprocess
import sys
import time

from window import Driver, Sandbox, Suite, check, eq, screenshot, wait_until

BED = {name: os.environ[name] for name in (
    "KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_PASSWORD", "KV_SSH_KEY",
    "KV_LOCAL_DOCKER_HOST", "KV_SERVER_DOCKER_HOST", "KV_DOCKER_BIN", "KV_BASE_IMAGE")}
SUFFIX = f"{random.randrange(10**6):06d}"
RUN_TIMEOUT = 240
CANCELLED = "배포가 취소되었습니다."
STEPS = ["start", "build", "transfer-images", "transfer-config", "run-compose", "health", "done"]
IDLE = "trap 'exit 0' TERM; while true; do sleep 1; done"


def docker(side, *args):
    host = BED["KV_LOCAL_DOCKER_HOST" if side == "local" else "KV_SERVER_DOCKER_HOST"]
    return subprocess.run(["/usr/bin/docker", *args], env=dict(os.environ, DOCKER_HOST=host),
                          capture_output=True, text=True)


def running_images(project):
    """The images of the server engine's running containers of a compose project."""
    listed = docker("server", "ps", "--filter", f"label=com.docker.compose.project={project}",
                    "--format", "{{.Label \"com.docker.compose.service\"}}={{.Image}}")
    return dict(line.split("=", 1) for line in listed.stdout.split())


class Project:
    """A compose project on this machine: a web service built from a Dockerfile whose slow step
    lasts as long as the build argument SLOW says, and an image-only cache service. The slow
    step's shell, whose command line holds the marker, lives as long as the step."""

    def __init__(self, root, letter):
        self.dir = os.path.join(root, f"kvrun{letter}{SUFFIX}")
        self.name = f"kvrun{letter}{SUFFIX}"  # the compose project name: the directory's, lower-cased
        self.image = f"kvrun{SUFFIX}/{letter}:1"
        self.compose = os.path.join(self.dir, "docker-compose.yml")
        self.marker = f"slow-{letter}{SUFFIX}"
        os.makedirs(self.dir)
        with open(os.path.join(self.dir, "Dockerfile"), "w") as f:
            f.write(f"FROM {BED['KV_BASE_IMAGE']}\nARG SLOW=0\n"
                    f"RUN echo {self.marker}-$SLOW && for i in $(seq $SLOW); do sleep 1; done\n"
                    f"CMD [\"sh\", \"-c\", \"{IDLE}\"]\n")
        with open(self.compose, "w") as f:
            f.write(f"services:\n  web:\n    build: .\n    image: {self.image}\n"
                    f"  cache:\n    image: {BED['KV_BASE_IMAGE']}\n"
                    f"    command: [\"sh\", \"-c\", \"{IDLE}\"]\n")


class Bed:
    """The records and projects of one sandbox, and what they leave on the engines."""

    def __init__(self, sandbox):
        self.sandbox = sandbox
        with open(os.path.join(sandbox.home, ".bash_profile"), "w") as f:
            f.write(f"export PATH='{BED['KV_DOCKER_BIN']}':$PATH\n")
        self.remote_home = subprocess.run(["getent", "passwd", BED["KV_SSH_USER"]], capture_output=True,
                                          text=True).stdout.split(":")[5]
        self.projects = []
        self.remote_dirs = []

    def project(self, letter):
        project = Project(self.sandbox.root, letter)
        self.projects.append(project)
        return project

    def remote_dir(self, name):
        path = f"{self.remote_home}/kvrun-{name}-{SUFFIX}"
        self.remote_dirs.append(path)
        return path

    def clean(self):
        for project in self.projects:
            ids = docker("server", "ps", "-aq", "--filter", f"label=com.docker.compose.project={project.name}").stdout.split()
            if ids:
                docker("server", "rm", "-f", *ids)
            repository = project.image.split(":")[0]
            for side in ("server", "local"):
                tags = docker(side, "images", "--format", "{{.Repository}}:{{.Tag}}", repository).stdout.split()
                if tags:
                    docker(side, "rmi", "-f", *tags)
        for path in self.remote_dirs:
            shutil.rmtree(path, ignore_errors=True)


def saved(d, command, key, record):
    answer = d.invoke(command, {key: record})
    check("ok" in answer and answer["ok"], f"{command}: {answer}")
    return answer["ok"]


def ssh_config(method):
    config = {"host": BED["KV_SSH_HOST"], "username": BED["KV_SSH_USER"], "port": int(BED["KV_SSH_PORT"]),
              "authMethod": method}
    if method == "key":
        config["privateKeyPath"] = BED["KV_SSH_KEY"]
    return config


class Screen:
    """The run screen as the user sees it, and what the page received."""

    def __init__(self, d):
        self.d = d
        # Every "deploy-log" chunk the page receives, beside the run store's own listener; and
        # every label the Deploy button shows, which the status timer clears after 2.2 s.
        d.run_async("""
            window.__chunks = [];
            window.__kestravine.listen('deploy-log', (e) => window.__chunks.push(e.payload)).then(() => done(true));
        """)

    def reload(self):
        """A fresh page, whose dashboard lists the records saved through the bridge."""
        self.d.script("location.reload()")
        time.sleep(1)
        check(wait_until(lambda: self.d.script("return document.readyState === 'complete' && "
                                                "!!document.querySelector('.sidebar')"), 30), "the page reloaded")
        self.__init__(self.d)

    def open_from_dashboard(self, name):
        def button():
            return self.d.script("""
                const card = [...document.querySelectorAll('.quick-card')]
                  .find((c) => c.querySelector('.quick-name').textContent === arguments[0]);
                return card ? card.querySelector('.btn') : null;
            """, name)
        found = wait_until(button, 20)
        check(found, f"a quick card for {name}")
        self.d.click(next(iter(found.values())))
        self.wait_loaded(name)

    def choose(self, name):
        """Another deployment from the head's selector, as choosing it with the keyboard does."""
        chosen = self.d.script("""
            const select = document.querySelector('.deployment-select');
            const option = [...select.options].find((o) => o.textContent === arguments[0]);
            if (!option || select.disabled) return false;
            select.value = option.value;
            select.dispatchEvent(new Event('change', { bubbles: true }));
            return true;
        """, name)
        check(chosen, f"{name!r} can be chosen in the selector")
        self.wait_loaded(name)

    def wait_loaded(self, name):
        loaded = wait_until(lambda: self.d.script(
            "return document.querySelector('.page-title')?.textContent === arguments[0] && "
            "!!document.querySelector('.summary')", name), 20)
        if not loaded:
            screenshot(f"not-loaded-{name}.png")
            shows = self.d.script("return document.querySelector('.workspace').innerText.slice(0, 400)")
            raise AssertionError(f"the run screen of {name} is loaded; it shows {shows!r}")
        time.sleep(0.5)

    def start(self, button=None):
        """Presses Deploy, or the given button, watching the labels the Deploy button shows."""
        self.d.script("""
            window.__chunks.length = 0;
            const deploy = document.querySelector('.deploy-btn');
            window.__labels = [deploy.textContent.trim()];
            new MutationObserver(() => {
              const label = deploy.textContent.trim();
              if (label !== window.__labels.at(-1)) window.__labels.push(label);
            }).observe(deploy, { subtree: true, childList: true, characterData: true });
        """)
        self.d.click(button or self.d.find(".deploy-btn"))

    def labels(self):
        return self.d.script("return window.__labels")

    def wait_label(self, label, timeout=RUN_TIMEOUT):
        """Waits for the status a run ends with: the label after the one of the run in progress
        (the button may still show the last run's status when a run starts)."""
        def shown():
            labels = self.labels()
            running = [i for i, text in enumerate(labels) if text in ("Deploying…", "Rolling back…")]
            return running and label in labels[running[0] + 1:]
        check(wait_until(shown, timeout, 0.5),
              f"the Deploy button reads {label!r}; it read {self.labels()}\nlog:\n{self.chunks_text()[-3000:]}")

    def chunks_text(self):
        return "".join(self.d.script("return window.__chunks"))

    def pills(self):
        return self.d.script("""
            return [...document.querySelectorAll('.step-pill')].map((pill) =>
              [pill.dataset.step, ['pending', 'active', 'done', 'error'].find((s) => pill.classList.contains(s))]);
        """)

    def statuses(self):
        return [status for _, status in self.pills()]

    def open_log(self):
        toggle = self.d.find(".log-toggle")
        if self.d.script("return document.querySelector('.log-toggle').getAttribute('aria-expanded')") != "true":
            self.d.click(toggle)
        self.d.find(".log-box")

    def log_text(self):
        """What a user who selects the whole log box and copies it gets: the box draws only the
        lines in view, in its next frame."""
        self.open_log()
        self.d.run_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
        return self.d.script(
            "const box = document.querySelector('.log-box');"
            "getSelection().selectAllChildren(box);"
            "const data = new DataTransfer();"
            "box.dispatchEvent(new ClipboardEvent('copy', {clipboardData: data, bubbles: true, cancelable: true}));"
            "getSelection().removeAllRanges();"
            "return data.getData('text/plain')")

    def log_at_bottom(self):
        return self.d.script("const b = document.querySelector('.log-box');"
                             "return b.scrollHeight - b.clientHeight - b.scrollTop <= 1")

    def failure(self):
        """The failed step's message as the progress card shows it under the pills, or None."""
        return self.d.script("""
            const failure = document.querySelector('.run-progress .run-failure');
            if (!failure) return null;
            const box = failure.getBoundingClientRect();
            const pill = document.querySelector('.step-pill.error');
            return {
              text: failure.querySelector('.run-failure-text').textContent,
              underPills: failure.previousElementSibling.classList.contains('step-pills'),
              shown: box.height > 0 && box.width > 0 && getComputedStyle(failure).visibility === 'visible',
              failureLook: !!pill && getComputedStyle(failure).color === getComputedStyle(pill).color,
              logOpen: !!document.querySelector('.log-box'),
            };
        """)

    def top_failure(self):
        """The failure line at the top of the screen, with the workspace scrolled to its top:
        its texts and how far below the workspace's top it sits; None while there is none."""
        self.d.script("document.querySelector('.workspace').scrollTo(0, 0)")
        time.sleep(0.3)
        return self.d.script("""
            const line = document.querySelector('.run-failed-line');
            if (!line) return null;
            const top = line.getBoundingClientRect().top - document.querySelector('.workspace').getBoundingClientRect().top;
            return { key: line.querySelector('.run-failed-key').textContent,
                     text: line.querySelector('.run-failed-text').textContent, top };
        """)

    def progress_focused_in_view(self):
        """Whether the progress card has the keyboard's focus and its top is in view."""
        return self.d.script("""
            const card = document.querySelector('.run-progress');
            if (!card || document.activeElement !== card) return false;
            const box = card.getBoundingClientRect();
            const area = document.querySelector('.workspace').getBoundingClientRect();
            return box.top >= area.top - 1 && box.top < area.bottom - 40;
        """)

    def history_rows(self):
        return self.d.script("return document.querySelectorAll('.history-row').length")

    def scroll_to_end(self):
        self.d.script("document.querySelector('.workspace').scrollTo(0, 1e6)")
        time.sleep(0.4)


def check_log(screen, ends_with):
    """The log box shows exactly the chunks the page received, scrolled to its end."""
    chunks = screen.chunks_text()
    eq(screen.log_text(), chunks, "the log box holds exactly the chunks received")
    check(chunks.endswith(ends_with), f"the log ends with {ends_with!r}: {chunks[-400:]!r}")
    check(screen.log_at_bottom(), "the log box is scrolled to its end")
    return chunks


def in_order(text, *parts):
    at = 0
    for part in parts:
        found = text.find(part, at)
        check(found >= 0, f"{part!r} follows in the log:\n{text[-2000:]}")
        at = found + len(part)


def build_processes(*needles):
    """Processes on this machine whose command line holds one of the needles."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                line = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if any(needle in line for needle in needles):
            found.append(f"{pid}: {line}")
    return found


def deploy_succeeds(screen, d, deployment, project, remote_dir, version_count):
    rows = version_count - 1
    check(wait_until(lambda: screen.history_rows() == rows, 10), f"the history card shows {rows} versions")
    screen.start()
    screen.wait_label("✅ Deployment complete")
    eq(screen.statuses(), ["done"] * 7, "every step done")
    log = check_log(screen, "\n✅ Deployment completed successfully!\n")
    in_order(log, "🚀 Starting deployment...\n",
             f"Target: {BED['KV_SSH_USER']}@{BED['KV_SSH_HOST']}:{BED['KV_SSH_PORT']} → {remote_dir}\n",
             project.marker, "✓ Build completed: web\n", "📦 Transferring images", "✓ SSH connected\n",
             "✓ docker-compose.yml transferred\n", "🩺 Health check...\n", "✅ Deployment completed successfully!")
    history = d.invoke("history_list", {"deploymentId": deployment})["ok"]
    eq(len(history), version_count, "history entries")
    tag = f"{project.image.split(':')[0]}:kestravine-{history[0]['version']}"
    eq(running_images(project.name), {"web": tag, "cache": BED["KV_BASE_IMAGE"]},
       "the server engine runs the versioned tag")
    check(wait_until(lambda: screen.history_rows() == rows + 1, 5), "the history card gains the entry")
    return history


def test_key_deploy(d, screen, records):
    screen.open_from_dashboard("shop-key")
    summary = [f"stack-a (docker-compose.yml)", "Default .env", f"{BED['KV_SSH_USER']}@{BED['KV_SSH_HOST']}",
               f"SSH key ({os.path.basename(BED['KV_SSH_KEY'])})"]
    shown = lambda: d.script("return [...document.querySelectorAll('.summary-item dd')].map((e) => e.textContent)")
    wait_until(lambda: shown() == summary, 10)
    eq(shown(), summary, "the summary")
    rows = d.find_all(".image-row")
    eq(d.script("return [...document.querySelectorAll('.image-ref')].map((e) => e.textContent)"),
       [records["a"].image, BED["KV_BASE_IMAGE"]], "the images")
    d.click(d.find("input", inside=rows[1]))
    eq(d.script("return [...document.querySelectorAll('.image-row')].map((r) => r.classList.contains('selected'))"),
       [True, False], "the image-only service unticked")
    screenshot("run-before-light.png")
    records["key_history"] = deploy_succeeds(screen, d, records["key"], records["a"], records["remote_a"], 1)
    screen.scroll_to_end()
    screenshot("run-after-light.png")


def test_password_deploy(d, screen, records):
    screen.open_from_dashboard("shop-password")
    button = d.find(".deploy-btn")
    eq(d.prop(button, "disabled"), True, "Deploy waits for the password")
    d.type(d.find("#deploy-password"), BED["KV_SSH_PASSWORD"])
    eq(d.prop(button, "disabled"), False, "Deploy with a password typed")
    deploy_succeeds(screen, d, records["password"], records["b"], records["remote_b"], 1)


def test_second_key_deploy(d, screen, records):
    screen.open_from_dashboard("shop-key")
    records["key_history"] = deploy_succeeds(screen, d, records["key"], records["a"], records["remote_a"], 2)
    eq(screen.history_rows(), 2, "two versions on the history card")


def test_cancel_during_build(d, screen, records):
    screen.open_from_dashboard("shop-slow")
    project = records["a"]
    screen.start()
    check(wait_until(lambda: f"{project.marker}-30" in screen.chunks_text(), 120, 0.3),
          f"the slow build step runs:\n{screen.chunks_text()[-2000:]}")
    time.sleep(1)
    eq(screen.statuses()[:3], ["done", "active", "pending"], "the build is the active step")
    screen.open_log()
    screen.scroll_to_end()
    screenshot("run-during-light.png")
    cancelled_at = time.time()
    d.click(d.find(".cancel-btn"))
    screen.wait_label("❌ Deployment failed", 60)
    check(time.time() - cancelled_at < 20, "the run ends soon after the cancel, not when the build would")
    eq(screen.statuses(), ["done", "error", "pending", "pending", "pending", "pending", "error"],
       "the pills after a cancel")
    check_log(screen, f"\n❌ Error: {CANCELLED}\n")
    needles = (f"{project.marker}-", f" {project.image} ")
    check(wait_until(lambda: not build_processes(*needles), 15), f"no build process is left: {build_processes(*needles)}")
    eq(d.find_all(".cancel-btn"), [], "no Cancel button once the run ended")


def test_rollback(d, screen, records):
    screen.open_from_dashboard("shop-key")
    history = records["key_history"]
    older = history[1]
    rows = d.find_all(".history-row")
    eq(len(rows), 2, "history rows")
    details = d.script("return [...document.querySelectorAll('.history-details')].map((e) => e.textContent.trim())")
    eq(details[1], f"#{older['version'][-6:]} · 1 image", "the second row is the earlier version")
    screen.start(d.find(".rollback-btn", inside=rows[1]))
    screen.wait_label("✅ Rollback complete")
    eq(screen.statuses(), ["done"] * 7, "every step done after a rollback")
    log = check_log(screen, "\n✅ Rollback completed!\n")
    in_order(log, "↩️  Starting rollback...\n", f"Rolling back to version {older['version']} (1 images)\n",
             "docker-compose.yml restored")
    tag = f"{records['a'].image.split(':')[0]}:kestravine-{older['version']}"
    eq(running_images(records["a"].name), {"web": tag, "cache": BED["KV_BASE_IMAGE"]},
       "the containers run the earlier tag")
    eq(len(d.invoke("history_list", {"deploymentId": records["key"]})["ok"]), 2, "a rollback adds no entry")


def failure_stays(screen, shot, step):
    """5 s after a failed run, the card still shows the message of the failure line, while the
    Deploy button is back to its own label and the log stays collapsed; the top of the screen
    tells the failed step and the message."""
    time.sleep(5)
    chunks = screen.chunks_text()
    message = chunks[chunks.rfind("\n❌ Error: ") + len("\n❌ Error: "):].rstrip("\n")
    eq(screen.failure(), {"text": message, "underPills": True, "shown": True, "failureLook": True,
                          "logOpen": False}, "the failed step's message on screen 5 s after the run")
    eq(screen.d.text(screen.d.find(".deploy-btn")).strip(), "Start deployment", "the status text has gone")
    screen.scroll_to_end()
    screenshot(shot)
    top = screen.top_failure()
    check(top and top["top"] < 200, f"the failure line at the top: {top}")
    eq((top["key"], top["text"]), ("❌ Deployment failed", f"Stopped at {step}: {message}"),
       "the failure line at the top")
    screenshot(shot.replace(".png", "-top.png"))
    return message


def test_wrong_password(d, screen, records):
    screen.open_from_dashboard("shop-password")
    d.type(d.find("#deploy-password"), "not-the-password")
    screen.start()
    screen.wait_label("❌ Deployment failed")
    eq(screen.statuses(), ["done", "done", "error", "pending", "pending", "pending", "error"],
       "the pills after a refused password")
    message = failure_stays(screen, "run-failed-password-light.png", "Transfer images")
    check(message.startswith("비밀번호 인증 실패: "), f"the message shown: {message!r}")
    log = check_log(screen, "\n")
    tail = log[log.rfind("\n❌ Error: "):]
    check(tail.startswith("\n❌ Error: 비밀번호 인증 실패: "), f"the failure line: {tail!r}")
    eq(log.count("❌ Error: "), 1, "one failure line")


def test_failing_build(d, screen, records):
    screen.open_from_dashboard("shop-broken")
    screen.start()
    check(wait_until(screen.progress_focused_in_view, 5), "the progress card comes into view with the focus")
    screen.wait_label("❌ Deployment failed")
    eq(screen.statuses(), ["done", "error", "pending", "pending", "pending", "pending", "error"],
       "the pills after a failing build")
    message = failure_stays(screen, "run-failed-build-light.png", "Build images")
    check(message.startswith("빌드 실패 (code "), f"the message shown: {message!r}")
    check(records["f"].marker in check_log(screen, f"\n❌ Error: {message}\n"), "the build ran")
    # The next run starts without the last one's message.
    screen.start()
    check(wait_until(lambda: screen.failure() is None, 5), "a new run clears the message")
    eq(screen.top_failure(), None, "a new run clears the failure line at the top")
    screen.wait_label("❌ Deployment failed")


def workspace_top(d):
    return d.script("return document.querySelector('.workspace').scrollTop")


def test_scroll_resets(d, screen, records):
    """A run screen scrolled down, then another screen from the sidebar: it opens at its top."""
    d.set_size(560, 640)
    try:
        for route, shows in [("guide", ".page.guide"), ("deployments", ".page.deployments"),
                             ("dashboard", ".quick-grid")]:
            d.click(d.find('.nav-item[data-route="dashboard"]'))
            d.find(".quick-grid")
            time.sleep(0.5)
            screen.open_from_dashboard("shop-key")
            eq(workspace_top(d), 0, "the run screen opens at its top")
            screen.scroll_to_end()
            check(workspace_top(d) > 100, f"the run screen is scrolled down: {workspace_top(d)}")
            d.click(d.find(f'.nav-item[data-route="{route}"]'))
            d.find(shows)
            time.sleep(0.3)
            eq(workspace_top(d), 0, f"{route} opens at its top")
    finally:
        d.set_size(920, 840)


def test_missing_compose_file(d, screen, records):
    screen.open_from_dashboard("shop-gone")
    project = records["d"]
    d.find(".image-row")
    os.rename(project.compose, project.compose + ".moved")
    screen.start()
    screen.wait_label("❌ Deployment failed", 60)
    eq(screen.statuses(), ["error", "pending", "pending", "pending", "pending", "pending", "error"],
       "the pills after a missing compose file")
    log = check_log(screen, "\n")
    tail = log[log.rfind("\n❌ Error: "):]
    check(tail.startswith("\n❌ Error: compose 파일 로드 실패: "), f"the failure line: {tail!r}")
    # Opened again, the screen says why it offers no images, keeps Deploy off and still loads the
    # rest; so it does for a file that is there but no YAML.
    for broken, starts, shot in [(False, "compose 파일 읽기 실패: ", "run-compose-unreadable.png"),
                                 (True, "compose 파싱 실패: ", "run-compose-unparsable.png")]:
        if broken:
            with open(project.compose, "w") as f:
                f.write("services:\n  web:\n    image: [unclosed\n")
        screen.choose("shop-key")
        screen.choose("shop-gone")
        shown = d.find(".images.compose-failed .compose-error-text")
        check(d.text(shown).startswith(starts), f"the analysis message: {d.text(shown)!r}")
        eq(d.find_all(".image-row"), [], "no images without an analysis")
        eq(d.prop(d.find(".deploy-btn"), "disabled"), True, "Deploy stays off")
        eq(d.script("return document.querySelectorAll('.summary-item dd')[2].textContent"),
           f"{BED['KV_SSH_USER']}@{BED['KV_SSH_HOST']}", "the server still loads")
        screenshot(shot)
    # The way back leads to the profile's editor.
    d.click(d.find(".compose-failed .to-compose"))
    name = d.find(".page.record-list .editor-card [name='name']")
    check(wait_until(lambda: d.prop(name, "value") == "stack-d", 10), f"the profile's editor: {d.prop(name, 'value')!r}")
    os.remove(project.compose)
    os.rename(project.compose + ".moved", project.compose)


LONG_NAME = "webshop-storefront-production-eu-west-blue-green"

# Faults of a narrow layout, row by row: parts of a row that overlap, a text that is cut (by its
# own box or by a clipping box around it), a row wider than its place.
LAYOUT_FAULTS = """
  const [rows, parts, whole] = arguments;
  const faults = [];
  const area = (a, b) => Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left)) *
                         Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));
  const inside = (a, b) => a.left >= b.left - 1 && a.right <= b.right + 1;
  document.querySelectorAll(rows).forEach((row, index) => {
    const found = parts.map((css) => [css, row.querySelector(css)]).filter(([, e]) => e);
    for (let i = 0; i < found.length; i++)
      for (let j = i + 1; j < found.length; j++)
        if (area(found[i][1].getBoundingClientRect(), found[j][1].getBoundingClientRect()) > 1)
          faults.push(`row ${index}: ${found[i][0]} overlaps ${found[j][0]}`);
    for (const css of whole) {
      const e = row.querySelector(css);
      if (!e) { faults.push(`row ${index}: no ${css}`); continue; }
      const box = e.getBoundingClientRect();
      if (box.width < 1) faults.push(`row ${index}: ${css} is not shown`);
      if (e.clientWidth > 0 && e.scrollWidth > e.clientWidth + 1) faults.push(`row ${index}: ${css} is cut`);
      for (let up = e.parentElement; up && up !== row.parentElement; up = up.parentElement)
        if (getComputedStyle(up).overflowX !== 'visible' && !inside(box, up.getBoundingClientRect()))
          faults.push(`row ${index}: ${css} is cut by its ${up.className}`);
    }
    if (row.scrollWidth > row.clientWidth + 1) faults.push(`row ${index}: wider than its place`);
  });
  const workspace = document.querySelector('.workspace');
  if (workspace.scrollWidth > workspace.clientWidth + 1) {
    const edge = workspace.getBoundingClientRect().right + 1;
    const wide = [...workspace.querySelectorAll('*')].filter((e) => e.getBoundingClientRect().right > edge);
    faults.push(`the workspace scrolls sideways: ${wide.slice(0, 4).map((e) => `${e.tagName}.${e.className}`).join(', ')}`);
  }
  return faults;
"""


def layout_faults(d, rows, parts, whole):
    check(wait_until(lambda: d.find_all(rows), 20), f"rows {rows!r} appear")
    time.sleep(0.5)
    return d.script(LAYOUT_FAULTS, rows, parts, whole)


def test_narrow_names(d, screen, records):
    deployment = d.invoke("deployment_load", {"id": records["key"]})["ok"]
    saved(d, "deployment_save", "dep", {**deployment, "name": LONG_NAME})
    screen.reload()
    d.set_size(560, 640)
    try:
        d.find(".recent-row")
        eq(layout_faults(d, ".recent-row", [".pill", ".recent-name", ".recent-version", ".recent-time"],
                         [".recent-name", ".recent-version"]), [], "the dashboard's recent activity")
        check(LONG_NAME in d.script("return document.querySelector('.recent-list').innerText"),
              "the long name is on the dashboard")
        d.script("document.querySelector('.recent-list').scrollIntoView()")
        screenshot("run-narrow-dashboard.png")

        d.click(d.find('.nav-item[data-route="history"]'))
        eq(layout_faults(d, ".list-row", [".list-row-icon", ".list-row-body", ".list-row-time",
                                          ":scope > .icon:last-child"],
                         [".list-row-name", ".list-row-version", ".list-row-time"]), [], "the history page")
        screenshot("run-narrow-history.png")

        d.click(d.find_all(".list-row")[0])
        screen.wait_loaded(LONG_NAME)
        eq(layout_faults(d, ".history-row", [".history-time", ".history-details", ".rollback-btn"],
                         [".history-time", ".history-details"]), [], "the run screen's history card")
        d.script("document.querySelector('.card.history').scrollIntoView()")
        screenshot("run-narrow-run-screen.png")
    finally:
        d.set_size(920, 840)
        saved(d, "deployment_save", "dep", deployment)


def save_records(d, bed, slow_seconds):
    records = {"a": bed.project("a"), "b": bed.project("b"), "d": bed.project("d"), "f": bed.project("f")}
    with open(os.path.join(records["f"].dir, "Dockerfile"), "w") as f:
        f.write(f"FROM {BED['KV_BASE_IMAGE']}\nRUN echo {records['f'].marker} && exit 3\n")
    key = saved(d, "server_save", "server", {"id": "", "name": "bed key", "sshConfig": ssh_config("key")})
    password = saved(d, "server_save", "server", {"id": "", "name": "bed password", "sshConfig": ssh_config("password")})
    profiles = {letter: saved(d, "compose_save", "profile",
                              {"id": "", "name": f"stack-{letter}", "composePath": records[letter].compose})
                for letter in ("a", "b", "d", "f")}
    records["remote_a"] = bed.remote_dir("a")
    records["remote_b"] = bed.remote_dir("b")

    def deployment(name, profile, server, remote, slow=None):
        record = {"id": "", "name": name, "composeProfileId": profiles[profile], "serverConfigId": server,
                  "remotePath": remote}
        if slow is not None:
            record["buildOptions"] = {"buildArgs": [{"key": "SLOW", "value": str(slow)}], "buildSecrets": []}
        return saved(d, "deployment_save", "dep", record)

    records["key"] = deployment("shop-key", "a", key, records["remote_a"])
    records["password"] = deployment("shop-password", "b", password, records["remote_b"])
    records["slow"] = deployment("shop-slow", "a", key, bed.remote_dir("slow"), slow_seconds)
    records["gone"] = deployment("shop-gone", "d", key, bed.remote_dir("d"))
    records["broken"] = deployment("shop-broken", "f", key, bed.remote_dir("f"))
    return records


def test_dark_run(d, screen, bed):
    """Before, during and after a run in the dark theme: a build whose slow step lasts 6 s."""
    eq(d.script("return document.documentElement.dataset.theme"), "dark", "the dark theme")
    records = save_records(d, bed, 6)
    screen.reload()
    screen.open_from_dashboard("shop-slow")
    screenshot("run-before-dark.png")
    screen.start()
    check(wait_until(lambda: f"{records['a'].marker}-6" in screen.chunks_text(), 120, 0.3), "the slow step runs")
    screen.open_log()
    screen.scroll_to_end()
    screenshot("run-during-dark.png")
    screen.wait_label("✅ Deployment complete")
    check_log(screen, "\n✅ Deployment completed successfully!\n")
    screen.scroll_to_end()
    screenshot("run-after-dark.png")


class App:
    """The app on one sandbox; the records stay in its HOME."""

    def __init__(self, name, **env):
        self.name = name
        self.sandbox = Sandbox(name, DOCKER_HOST=BED["KV_LOCAL_DOCKER_HOST"], **env)
        self.bed = Bed(self.sandbox)
        self.d = None

    def start(self):
        self.d = Driver(self.sandbox, self.name)
        return self.d, Screen(self.d)

    def remove(self):
        if self.d:
            self.d.close()
        self.bed.clean()
        self.sandbox.remove()


def light_checks(suite):
    """Every check in one app session, each on a freshly loaded page."""
    app = App("run-light")
    try:
        d, screen = app.start()
        records = save_records(d, app.bed, 30)
    except Exception:
        suite.fail("records saved through the bridge")
        app.remove()
        return

    def fresh(fn):
        def run_check(*args):
            screen.reload()
            fn(d, screen, records)
        return run_check

    for label, fn in [("deploy with a key server", test_key_deploy),
                      ("deploy with a password server", test_password_deploy),
                      ("a second deploy adds a version", test_second_key_deploy),
                      ("cancel during the build", test_cancel_during_build),
                      ("roll back from the history card", test_rollback),
                      ("a wrong password", test_wrong_password),
                      ("a compose file gone missing", test_missing_compose_file),
                      ("a failing build", test_failing_build),
                      ("a scrolled run screen, then another screen", test_scroll_resets),
                      ("at 560 px long names wrap and nothing overlaps", test_narrow_names)]:
        suite.record(label, fresh(fn))
    app.remove()


def dark_checks(suite):
    app = App("run-dark", GTK_THEME="Adwaita:dark")
    try:
        suite.record("a run in the dark theme", lambda: test_dark_run(*app.start(), app.bed))
    finally:
        app.remove()


def main():
    suite = Suite()
    light_checks(suite)
    dark_checks(suite)
    return suite.finish()


if __name__ == "__main__":
    sys.exit(main())
