"""The settings page and the update road in the real window.

The update server is local HTTPS with a certificate authority of its own, which only this run
trusts (SSL_CERT_FILE in the program's environment). The installed program and the newer one are
builds of the program (target kestravine-update-e2e) whose endpoint and public key name that
server and a minisign key pair made for the run; the secret key lives in the run's temporary
folder only. The installed program is a copy in a folder of its own, which the update replaces."""

import base64
import gzip
import hashlib
import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time

from window import (APP, OUT, DialogAnswers, Driver, Sandbox, Suite, check, eq, free_port, stop_process,
                    screenshot, wait_until)

BUILD = os.environ["KV_BUILD_DIR"]
TARGET = "kestravine-update-e2e"
PLATFORM = "linux-x86_64"
PACKAGE_PATH = "/packages/kestravine.gz"
PACKAGE_LIMIT = 256 * 1024 * 1024  # the updater's bound on a package of no announced length


def run(*command, cwd=None):
    return subprocess.run(command, check=True, capture_output=True, cwd=cwd)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class MinisignKey:
    """A key pair made with the minisign program for this run."""

    def __init__(self, folder, name):
        self.public = os.path.join(folder, f"{name}.pub")
        self.secret = os.path.join(folder, f"{name}.key")
        run("minisign", "-G", "-W", "-p", self.public, "-s", self.secret)

    def public_base64(self):
        with open(self.public, "rb") as f:
            return base64.b64encode(f.read()).decode()

    def sign(self, path):
        """The signature file of path, in base64 as update servers send it."""
        run("minisign", "-S", "-s", self.secret, "-m", path, "-t", "kestravine e2e package")
        with open(path + ".minisig", "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        os.remove(path + ".minisig")
        return signature


def make_certificates(folder):
    """A certificate authority and a server certificate for 127.0.0.1 that it signed."""
    ca_key, ca, key, request, cert, ext = (os.path.join(folder, name) for name in
                                           ("ca.key", "ca.pem", "server.key", "server.csr",
                                            "server.pem", "server.ext"))
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
        "-days", "2", "-subj", "/CN=Kestravine e2e authority",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request,
        "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
        "-out", cert, "-days", "2", "-extfile", ext)
    return ca, cert, key


class UpdateServer:
    """Answers checks with `release` (204 while it is None) and serves `package` slowly enough to
    watch; with `cut` it announces the whole length and stops half-way. With `endless` it sends
    zeros without a length until the client goes, or twice the updater's bound, counting them in
    `sent` and setting `endless_done` at the end."""

    def __init__(self, cert, key):
        self.release = None
        self.package = b""
        self.cut = False
        self.endless = False
        self.sent = 0
        self.endless_done = threading.Event()
        self.checks = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path.startswith("/products/kestravine/updater/"):
                    server.checks.append(self.path)
                    if server.release is None:
                        self.send_response(204)
                        self.end_headers()
                        return
                    body = json.dumps(server.release).encode()
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                elif self.path == PACKAGE_PATH and server.endless:
                    self.send_response(200)
                    self.end_headers()
                    block = bytes(1024 * 1024)
                    try:
                        while server.sent < 2 * PACKAGE_LIMIT:
                            self.wfile.write(block)
                            server.sent += len(block)
                    except OSError:
                        pass
                    self.close_connection = True
                    server.endless_done.set()
                elif self.path == PACKAGE_PATH:
                    package, cut = server.package, server.cut
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(package)))
                    self.end_headers()
                    end = len(package) // 2 if cut else len(package)
                    step = max(1, len(package) // 60)
                    for at in range(0, end, step):
                        self.wfile.write(package[at:min(at + step, end)])
                        time.sleep(0.04)
                    self.close_connection = True
                else:
                    self.send_error(404)

        self.handler = Handler
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.port = 0
        self.listen()

    def listen(self):
        """Serves on the port (a free one the first time)."""
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), self.handler)
        self.httpd.socket = self.context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.serving = True

    def close(self):
        """Stops listening: a check then meets a refused connection."""
        if self.serving:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.serving = False

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def offer(self, version, signature):
        self.release = {
            "version": version, "notes": "Faster deploys.\nSmaller images.",
            "pub_date": "2026-12-01T09:00:00Z",
            "platforms": {PLATFORM: {"url": self.url(PACKAGE_PATH), "signature": signature}},
        }


