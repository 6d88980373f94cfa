"""The journeys: what a user does with the real program, checked on the screen (the
accessibility tree) and in the files. Each takes a fresh Desktop and the build's bin directory."""

import json
import os
import re
import signal
import subprocess
from urllib.parse import quote

import pyatspi

from app import Program, is_checked, is_showing, walk as app_walk
from desktop import wait_until
from servers import SocksUpstream, WebServer, free_port

PAGE = b"journey page " * 1000


def _write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as file:
        json.dump(value, file)


def _read_json(path):
    with open(path) as file:
        return json.load(file)


class Scene:
    """The loopback world of a journey: a web server with the subscription, a page and the
    delay-test answer, two SOCKS upstreams, the reference core serving the program's pipe."""

    def __init__(self, desktop, bin_dir):
        self.desktop = desktop
        self.bin_dir = bin_dir
        self.web = WebServer()
        self.socks = [SocksUpstream(), SocksUpstream()]
        # The page users fetch lives on a server of its own, so that the upstreams' records tell
        # page traffic from delay tests.
        self.site = WebServer()
        self.site.serve("/page", PAGE)
        self.web.serve("/sub/work", self.subscription(), {"Content-Disposition": "attachment; filename=Work"})
        self.core = None
        # A core the program starts itself (after a crash) tests delays against the same server.
        desktop.env["QUORVANE_CORE_TEST_URL"] = self.web.url("/generate_204")
        # The program starts without a check against the internet and in English.
        _write_json(os.path.join(desktop.app_home, "settings.json"), {"auto-check-update": False, "locale": "en"})

    def subscription(self):
        return (
            "proxies:\n"
            f"  - {{name: node-a, type: socks5, server: 127.0.0.1, port: {self.socks[0].port}}}\n"
            f"  - {{name: node-b, type: socks5, server: 127.0.0.1, port: {self.socks[1].port}}}\n"
            "proxy-groups:\n"
            "  - {name: Choice, type: select, proxies: [node-a, node-b]}\n"
            "  - name: Fastest\n"
            "    type: url-test\n"
            f"    url: {self.web.url('/generate_204')}\n"
            "    proxies: [node-a, node-b]\n"
            "rules:\n"
            "  - MATCH,Choice\n")

    def start_core(self):
        self.core = self.desktop.start(
            [os.path.join(self.bin_dir, "quorvane-core"), "ipc", "--home", self.desktop.app_home,
             "--test-url", self.web.url("/generate_204")], "core.log")
        socket_path = os.path.join(self.desktop.env["XDG_RUNTIME_DIR"], "quorvane.sock")
        wait_until(lambda: os.path.exists(socket_path), "the core's socket")
        return self.core

    def start_program(self, *args, log_name="program.log"):
        return Program(self.desktop, os.path.join(self.bin_dir, "quorvane"), args, log_name)

    def curl(self, port, path="/page"):
        result = subprocess.run(["curl", "-s", "--max-time", "20", "-x", f"http://127.0.0.1:{port}",
                                 self.site.url(path)], capture_output=True, env=self.desktop.env)
        return result.returncode, result.stdout

    def gsetting(self, schema, key):
        result = subprocess.run(["gsettings", "get", schema, key], capture_output=True, text=True,
                                env=self.desktop.env)
        return result.stdout.strip()

    def settings(self):
        return _read_json(os.path.join(self.desktop.app_home, "settings.json"))

    def core_config(self):
        return _read_json(os.path.join(self.desktop.app_home, "config.json"))

    def mixed_port(self):
        """The mixed inbound's port as config.json stores it."""
        for inbound in self.core_config().get("inbounds", []):
            if inbound.get("type") == "mixed":
                return inbound.get("listen_port")
        return None


def _set_port(program, port):
    """Settings → Port → type the port → OK, with the keyboard and the mouse."""
    program.navigate("Settings")
    program.click("Port")
    field = program.find("Port", pyatspi.ROLE_TEXT)
    program.click(accessible=field)
    program.desktop.key("ctrl+a")
    program.desktop.type_text(str(port))
    program.desktop.key("Return")
    # A click while the dialog's backdrop fades out would close nothing and reach nothing.
    program.gone("Port", pyatspi.ROLE_DIALOG)


