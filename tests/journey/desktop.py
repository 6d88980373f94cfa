"""A private desktop for one journey: Xvfb on a display it picks itself, the session bus the
journey runs under (dbus-run-session), a system tray (trayer), GSettings in a key file, and a
temporary home. Nothing here touches the machine's own desktop or settings."""

import os
import random
import shutil
import subprocess
import tempfile
import time


def wait_until(predicate, what, timeout=60.0, interval=0.1):
    """Polls predicate until it returns a true value; the timeout is only a safety net for a
    loaded machine, never the thing a journey waits for."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = predicate()
            if value:
                return value
        except Exception as error:  # the tree may change under us while we read it
            last_error = error
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}" + (f" ({last_error})" if last_error else ""))


class Desktop:
    def __init__(self, artifacts_dir):
        self.root = tempfile.mkdtemp(prefix="quorvane-journey-")
        self.artifacts_dir = artifacts_dir
        self._processes = []
        home = os.path.join(self.root, "home")
        runtime = os.path.join(self.root, "runtime")
        for path in (home, runtime):
            os.makedirs(path, mode=0o700)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local/state"),
            "GSETTINGS_BACKEND": "keyfile",
            "NO_AT_BRIDGE": "0",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "ASAN_OPTIONS": "detect_leaks=0",
        })
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            os.makedirs(self.env[name], exist_ok=True)
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                     "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            self.env.pop(name, None)
        self.display = self._start_xvfb()
        self.env["DISPLAY"] = self.display
        self._start_session_bus()
        self._enable_accessibility()

    @property
    def home(self):
        return self.env["HOME"]

    @property
    def app_home(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "quorvane")

    def _start_xvfb(self):
        # A display number of its own, far from the low numbers that servers started with
        # -displayfd race for (a server that loses such a race can remove the winner's socket).
        for _ in range(20):
            display = f":{random.randint(200, 999)}"
            xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._processes.append(xvfb)

            def answers():
                if xvfb.poll() is not None:
                    return "exited"
                # The display is ours only when our server holds its lock: with a number another
                # journey took, xdpyinfo would answer from that journey's server, which goes away
                # with it.
                try:
                    with open(f"/tmp/.X{display[1:]}-lock") as lock:
                        if int(lock.read().strip() or 0) != xvfb.pid:
                            return False
                except (OSError, ValueError):
                    return False
                return subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL).returncode == 0
            if wait_until(answers, f"Xvfb on {display}", timeout=30) is True:
                return display
        raise AssertionError("Xvfb did not start")

    def _start_session_bus(self):
        """A session bus of this desktop's own, started after the display so that the
        accessibility bus it launches belongs to this display and runtime directory. This process
        speaks to it too, so that the accessibility client sees only this journey's program."""
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=self.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._processes.append(bus)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise AssertionError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        for name in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR"):
            os.environ[name] = self.env[name]

    def _enable_accessibility(self):
        # The accessibility bus answers once asked; telling it that assistive technology runs makes
        # the toolkit export its tree even without the environment switch.
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                        "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                        "<true>"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

    def start(self, argv, log_name=None, **kwargs):
        log = open(os.path.join(self.root, log_name), "ab") if log_name else subprocess.DEVNULL
        process = subprocess.Popen(argv, env=kwargs.pop("env", self.env), stdout=log, stderr=subprocess.STDOUT, **kwargs)
        self._processes.append(process)
        return process

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise AssertionError(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def click_at(self, x, y, button=1):
        # Pressed and released as two events apart, as a hand does, not as one burst.
        self.xdotool("mousemove", "--sync", str(int(x)), str(int(y)))
        self.xdotool("mousedown", str(button))
        self.xdotool("mouseup", str(button))

    def type_text(self, text):
        self.xdotool("type", "--delay", "20", text)

    def key(self, *names):
        self.xdotool("key", *names)

    def screenshot(self, name):
        os.makedirs(self.artifacts_dir, exist_ok=True)
        path = os.path.join(self.artifacts_dir, name + ".png")
        subprocess.run(["import", "-display", self.display, "-window", "root", path], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        return path

    def pixels(self):
        """The whole screen as raw RGB bytes."""
        return subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "rgb:-"],
                              env=self.env, capture_output=True, check=True).stdout

    def settled_pixels(self, park=(1279, 799)):
        """The screen once the pointer rests away from every control and nothing moves any more:
        six grabs in a row alike, over more than two seconds (a scroll bar stays a second or two
        before it fades)."""
        self.xdotool("mousemove", "--sync", str(park[0]), str(park[1]))
        state = {"last": self.pixels(), "alike": 0}

        def still():
            current = self.pixels()
            state["alike"] = state["alike"] + 1 if current == state["last"] else 0
            state["last"] = current
            return state["alike"] >= 5
        wait_until(still, "the screen to settle", interval=0.4)
        return state["last"]

    def save_pixels(self, pixels, name):
        """Raw RGB bytes of the screen as a picture among the journey's artifacts."""
        os.makedirs(self.artifacts_dir, exist_ok=True)
        path = os.path.join(self.artifacts_dir, name + ".png")
        subprocess.run(["convert", "-size", "1280x800", "-depth", "8", "rgb:-", path], input=pixels, check=False)
        return path

    def log_text(self, name):
        path = os.path.join(self.root, name)
        if not os.path.exists(path):
            return ""
        with open(path, "rb") as file:
            return file.read().decode("utf-8", "replace")

    def close(self):
        for process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        # A core the program started itself (after a kill of the first) outlives the program.
        subprocess.run(["pkill", "-KILL", "-f", "--", f"--home {self.root}/"], check=False)
        shutil.rmtree(self.root, ignore_errors=True)
