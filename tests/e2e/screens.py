"""Drives the record screens in the real window against the real back end and the test bed's
sshd: the setup wizard from the dashboard's start button to the run screen, then editing and
deleting through the list screens, with the native dialogs answered from a script. The data
files are read back after each change."""

import os
import subprocess
import sys
import time

from window import (Driver, DialogAnswers, Sandbox, Suite, check, eq, screenshot, wait_until)

SSH = {name: os.environ.get(f"KV_SSH_{name.upper()}", "") for name in ("host", "port", "user", "key", "password")}


def remote_docker_version():
    """What `docker --version` prints on the bed's server, through OpenSSH."""
    result = subprocess.run(
        ["ssh", "-i", SSH["key"], "-p", SSH["port"], "-o", "StrictHostKeyChecking=no",
         "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o", "LogLevel=ERROR",
         f"{SSH['user']}@{SSH['host']}", "docker --version"],
        capture_output=True, text=True, timeout=60)
    eq(result.returncode, 0, f"docker --version over ssh: {result.stderr}")
    return result.stdout.strip()


class Screens:
    """The window on a fresh HOME, in Korean, with a compose project and scripted dialogs."""

    def __init__(self):
        self.sandbox = Sandbox("screens")
        self.answers = DialogAnswers(self.sandbox)
        self.sandbox.extra_env.update(self.answers.env())
        self.project = os.path.join(self.sandbox.home, "work", "MyApp")
        os.makedirs(self.project)
        self.compose_path = os.path.join(self.project, "docker-compose.yml")
        with open(self.compose_path, "w") as f:
            f.write("services:\n  web:\n    image: local/busybox:1\n    command: [\"sleep\", \"3600\"]\n")
        self.env_path = os.path.join(self.project, ".env.production")
        with open(self.env_path, "w") as f:
            f.write("PORT=8080\n")
        self.d = Driver(self.sandbox, "screens")
        self.d.script("localStorage.setItem('kestravine.locale', 'ko'); location.reload();")
        check(wait_until(lambda: self._reloaded(), 20), "the page reloaded in Korean")

    def _reloaded(self):
        try:
            return self.d.script("return document.readyState === 'complete' && "
                                 "document.documentElement.lang === 'ko' && !!document.querySelector('.sidebar')")
        except AssertionError:
            return False

    def close(self):
        self.d.close()
        self.sandbox.remove()

    # Page helpers.
    def click(self, css, inside=None):
        self.d.click(self.d.find(css, inside=inside))

    def type(self, css, text, inside=None):
        self.d.type(self.d.find(css, inside=inside), text)

    def value(self, css):
        return self.d.prop(self.d.find(css), "value")

    def text(self, css):
        return self.d.text(self.d.find(css)).strip()

    def nav(self, route):
        self.click(f'.sidebar [data-route="{route}"]')

    def gone(self, css, timeout=30):
        return wait_until(lambda: not self.d.find_all(css), timeout)

    def choose(self, select_css, value):
        options = self.d.find_all(f"{select_css} option[value='{value}']")
        check(options, f"{select_css} offers {value}")
        self.d.click(options[0])

    def workspace(self):
        """What the screen shows, for failure messages."""
        return self.d.script("return document.querySelector('.workspace').innerText")

    def data(self, name):
        return self.sandbox.data_file(name)

    def saved_files(self):
        return (self.data("servers.json"), self.data("compose-profiles.json"), self.data("deployments.json"))