def _import_by_url(program, url):
    program.navigate("Profiles")
    program.click("Add")
    program.click("From URL")
    field = program.find("Enter Profile URL", pyatspi.ROLE_TEXT)
    program.click(accessible=field)
    program.desktop.type_text(url)
    program.desktop.key("Return")


def _started_on_a_free_port(desktop, bin_dir):
    """The core and the program started; the user moves the mixed port to a free one in Settings."""
    scene = Scene(desktop, bin_dir)
    scene.start_core()
    program = scene.start_program()
    program.wait_ready()
    port = free_port()
    _set_port(program, port)
    wait_until(lambda: scene.mixed_port() == port, "the port in config.json")
    return scene, program, port


def journey_main_path(desktop, bin_dir):
    """First start → import by URL → select → switch on → curl through the mixed port → pick
    another proxy → single and group delay tests."""
    scene, program, port = _started_on_a_free_port(desktop, bin_dir)

    _import_by_url(program, scene.web.url("/sub/work"))
    card = program.find("Work")
    wait_until(lambda: any(p.get("name") == "Work" for p in scene.settings().get("profiles", [])),
               "the profile in settings.json")
    program.click(accessible=card)

    program.navigate("Home")
    program.click("Enable")
    wait_until(lambda: scene.gsetting("org.gnome.system.proxy", "mode") == "'manual'", "the desktop proxy on")
    assert scene.gsetting("org.gnome.system.proxy.http", "port") == str(port)

    site = ("127.0.0.1", scene.site.port)
    code, body = scene.curl(port)
    assert code == 0 and body == PAGE, f"curl through the mixed port: {code}, {len(body)} bytes"
    assert scene.socks[0].targets.count(site) == 1 and site not in scene.socks[1].targets

    # Another proxy in the select group carries the next fetch.
    program.navigate("Proxies")
    program.click("Choice")
    row = program.find("node-b", contains=True)
    program.click(accessible=row)
    wait_until(lambda: is_checked(program.find("node-b", contains=True)), "node-b selected")
    code, body = scene.curl(port)
    assert code == 0 and body == PAGE
    assert scene.socks[1].targets.count(site) == 1

    # A single delay test, then the group's.
    def delay_requests():
        return len([r for r in scene.web.requests if r[0].startswith("/generate_204")])

    before = delay_requests()
    program.click("Speed Test node-a")
    wait_until(lambda: delay_requests() > before, "the single delay request")
    wait_until(lambda: program.find_all("ms", pyatspi.ROLE_LABEL, contains=True), "a delay in ms")
    before = delay_requests()
    program.click("Speed Test")
    wait_until(lambda: delay_requests() >= before + 2, "the group's delay requests")


def _choose_file(program, path):
    """The real file dialog: its file-name field takes the whole path, Return accepts."""
    dialog = program.find(role=pyatspi.ROLE_DIALOG)
    field = wait_until(lambda: next((node for node in app_walk(dialog)
                                     if node.getRole() == pyatspi.ROLE_TEXT and is_showing(node)), None),
                       "the dialog's file-name field")
    program.click(accessible=field)
    program.desktop.key("ctrl+a")
    program.desktop.type_text(path)
    program.desktop.key("Return")


def journey_import_file(desktop, bin_dir):
    """Profiles → Add → From File → the real file dialog → a profile from the file."""
    scene = Scene(desktop, bin_dir)
    scene.start_core()
    profile = os.path.join(desktop.home, "Downloads", "Travel.yaml")
    os.makedirs(os.path.dirname(profile), exist_ok=True)
    with open(profile, "w") as file:
        file.write(scene.subscription())
    program = scene.start_program()
    program.wait_ready()
    program.navigate("Profiles")
    program.click("Add")
    program.click("From File")
    program.find(role=pyatspi.ROLE_DIALOG)
    _choose_file(program, profile)
    program.find("Travel.yaml")
    stored = wait_until(lambda: [p for p in scene.settings().get("profiles", []) if p.get("name") == "Travel.yaml"],
                        "the profile in settings.json")
    with open(os.path.join(desktop.app_home, "profiles", stored[0]["file"])) as file:
        assert file.read(), "the stored profile is empty"


