#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a layer it may not use.

The layers, from the top down, and what each may include besides itself:

  runner        the program (src/runner): the app library's entry headers, the tray plug-in's C
                entry and the layers at the bottom
  tray_plugin   the tray plug-in library (src/tray_plugin): the layers at the bottom
  presentation  the window, the view models and the app library's entry (src/app/presentation)
  startup       the start-up sequence (src/app/main.cpp, src/app/app_main.h)
  services      the app's services (src/app/services)
  core, data    the core controller and the settings files, side by side: neither uses the other
  domain        records and enums
  utils         errors, JSON, HTTP, the log file, async helpers
  i18n          the text catalogue
  entry         the app library's entry headers (src/app/*_entry.h, app_export.h)
  reactive, engine, platform   the bottom, side by side

Each app layer may use the app layers below it and the bottom. Quoted includes are resolved as
the compiler does: next to the including file first, then along the include folders.

Usage: check_layers.py [ROOT]   (ROOT is the checkout; the current folder by default)
"""

import os
import re
import sys

APP_STACK = ["presentation", "startup", "services", ("core", "data"), "domain", "utils", "i18n", "entry"]
BOTTOM = ["reactive", "engine", "platform"]
APP_FOLDERS = {"presentation", "services", "core", "data", "domain", "utils", "i18n"}


def allowed_uses():
    uses = {}
    below = list(BOTTOM)
    for tier in reversed(APP_STACK):
        members = tier if isinstance(tier, tuple) else (tier,)
        for layer in members:
            uses[layer] = set(below)
        below.extend(members)
    for layer in BOTTOM:
        uses[layer] = set()
    uses["tray_plugin"] = set(BOTTOM)
    uses["runner"] = {"entry", "tray_plugin"} | set(BOTTOM)
    for layer in uses:
        uses[layer].add(layer)
    return uses


def layer_of(path):
    """The layer of a path relative to src/, or None for a file of no layer."""
    parts = path.split("/")
    if parts[0] in ("runner", "tray_plugin", "reactive", "engine", "platform"):
        return parts[0]
    if parts[0] != "app" or len(parts) < 2:
        return None
    if len(parts) == 2:
        name = parts[1]
        if name in ("main.cpp", "app_main.h"):
            return "startup"
        if name in ("app_export.h", "runner_entry.h", "activation_entry.h"):
            return "entry"
        return None
    return parts[1] if parts[1] in APP_FOLDERS else None


# The include folders of the src/ targets, relative to src/, in the order the compiler tries them.
INCLUDE_FOLDERS = ["app", "app/presentation", "", "runner/win32"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".inc", ".c")


def resolve(src, including, name):
    candidates = [os.path.join(os.path.dirname(including), name)]
    candidates += [os.path.join(folder, name) for folder in INCLUDE_FOLDERS]
    for candidate in candidates:
        candidate = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(src, candidate)):
            return candidate
    return None  # a generated or system header


def violations(root):
    src = os.path.join(root, "src")
    uses = allowed_uses()
    found = []
    for folder, _, files in os.walk(src):
        for file_name in sorted(files):
            if not file_name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.relpath(os.path.join(folder, file_name), src).replace(os.sep, "/")
            layer = layer_of(path)
            if layer is None:
                continue
            with open(os.path.join(src, path), encoding="utf-8") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = resolve(src, path, match.group(1))
                    target_layer = layer_of(target.replace(os.sep, "/")) if target else None
                    if target_layer and target_layer not in uses[layer]:
                        found.append((path, number, f"{layer} includes {target_layer} ({match.group(1)})"))
    return [f"src/{path}:{number}: {what}" for path, number, what in sorted(found)]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    found = violations(root)
    for line in found:
        print(line)
    if found:
        print("includes of a layer above or beside (above): each layer uses only the layers below it; "
              "see tools/check_layers.py for the order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