def test_wizard(s):
    s.click(".welcome .btn-primary")
    s.d.find(".page.wizard .server-editor")
    eq(s.text(".page-title"), "첫 배포 설정", "the wizard's title")

    # Step 1: a new server, tested over the bed's sshd with its key.
    s.type('[name="name"]', "  bed server  ")
    s.type('[name="host"]', SSH["host"])
    s.type('[name="username"]', SSH["user"])
    s.type('[name="port"]', SSH["port"])
    s.answers.answer(SSH["key"])
    s.click(".file-field button")
    check(wait_until(lambda: s.d.find_all(".file-name.ok")), "the chosen key shows")
    eq(s.text(".file-name.ok"), os.path.basename(SSH["key"]), "the key's file name")
    s.click(".test-button")
    check(wait_until(lambda: s.d.find_all(".test-result"), 60), "the connection test answers")
    expected = f"연결 성공 · {remote_docker_version()}"
    eq(s.text(".test-result"), expected, "the connection test's message")
    check(s.d.find_all(".test-result.ok"), "shown as a success")
    screenshot("screens-wizard-1.png")
    s.click(".save-button")
    s.d.find(".page.wizard .compose-editor")

    # Step 2: the compose file through the scripted dialog names the profile.
    s.answers.answer(s.compose_path, s.env_path)
    buttons = s.d.find_all(".file-field button")
    s.d.click(buttons[0])
    check(wait_until(lambda: s.value('[name="name"]') == "docker-compose"), "the name from the file")
    s.d.click(s.d.find_all(".file-field button")[1])
    check(wait_until(lambda: len(s.d.find_all(".file-name.ok")) == 2), "both files chosen")
    asked = DialogAnswers.wait_asked(s.d, 3)
    eq(asked[1][1]["filters"], [{"name": "Docker Compose", "extensions": ["yml", "yaml"]},
                                {"name": "All Files", "extensions": ["*"]}], "the compose dialog's filters")
    eq(asked[1][1]["defaultPath"], None, "the compose dialog starts where the system likes")
    eq(asked[2][1]["defaultPath"], s.project, "the env dialog starts in the compose file's folder")
    screenshot("screens-wizard-2.png")
    s.click(".save-button")
    s.d.find(".page.wizard .deployment-editor")

    # Step 3: both picks preselected; the deployment opens the run screen.
    servers, profiles, _ = s.saved_files()
    eq(s.value("#deployment-server"), servers[0]["id"], "the new server is chosen")
    eq(s.value("#deployment-compose"), profiles[0]["id"], "the new profile is chosen")
    s.type('[name="name"]', "첫 배포")
    s.type('[name="remotePath"]', " /opt/myapp ")
    screenshot("screens-wizard-3.png")
    s.click(".save-button")
    check(s.gone(".page.wizard"), "the wizard closes")
    s.d.find(".page.deploy", timeout=20)
    active = [s.d.text(item) for item in s.d.find_all(".nav-item.active .nav-label")]
    eq(active, ["배포"], "the run screen's route marks the deployments entry")

    servers, profiles, deployments = s.saved_files()
    eq(servers, [{"id": servers[0]["id"], "name": "bed server",
                  "sshConfig": {"host": SSH["host"], "username": SSH["user"], "port": int(SSH["port"]),
                                "privateKeyPath": SSH["key"], "authMethod": "key"}}], "servers.json")
    eq(profiles, [{"id": profiles[0]["id"], "name": "docker-compose", "composePath": s.compose_path,
                   "envFilePath": s.env_path}], "compose-profiles.json")
    eq(deployments, [{"id": deployments[0]["id"], "name": "첫 배포", "composeProfileId": profiles[0]["id"],
                      "serverConfigId": servers[0]["id"], "remotePath": "/opt/myapp"}],
       "deployments.json (empty build options are not stored)")


def test_edit_server(s):
    s.nav("servers")
    s.click(".list-row .edit-button")
    check(wait_until(lambda: s.value('[name="name"]') == "bed server"), "the server loads")
    eq(s.value('[name="port"]'), SSH["port"], "its port")
    s.click('input[value="password"]')
    s.type('[name="testPassword"]', SSH["password"])
    s.click(".test-button")
    check(wait_until(lambda: s.d.find_all(".test-result.ok"), 60), "the password works for a test")
    s.type('[name="name"]', '운영 "서버" $HOME')
    s.type('[name="port"]', "")
    s.click(".save-button")
    check(s.gone(".editor-card"), "the editor closes after the save")
    eq(s.text(".list-row-name"), '운영 "서버" $HOME', "the row shows the new name")
    servers = s.data("servers.json")
    eq(servers[0]["sshConfig"], {"host": SSH["host"], "username": SSH["user"], "port": 22,
                                 "authMethod": "password"}, "no key path and no password stored")
    with open(os.path.join(s.sandbox.data_dir(), "servers.json")) as f:
        check(SSH["password"] not in f.read(), "the password is in no data file")