def journey_export_log(desktop, bin_dir):
    """Settings → About → Export Log → the real save dialog → the log where the user chose; then
    Cancel leaves the tile ready again."""
    scene = Scene(desktop, bin_dir)
    scene.start_core()
    program = scene.start_program()
    program.wait_ready()
    program.navigate("Settings")
    program.click(accessible=program.reveal("About"))
    program.click(accessible=program.reveal("Export Log"))
    program.find(role=pyatspi.ROLE_DIALOG)
    target = os.path.join(desktop.home, "exported.log")
    _choose_file(program, target)
    wait_until(lambda: os.path.exists(target) and os.path.getsize(target) > 0, "the exported log")
    program.find_text("Log exported")
    # Cancel: no file, and the tile answers again.
    program.click("Export Log")
    program.find(role=pyatspi.ROLE_DIALOG)
    program.desktop.key("Escape")
    wait_until(lambda: not program.find_all(role=pyatspi.ROLE_DIALOG), "the dialog closed")
    program.click("Export Log")
    program.find(role=pyatspi.ROLE_DIALOG)
    program.desktop.key("Escape")


def _choose_setting(program, tile, option):
    program.click(accessible=program.reveal(tile))
    program.find(tile, pyatspi.ROLE_DIALOG)
    program.click(accessible=program.find(option, pyatspi.ROLE_LIST_ITEM))
    program.gone(tile, pyatspi.ROLE_DIALOG)


def journey_settings_survive_restart(desktop, bin_dir):
    """Port, theme and language changed in the window are there after a restart."""
    scene, program, port = _started_on_a_free_port(desktop, bin_dir)
    _choose_setting(program, "Theme", "Dark")
    wait_until(lambda: scene.settings().get("theme-mode") == "dark", "the theme in settings.json")
    _choose_setting(program, "Language", "中文")
    program.find("设置")
    wait_until(lambda: scene.settings().get("locale") == "zh", "the language in settings.json")
    assert program.terminate() == 0

    again = scene.start_program(log_name="second.log")
    again.wait_ready(home="首页", rule="规则")
    again.navigate("设置")
    again.find(str(port), pyatspi.ROLE_LABEL)
    again.reveal("深色", pyatspi.ROLE_LABEL)
    assert scene.mixed_port() == port


def journey_second_start_link(desktop, bin_dir):
    """A second start with a clash: link exits with 1; the first asks (the question readable on
    the screen) and imports."""
    scene = Scene(desktop, bin_dir)
    scene.start_core()
    program = scene.start_program()
    program.wait_ready()
    url = scene.web.url("/sub/work?token=secret")
    link = f"clash://install-config?url={quote(url, safe='')}&name=Work"
    second = desktop.start([os.path.join(bin_dir, "quorvane"), link], "second.log")
    assert second.wait(60) == 1
    # The question, not only the dialog's title and buttons, is what a screen reader reads.
    program.find('Import profile "Work"?', pyatspi.ROLE_LABEL)
    program.click("Import")
    wait_until(lambda: any(p.get("name") == "Work" for p in scene.settings().get("profiles", [])),
               "the linked profile in settings.json")
    with open(os.path.join(desktop.app_home, "quorvane.log"), "rb") as file:
        assert b"secret" not in file.read(), "a token reached the log"


def _core_pids(desktop):
    result = subprocess.run(["pgrep", "-x", "quorvane-core"], capture_output=True, text=True)
    pids = []
    for pid in result.stdout.split():
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                if desktop.app_home.encode() in file.read():
                    pids.append(int(pid))
        except OSError:
            continue
    return pids


def _import_and_choose(scene, program, path, name):
    """Imports the subscription at `path` by URL and chooses its card."""
    _import_by_url(program, scene.web.url(path))
    program.click(accessible=program.find(name))
    wait_until(lambda: scene.settings().get("selected-file"), "the profile chosen")


