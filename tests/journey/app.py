"""The real program as a screen reader and a user's hands meet it: its accessibility tree over
AT-SPI, and X input at the places that tree reports."""

import os
import subprocess
import time

import pyatspi

from desktop import wait_until


def _states(accessible):
    return accessible.getState()


def is_checked(accessible):
    states = _states(accessible)
    return states.contains(pyatspi.STATE_CHECKED) or states.contains(pyatspi.STATE_PRESSED) \
        or states.contains(pyatspi.STATE_SELECTED)


def is_showing(accessible):
    states = _states(accessible)
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def walk(accessible, depth=0):
    if accessible is None or depth > 60:
        return
    yield accessible
    try:
        count = accessible.childCount
    except Exception:
        return
    for index in range(count):
        try:
            child = accessible.getChildAtIndex(index)
        except Exception:
            continue
        yield from walk(child, depth + 1)


class Program:
    """One run of the program from the build tree."""

    def __init__(self, desktop, binary, args=(), log_name="program.log"):
        self.desktop = desktop
        self.binary = binary
        self.log_name = log_name
        self.process = desktop.start([binary, *args], log_name)

    def log(self):
        return self.desktop.log_text(self.log_name)

    def application(self):
        def find():
            registry = pyatspi.Registry.getDesktop(0)
            for index in range(registry.childCount):
                app = registry.getChildAtIndex(index)
                try:
                    if app is not None and app.get_process_id() == self.process.pid:
                        return app
                except Exception:
                    continue
            return None
        return wait_until(find, "the program on the accessibility bus", timeout=90)

    def find_all(self, name=None, role=None, showing=True, contains=False):
        found = []
        for node in walk(self.application()):
            try:
                node_name = node.name or ""
                if name is not None and not (name in node_name if contains else node_name == name):
                    continue
                node_role = node.getRole()
                if role is not None and node_role != role:
                    continue
                # A control and its own label share a name: by default the control is meant.
                if role is None and node_role in (pyatspi.ROLE_LABEL, pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL):
                    continue
                if showing and not is_showing(node):
                    continue
                found.append(node)
            except Exception:
                continue
        return found

    def find(self, name=None, role=None, timeout=60, contains=False):
        what = f"{role if role is not None else 'anything'} named {name!r}"
        return wait_until(lambda: next(iter(self.find_all(name, role, contains=contains)), None), what, timeout)

    def find_text(self, text, timeout=60):
        """A text on the screen, whatever kind of element shows it (a label, a message, a title)."""
        return wait_until(lambda: next((node for node in walk(self.application())
                                        if text in (node.name or "") and is_showing(node)), None),
                          f"the text {text!r}", timeout)

    def gone(self, name, role=None, timeout=60):
        wait_until(lambda: not self.find_all(name, role), f"{name!r} to go", timeout)

    def texts(self):
        return [node.name for node in walk(self.application()) if node.name and is_showing(node)]

    def centre(self, accessible):
        extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return extents.x + extents.width / 2, extents.y + extents.height / 2

    def click(self, name=None, role=None, accessible=None, timeout=60):
        """A real mouse click at the centre of the control the tree names."""
        target = accessible or self.find(name, role, timeout)
        x, y = self.centre(target)
        self.desktop.click_at(x, y)
        return target

    def press(self, name=None, role=None, accessible=None, timeout=60):
        """The accessible press or toggle action, as a screen reader or switch access calls it."""
        target = accessible or self.find(name, role, timeout)
        action = target.queryAction()
        for index in range(action.nActions):
            if action.getName(index) in ("press", "toggle", "click", "Press", "Toggle"):
                action.doAction(index)
                return target
        raise AssertionError(f"{target.name!r} offers no press action")

    def reveal(self, name, role=None, contains=False):
        """Scrolls the page with the mouse wheel until the control is on the screen."""
        frame = self.find(role=pyatspi.ROLE_FRAME)
        extents = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        self.desktop.xdotool("mousemove", "--sync", str(extents.x + extents.width * 2 // 3),
                             str(extents.y + extents.height // 2))
        top, bottom = extents.y + 80, extents.y + extents.height - 20

        def on_screen(node):
            # A list clips what it scrolled away, yet reports it as showing.
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return top <= box.y and box.y + box.height <= bottom

        for _ in range(40):
            found = [node for node in self.find_all(name, role, contains=contains) if on_screen(node)]
            if found:
                return found[0]
            self.desktop.xdotool("click", "5")
            time.sleep(0.05)
        return self.find(name, role, timeout=5, contains=contains)

    def focus_events(self):
        """Starts listening for controls that gain the focus; the returned function gives those
        seen so far (it also lets the queued events in)."""
        from gi.repository import GLib
        seen = []

        def on_focus(event):
            if event.detail1:
                seen.append(event.source)
        pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")

        def focused():
            while GLib.MainContext.default().iteration(False):
                pass
            return list(seen)
        return focused

    def is_selected(self, name):
        return any(node.getState().contains(pyatspi.STATE_SELECTED) for node in self.find_all(name))

    def is_enabled(self, name):
        return any(node.getState().contains(pyatspi.STATE_SENSITIVE) for node in self.find_all(name))

    def wait_ready(self, home="Home", rule="Rule"):
        """Start-up has ended once the router shows its first page (the rail's Home entry is
        selected) and the core answers (the outbound modes can be chosen)."""
        wait_until(lambda: self.is_selected(home), "the home page after start-up", timeout=90)
        wait_until(lambda: self.is_enabled(rule), "the core connected", timeout=90)

    def navigate(self, name):
        """A click on the rail entry; the entry is then the selected one (also for the first
        click after start-up, which once only activated the window)."""
        self.click(name)
        wait_until(lambda: self.is_selected(name), f"{name!r} selected")

    def wait_exit(self, timeout=60):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not exit")

    def terminate(self, timeout=60):
        if self.process.poll() is None:
            self.process.terminate()
        return self.wait_exit(timeout)