def language(s, label):
    s.nav("settings")
    s.d.click(s.d.find_text(".lang-btn", label))
    s.nav("servers")


def test_port_out_of_range(s):
    """Ports 36903x and 70000 are refused at the field in both languages: nothing is sent,
    nothing saved."""
    before = s.data("servers.json")
    for label, message in [("한국어", "포트는 1부터 65535 사이의 정수여야 합니다."),
                           ("English", "The port must be a whole number from 1 to 65535.")]:
        language(s, label)
        s.click(".list-row .edit-button")
        check(wait_until(lambda: s.value('[name="name"]') == '운영 "서버" $HOME'), "the server loads")
        s.type('[name="port"]', "36903x")
        eq(s.text(".field-error"), message, "the field's message for a port with a letter")
        s.type('[name="port"]', "70000")
        eq(s.text(".field-error"), message, "the field's message")
        eq(s.d.script("return document.querySelector('[name=\"port\"]').getAttribute('aria-invalid')"), "true",
           "the field is marked invalid")
        eq([s.d.prop(s.d.find(css), "disabled") for css in (".save-button", ".test-button")], [True, True],
           "save and test are off")
        s.click(".save-button")
        time.sleep(1)
        eq(s.d.find_all(".save-error") + s.d.find_all(".test-result"), [], "nothing was sent")
        screenshot(f"screens-port-out-of-range-{label == 'English' and 'en' or 'ko'}.png")
        eq(s.data("servers.json"), before, "servers.json is unchanged")
        s.type('[name="port"]', "65535")
        eq(s.d.find_all(".field-error"), [], "a port in range clears the message")
        s.click(".editor-card .cancel-button")
        check(s.gone(".editor-card"), "cancel closes the editor")
    language(s, "한국어")


def test_bad_save_keeps_input(s):
    """A save the back end refuses (servers.json cannot be read: a folder stands in its place)
    shows its message and keeps what was typed."""
    path = os.path.join(s.sandbox.data_dir(), "servers.json")
    kept = path + ".kept"
    s.click(".list-row .edit-button")
    check(wait_until(lambda: s.value('[name="name"]') == '운영 "서버" $HOME'), "the server loads")
    os.rename(path, kept)
    os.mkdir(path)
    try:
        s.type('[name="port"]', "2222")
        s.click(".save-button")
        error = s.d.find(".save-error", timeout=20)
        check(s.d.text(error).startswith("servers.json"), f"the back end's message: {s.d.text(error)}")
        eq(s.value('[name="port"]'), "2222", "the port stays as typed")
    finally:
        os.rmdir(path)
        os.rename(kept, path)
    eq(s.data("servers.json")[0]["sshConfig"]["port"], 22, "the file is unchanged")
    s.click(".editor-card .cancel-button")
    check(s.gone(".editor-card"), "cancel closes the editor")


def test_compose_edit_and_delete(s):
    s.nav("compose")
    s.click(".new-button")
    other = os.path.join(s.sandbox.home, "work", "Api", "stack.YAML")
    os.makedirs(os.path.dirname(other))
    with open(other, "w") as f:
        f.write("services: {}\n")
    s.type('[name="name"]', "api; $(echo hi) \"quoted\"")
    s.answers.answer(other)
    s.click(".file-field button")
    check(wait_until(lambda: s.d.find_all(".file-name.ok")), "the file is chosen")
    eq(s.value('[name="name"]'), "api; $(echo hi) \"quoted\"", "a typed name is kept")
    s.click(".save-button")
    check(s.gone(".editor-card"), "saved")
    profiles = s.data("compose-profiles.json")
    eq([(p["name"], p["composePath"], "envFilePath" in p) for p in profiles],
       [("docker-compose", s.compose_path, True), ("api; $(echo hi) \"quoted\"", other, False)],
       "compose-profiles.json after the save")
    eq([s.d.text(row) for row in s.d.find_all(".list-row-details")],
       ["docker-compose.yml · .env.production", "stack.YAML"], "the rows' files")

    before = len(DialogAnswers.asked(s.d))
    s.answers.answer(False)
    s.d.click(s.d.find_all(".list-row .delete-button")[1])
    asked = DialogAnswers.wait_asked(s.d, before + 1)
    eq(asked[-1], ("message", {"message": "Compose 프로필 \"api; $(echo hi) \"quoted\"\"을(를) 삭제할까요?",
                               "title": "Compose 프로필 삭제", "kind": "warning", "buttons": ["Ok", "Cancel"]},
                   False), "the delete question")
    eq(len(s.data("compose-profiles.json")), 2, "declined: nothing deleted")
    s.answers.answer(True)
    s.d.click(s.d.find_all(".list-row .delete-button")[1])
    check(wait_until(lambda: len(s.data("compose-profiles.json")) == 1, 30), "confirmed: the profile is deleted")
    check(wait_until(lambda: len(s.d.find_all(".list-row")) == 1), "its row is gone")