def build_program(version, host, pubkey, destination):
    """Builds the program with this version, endpoint host and key, and copies it out."""
    folder = os.path.join(BUILD, "update-e2e")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.cmake"), "w") as f:
        f.write(f'set(KV_APP_VERSION "{version}")\nset(KV_UPDATER_HOST "{host}")\n'
                f'set(KV_UPDATER_PUBKEY "{pubkey}")\n')
    run("cmake", "--build", BUILD, "--target", TARGET)
    shutil.copyfile(os.path.join(BUILD, "src", "shell", TARGET), destination)
    os.chmod(destination, 0o755)


class Program:
    """The installed program, started by the test with its remote inspector on a port of its own,
    so that a driver can attach to it, and again once it has restarted into a new version."""

    def __init__(self, path, sandbox, label, extra_env):
        self.sandbox = sandbox
        self.label = label
        self.target = f"127.0.0.1:{free_port()}"
        env = sandbox.env()
        env.update(extra_env, WEBKIT_INSPECTOR_SERVER=self.target)
        self.log_path = os.path.join(OUT, f"{label}-app.log")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([path, "--automation"], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)

    def attach(self, name, timeout=60):
        """A driver session on the running program, retried while its inspector comes up."""
        end = time.time() + timeout
        while True:
            try:
                return Driver(self.sandbox, f"{self.label}-{name}", target=self.target)
            except AssertionError:
                if time.time() > end:
                    raise
                time.sleep(1)

    def app_log(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stop(self):
        stop_process(self.process, self.log)


def banner_text(d):
    return d.script("const b = document.querySelector('.update-banner');"
                    "return b ? b.innerText.replace(/\\s+/g, ' ').trim() : null;")


def open_settings(d):
    d.click(d.find('.nav-item[data-route="settings"]'))
    d.find(".version-row")


def check_again(d, server):
    """The version card's own check, which replaces the held update."""
    asked = len(server.checks)
    d.click(d.find(".version-actions .btn-secondary"))
    check(wait_until(lambda: len(server.checks) > asked, 20), "the card asks the server again")
    check(wait_until(lambda: d.script("return !!document.querySelector('.version-actions .btn-secondary:not([disabled])')"), 20),
          "the card's check ends")


def install_from_banner(d):
    d.click(d.find(".update-banner .btn-primary"))


def test_update_road(suite, work):
    publisher = MinisignKey(work, "publisher")
    stranger = MinisignKey(work, "stranger")
    ca, cert, key = make_certificates(work)
    server = UpdateServer(cert, key)
    host = f"127.0.0.1:{server.port}"

    install_dir = os.path.join(work, "installed")
    os.makedirs(install_dir)
    installed = os.path.join(install_dir, "kestravine")
    newer = os.path.join(work, "kestravine-1.3.0")
    older = os.path.join(work, "kestravine-1.1.0")
    build_program("1.1.0", host, publisher.public_base64(), older)
    build_program("1.2.1", host, publisher.public_base64(), installed)
    build_program("1.3.0", host, publisher.public_base64(), newer)

    def pack(program, name):
        path = os.path.join(work, name)
        with open(program, "rb") as source, gzip.open(path, "wb") as target:
            shutil.copyfileobj(source, target)
        with open(path, "rb") as f:
            return path, f.read()
    package, good = pack(newer, "kestravine.gz")
    old_package, old_bytes = pack(older, "kestravine-1.1.0.gz")
    tampered = bytearray(good)
    tampered[len(tampered) // 2] ^= 0xFF
    signature = publisher.sign(package)
    old_hash = sha256(installed)

    server.offer("1.3.0", signature)
    server.package = bytes(tampered)
    sandbox = Sandbox("update")
    program = Program(installed, sandbox, "update", {"SSL_CERT_FILE": ca})
    drivers = []

    def unchanged(what):
        eq(sha256(installed), old_hash, f"{what}: the installed program is unchanged")
        eq(os.stat(installed).st_mode & 0o7777, 0o755, f"{what}: its mode")
        eq(sorted(os.listdir(install_dir)), ["kestravine"], f"{what}: no temporary file is left")

    def refused(what, timeout=60):
        check(wait_until(lambda: d.find_all(".update-banner.failed"), timeout), f"{what}: the banner fails")
        eq(banner_text(d), "Update failed. Please try again. Retry", f"{what}: the failure text")
        unchanged(what)

    try:
        d = program.attach("first")
        drivers.append(d)
        d.script("localStorage.setItem('kestravine.locale', 'en'); location.reload();")
        check(wait_until(lambda: banner_text(d) == "A new version v1.3.0 is ready Update to v1.3.0 & restart", 30),
              f"the banner offers the version; got {banner_text(d)!r}")
        check(server.checks and server.checks[0] == "/products/kestravine/updater/linux/x86_64/1.2.1/",
              f"the check fills the endpoint; got {server.checks}")
        screenshot("settings-update-offered.png")

        suite.record("a tampered package is refused", lambda: (install_from_banner(d), refused("tampered")))
        screenshot("settings-update-refused.png")

        def other_key():
            open_settings(d)
            server.offer("1.3.0", stranger.sign(package))
            server.package = good
            check_again(d, server)
            install_from_banner(d)
            refused("another key's signature")
        suite.record("a signature by another key is refused", other_key)

        def truncated():
            server.offer("1.3.0", signature)
            server.cut = True
            check_again(d, server)
            install_from_banner(d)
            refused("a truncated download")
        suite.record("a truncated download is refused", truncated)

        def downgrade():
            # The signature is genuine; only the offered version, which nobody signs, lies.
            server.cut = False
            server.offer("9.9.9", publisher.sign(old_package))
            server.package = old_bytes
            check_again(d, server)
            install_from_banner(d)
            refused("an older package offered as 9.9.9")
            eq(d.invoke("plugin:app|version"), {"ok": "1.2.1"}, "the running version after the refusal")
        suite.record("an older signed package offered as a newer version is refused", downgrade)

        def endless():
            server.offer("1.3.0", signature)
            server.endless = True
            check_again(d, server)
            install_from_banner(d)
            refused("an endless download", 180)
            check(server.endless_done.wait(30), "the endless answer ends")
            server.endless = False
            check(PACKAGE_LIMIT - 2**20 <= server.sent <= PACKAGE_LIMIT + 32 * 2**20,
                  f"the download stops at the bound; {server.sent} bytes were sent")
        suite.record("an endless download stops at the bound", endless)

        def good_package():
            server.offer("1.3.0", signature)
            server.package = good
            check_again(d, server)
            install_from_banner(d)
            seen = wait_until(lambda: (banner_text(d) or "").startswith("Downloading… ") and "%" in banner_text(d), 30, 0.05)
            check(seen, "the banner shows the download's percentage")
            screenshot("settings-update-downloading.png")
            check(wait_until(lambda: sha256(installed) == sha256(newer), 90, 0.5),
                  "the installed program becomes the new build")
            eq(os.stat(installed).st_mode & 0o7777, 0o755, "the new program keeps the mode")
            eq(sorted(os.listdir(install_dir)), ["kestravine"], "no temporary file is left")
            pid = program.process.pid
            restarted = program.attach("restarted", timeout=90)
            drivers.append(restarted)
            eq(restarted.invoke("plugin:app|version"), {"ok": "1.3.0"}, "the restarted program's version")
            check(program.process.poll() is None and program.process.pid == pid,
                  "the program restarted in its own process")
            # The new version's start-up check finds nothing newer.
            check(wait_until(lambda: server.checks[-1] == "/products/kestravine/updater/linux/x86_64/1.3.0/", 30),
                  f"the restarted program checks as 1.3.0; got {server.checks[-1:]}")
            time.sleep(1)
            eq(banner_text(restarted), None, "no banner for the same version")
            open_settings(restarted)
            check(wait_until(lambda: "1.3.0" in restarted.text(restarted.find(".version-row dd")), 10),
                  "the version card shows 1.3.0")
            screenshot("settings-update-restarted.png")
        suite.record("the good package installs and the program restarts into it", good_package)

        def unreachable():
            restarted = drivers[-1]
            latest = lambda: restarted.script(
                "return document.querySelectorAll('.version-row dd')[1].innerText.replace(/\\s+/g, ' ').trim()")
            eq(latest(), "v1.3.0 up to date", "before: the card's check found nothing newer")
            server.close()
            restarted.click(restarted.find(".version-actions .btn-secondary"))
            check(wait_until(lambda: latest() == "couldn't check for updates", 30),
                  f"an unreachable update host reads as a failed check; got {latest()!r}")
            screenshot("settings-update-unreachable.png")
            server.release = None
            server.listen()
            asked = len(server.checks)
            restarted.click(restarted.find(".version-actions .btn-secondary"))
            check(wait_until(lambda: len(server.checks) > asked and latest() == "v1.3.0 up to date", 30),
                  f"a later check that gets an answer replaces it; got {latest()!r}")
        suite.record("an unreachable update host gives the failed-check text", unreachable)
    finally:
        for driver in drivers:
            driver.process.terminate()
            driver.log.close()
        program.stop()
        server.close()
        sandbox.remove()


RECORDS = {
    "servers.json": [{"id": "srv-1", "name": "Production",
                      "sshConfig": {"host": "10.0.0.4", "port": 22, "username": "deploy",
                                    "authMethod": "key", "privateKeyPath": "/home/me/.ssh/id_ed25519"}}],
    "compose-profiles.json": [{"id": "cmp-1", "name": "Web", "composePath": "/srv/web/docker-compose.yml"}],
    "deployments.json": [{"id": "dep-1", "name": "shop", "serverConfigId": "srv-1",
                          "composeProfileId": "cmp-1", "remotePath": "/opt/shop"}],
    "prefs.json": {"lastServerId": "srv-1"},
}


def test_backup_round_trip(work):
    sandbox = Sandbox("backup")
    answers = DialogAnswers(sandbox)
    sandbox.extra_env.update(answers.env())
    os.makedirs(sandbox.data_dir())
    for name, content in RECORDS.items():
        with open(os.path.join(sandbox.data_dir(), name), "w") as f:
            json.dump(content, f)
    d = Driver(sandbox, "backup")
    try:
        d.script("localStorage.setItem('kestravine.locale', 'en'); location.reload();")
        wait_until(lambda: d.script("return document.readyState") == "complete", 30)
        open_settings(d)
        originals = {name: sandbox.data_file(name) for name in RECORDS}
        backup = os.path.join(work, "backup.json")
        message = lambda: d.script("const m = document.querySelector('.backup-message'); return m ? m.innerText : null;")

        answers.answer(backup)
        d.click(d.find_text(".backup-actions .btn", "Export"))
        check(wait_until(lambda: message() == f"Saved: {backup}", 15), f"the export reports its path; got {message()!r}")
        kind, options, _ = DialogAnswers.wait_asked(d, 1)[0]
        check(kind == "save" and options.get("defaultPath", "").startswith("kestravine-settings-"),
              f"the save dialog proposes the file name; got {kind} {options}")
        with open(backup) as f:
            bundle = json.load(f)
        eq(list(bundle), ["kestravineExportVersion", "exportedAtMs", "servers", "composeProfiles",
                          "deployments", "prefs"], "the backup's keys")
        screenshot("settings-exported.png")

        for name in RECORDS:
            with open(os.path.join(sandbox.data_dir(), name), "w") as f:
                f.write("{}" if name == "prefs.json" else "[]")
        changed = {name: sandbox.data_file(name) for name in RECORDS}

        answers.answer(backup, False)
        d.click(d.find_text(".backup-actions .btn", "Import"))
        DialogAnswers.wait_asked(d, 3)
        time.sleep(1)
        eq({name: sandbox.data_file(name) for name in RECORDS}, changed, "a declined import changes nothing")
        eq(message(), None, "a declined import shows nothing")

        answers.answer(None)
        d.click(d.find_text(".backup-actions .btn", "Import"))
        DialogAnswers.wait_asked(d, 4)
        time.sleep(1)
        eq({name: sandbox.data_file(name) for name in RECORDS}, changed, "a cancelled dialog changes nothing")

        answers.answer(backup, True)
        d.click(d.find_text(".backup-actions .btn", "Import"))
        check(wait_until(lambda: message() == "Import complete", 15), f"the import completes; got {message()!r}")
        restored = {name: sandbox.data_file(name) for name in RECORDS}
        eq(restored, {"servers.json": bundle["servers"], "compose-profiles.json": bundle["composeProfiles"],
                      "deployments.json": bundle["deployments"], "prefs.json": bundle["prefs"]},
           "the import writes the backup's four record lists")
        eq(restored, originals, "the import restores all four files")
        confirm = DialogAnswers.asked(d)[-1]
        check(confirm[0] == "message" and confirm[1].get("kind") == "warning", f"the confirmation; got {confirm}")
        count = d.text(d.find('.nav-item[data-route="servers"] .nav-count'))
        eq(count, "1", "the records are refreshed after the import")
        screenshot("settings-imported.png")
    finally:
        d.close()
        sandbox.remove()


def main():
    suite = Suite()
    work = tempfile.mkdtemp(prefix="kv-e2e-settings-")
    try:
        suite.record("update road", test_update_road, suite, work)
        suite.record("export and import round trip", test_backup_round_trip, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return suite.finish()


if __name__ == "__main__":
    sys.exit(main())