def _import_and_enable(scene, program, port):
    _import_and_choose(scene, program, "/sub/work", "Work")
    program.navigate("Home")
    program.click("Enable")
    wait_until(lambda: scene.gsetting("org.gnome.system.proxy", "mode") == "'manual'", "the desktop proxy on")
    wait_until(lambda: scene.curl(port) == (0, PAGE), "a page through the mixed port")


def journey_core_killed(desktop, bin_dir):
    """kill -9 of the core with the window open: a new core runs the profile and traffic flows."""
    scene, program, port = _started_on_a_free_port(desktop, bin_dir)
    _import_and_enable(scene, program, port)
    old = _core_pids(desktop)
    assert old, "no core found"
    for pid in old:
        os.kill(pid, signal.SIGKILL)
    wait_until(lambda: _core_pids(desktop) and not set(_core_pids(desktop)) & set(old), "a new core", 90)
    wait_until(lambda: scene.curl(port) == (0, PAGE), "a page through the new core", 90)
    wait_until(lambda: scene.gsetting("org.gnome.system.proxy", "mode") == "'manual'", "the desktop proxy on again")
    assert program.process.poll() is None


def journey_tray_exit(desktop, bin_dir):
    """Exit from the tray's menu ends the program with 0 and gives the desktop proxy back."""
    desktop.start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                   "--height", "32"], "trayer.log")
    scene, program, port = _started_on_a_free_port(desktop, bin_dir)
    _import_and_enable(scene, program, port)
    # The icon sits at the right end of the tray; a right click opens its menu. A popup menu is no
    # child of the application in the tree: a screen reader meets it through the focus of its
    # items, and so does the journey, which then clicks Exit where the tree says it is.
    focused = program.focus_events()
    desktop.click_at(1280 - 12, 16, button=3)
    wait_until(lambda: desktop.xdotool("search", "--onlyvisible", "--class", "quorvane", check=False).count("\n") >= 2,
               "the tray menu")
    desktop.key("Down")
    item = wait_until(lambda: next((node for node in focused() if node.getRoleName() == "menu item"), None),
                      "a focused menu item")
    menu = item.parent
    assert menu.getRole() == pyatspi.ROLE_POPUP_MENU, menu.getRoleName()
    names = [child.name for child in menu if child.getRole() == pyatspi.ROLE_MENU_ITEM]
    assert names[-1] == "Exit" and "Show Window" in names, names
    program.click(accessible=menu[menu.childCount - 1])
    assert program.wait_exit(60) == 0
    wait_until(lambda: scene.gsetting("org.gnome.system.proxy", "mode") == "'none'", "the desktop proxy restored")