def test_deployment_edit_and_delete(s):
    s.nav("deployments")
    eq(s.text(".list-row-details"), f"docker-compose · {SSH['user']}@{SSH['host']} · /opt/myapp",
       "the deployment's row")
    s.click(".list-row .edit-button")
    check(wait_until(lambda: s.value('[name="name"]') == "첫 배포"), "the deployment loads")
    eq(s.d.prop(s.d.find(".adv-toggle"), "ariaExpanded"), "false", "no build options: folded")
    s.click(".adv-toggle")
    s.type('[name="platform"]', " linux/amd64 ")
    s.type('[name="buildArgs"]', "# comment\nGREETING=hello \"world\"; $HOME\n=skipped\nEMPTY=")
    s.type('[name="buildSecrets"]', "id=npmrc,src=./.npmrc\ncache:./cache\nid=lonely")
    s.click(".save-button")
    check(wait_until(lambda: s.d.find_all(".list-row .run-button"), 30), f"back on the list: {s.workspace()}")
    eq(s.data("deployments.json")[0]["buildOptions"],
       {"buildArgs": [{"key": "GREETING", "value": "hello \"world\"; $HOME"}, {"key": "EMPTY", "value": ""}],
        "buildSecrets": [{"id": "npmrc", "src": "./.npmrc"}, {"id": "cache", "src": "./cache"}],
        "platform": "linux/amd64"}, "the build options as stored")
    screenshot("screens-deployments.png")

    before = len(DialogAnswers.asked(s.d))
    s.answers.answer(False)
    s.click(".list-row .delete-button")
    eq(DialogAnswers.wait_asked(s.d, before + 1)[-1][2], False, "the question was declined")
    eq(len(s.data("deployments.json")), 1, "declined: the deployment stays")
    s.answers.answer(True)
    s.click(".list-row .delete-button")
    check(wait_until(lambda: s.data("deployments.json") == [], 30), "confirmed: deployments.json is empty")
    s.d.find(".empty")


def test_delete_server(s):
    s.nav("servers")
    s.answers.answer(True)
    s.click(".list-row .delete-button")
    check(wait_until(lambda: s.data("servers.json") == [], 30), "servers.json is empty")
    s.d.find(".empty")
    screenshot("screens-servers-empty.png")


def main():
    suite = Suite()
    if not SSH["port"]:
        print("screens e2e: needs the test bed's sshd (KV_SSH_PORT)", file=sys.stderr)
        return 1
    screens = None
    try:
        screens = Screens()
        for name, check_ in [("wizard from the dashboard to the run screen", test_wizard),
                             ("edit a server", test_edit_server),
                             ("a port out of range is refused at the field", test_port_out_of_range),
                             ("a rejected save keeps the input", test_bad_save_keeps_input),
                             ("compose profiles: add, delete declined and confirmed", test_compose_edit_and_delete),
                             ("deployments: build options, delete declined and confirmed",
                              test_deployment_edit_and_delete),
                             ("delete a server", test_delete_server)]:
            suite.record(name, check_, screens)
    except Exception:
        suite.fail("session")
    finally:
        if screens:
            screens.close()
    return suite.finish()


if __name__ == "__main__":
    sys.exit(main())