def _pixels_apart(before, after, ignored, width=1280):
    """Pixels that differ outside the ignored boxes (x, y, w, h)."""
    def ignore(index):
        x, y = (index // 3) % width, (index // 3) // width
        return any(bx <= x < bx + bw and by <= y < by + bh for bx, by, bw, bh in ignored)
    return sum(1 for index in range(0, min(len(before), len(after)), 3)
               if before[index:index + 3] != after[index:index + 3] and not ignore(index))


def _leaves_no_trace(program, action, what):
    """An action whose result looks like the screen before it (a dialog cancelled, the shown
    option chosen again, the shown tab clicked) leaves the screen as it was once its press
    effect has ended. Scroll bars fade on a timer of their own after a scroll and are left out."""
    desktop = program.desktop

    def scroll_bars():
        boxes = []
        for bar in program.find_all(role=pyatspi.ROLE_SCROLL_BAR):
            box = bar.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            boxes.append((box.x, box.y, box.width, box.height))
        return boxes
    before = desktop.settled_pixels()
    action()
    after = desktop.settled_pixels()
    changed = _pixels_apart(before, after, scroll_bars())
    if changed > 50:
        desktop.save_pixels(before, "before-" + what.replace(" ", "-"))
        desktop.save_pixels(after, "after-" + what.replace(" ", "-"))
        raise AssertionError(f"{what}: {changed} pixels differ once the screen settled")


def journey_press_effects_end(desktop, bin_dir):
    """Press effects end: no disc or shade is left on a page after a dialog, an option or a tab."""
    scene = Scene(desktop, bin_dir)
    scene.start_core()
    program = scene.start_program()
    program.wait_ready()
    _import_and_choose(scene, program, "/sub/work", "Work")

    program.navigate("Settings")

    def cancel_dialog():
        program.click("Log Level")
        dialog = program.find("Log Level", pyatspi.ROLE_DIALOG)
        # A click on the dimmed page below the dialog closes it.
        box = dialog.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        desktop.click_at(box.x + box.width / 2, box.y + box.height + 40)
        program.gone("Log Level", pyatspi.ROLE_DIALOG)
    _leaves_no_trace(program, cancel_dialog, "a dialog cancelled")
    _leaves_no_trace(program, lambda: _choose_setting(program, "Log Level", "Info"), "the shown option chosen again")
    program.reveal("Language")
    _leaves_no_trace(program, lambda: _choose_setting(program, "Language", "English"),
                     "the shown language chosen again")

    program.navigate("Proxies")
    tab = wait_until(lambda: next((node for node in program.find_all(role=pyatspi.ROLE_PAGE_TAB)
                                   if node.getState().contains(pyatspi.STATE_SELECTED)), None), "the shown tab")
    _leaves_no_trace(program, lambda: program.click(accessible=tab), "the shown tab clicked")


def _capture_toggle(program):
    """The home page's switch: named "Enable" while off and by the time it has run while on."""
    return program.find(role=pyatspi.ROLE_PUSH_BUTTON, name="Enable") if program.find_all("Enable") else next(
        node for node in program.find_all(role=pyatspi.ROLE_PUSH_BUTTON)
        if re.fullmatch(r"\d+:\d\d(:\d\d)?", node.name or ""))


def journey_tun_mode(desktop, bin_dir, network):
    """TUN chosen on the home page and switched on: a program with no proxy settings reaches the
    outside through the core and the profile's proxy; after kill -9 of the core the new core
    captures again; switched off, the traffic goes direct and nothing is left in the routing."""
    import netns_lab

    def fetch():
        result = subprocess.run(["curl", "-s", "--noproxy", "*", "--max-time", "10",
                                 f"http://{netns_lab.B_ADDRESS}:8080/"], capture_output=True, text=True)
        return result.stdout if result.returncode == 0 else None

    through_proxy, direct = "peer=" + netns_lab.B_ADDRESS, "peer=" + netns_lab.A_ADDRESS
    assert fetch() == direct
    scene = Scene(desktop, bin_dir)
    scene.web.serve("/sub/lab", (
        "proxies:\n"
        f"  - {{name: outside, type: socks5, server: {netns_lab.B_ADDRESS}, port: {netns_lab.SOCKS_PORT}}}\n"
        "proxy-groups:\n"
        "  - {name: Choice, type: select, proxies: [outside]}\n"
        "rules:\n"
        "  - MATCH,Choice\n").encode(), {"Content-Disposition": "attachment; filename=Lab"})
    scene.start_core()
    program = scene.start_program()
    program.wait_ready()
    _import_and_choose(scene, program, "/sub/lab", "Lab")

    program.navigate("Home")
    program.click("TUN")
    program.click("Enable")
    wait_until(lambda: fetch() == through_proxy, "a page through the TUN device and the proxy")
    wait_until(lambda: is_checked(_capture_toggle(program)), "the switch on")
    wait_until(lambda: scene.settings().get("tun-if") is True, "TUN mode in settings.json")
    with open(os.path.join(desktop.app_home, "cache-tun.json")) as file:
        assert any(inbound.get("type") == "tun" for inbound in json.load(file).get("inbounds", []))

    # A new core, started by the program after a kill, captures again.
    old = _core_pids(desktop)
    for pid in old:
        os.kill(pid, signal.SIGKILL)
    wait_until(lambda: _core_pids(desktop) and not set(_core_pids(desktop)) & set(old), "a new core", 90)
    wait_until(lambda: fetch() == through_proxy, "a page through the new core's TUN device", 90)

    program.click(accessible=_capture_toggle(program))
    wait_until(lambda: fetch() == direct, "the page fetched directly again")
    wait_until(lambda: netns_lab.leftovers() == [], "no device, route or rule left")
    assert program.terminate() == 0
