#!/usr/bin/env python3
"""The layer check of ./dev's lint on small trees: each case is one include in one file."""

import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../tools/check_layers.py")
_spec = importlib.util.spec_from_file_location("check_layers", CHECKER)
check_layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layers)

# Headers every tree has, so includes resolve to a file of a layer.
HEADERS = [
    "app/presentation/router.h", "app/presentation/dialog_host.h", "app/app_main.h", "app/activation_entry.h",
    "app/services/tray_menu.h", "app/core/lib_core.h", "app/data/local/storage.h", "app/domain/profile.h",
    "app/utils/errors.h", "app/i18n/translations.h", "reactive/signal.h", "engine/codec.h",
    "tray_plugin/tray_protocol.h",
]

# (file, include, flagged)
CASES = [
    ("app/services/deep_link.cpp", "presentation/router.h", True),
    ("app/utils/http.cpp", "core/lib_core.h", True),
    ("app/utils/log_file.h", "domain/profile.h", True),
    ("app/core/lib_core.cpp", "data/local/storage.h", True),  # side by side
    ("app/data/local/storage.cpp", "core/lib_core.h", True),
    ("app/services/tray_menu.cpp", "dialog_host.h", True),  # a bare name found through the include folders
    ("app/services/tray_menu.cpp", "app_main.h", True),  # the start-up sequence is above the services
    ("app/i18n/translations.cpp", "utils/errors.h", True),
    ("tray_plugin/qt/plugin.cpp", "services/tray_menu.h", True),
    ("engine/codec.cpp", "reactive/signal.h", True),
    ("app/presentation/shell.cpp", "router.h", False),  # next to the including file
    ("app/presentation/shell.cpp", "app_main.h", False),
    ("app/main.cpp", "services/tray_menu.h", False),
    ("app/services/tray_menu.cpp", "engine/codec.h", False),
    ("app/domain/profile.cpp", "utils/errors.h", False),
    ("app/utils/format.cpp", "i18n/translations.h", False),
    ("app/i18n/locale.h", "reactive/signal.h", False),
    ("runner/main.cpp", "activation_entry.h", False),
    ("runner/main.cpp", "tray_plugin/tray_protocol.h", False),
    ("app/utils/http.cpp", "generated_version.h", False),  # not in the tree: generated or a system header
]


def write(root, path, text=""):
    full = os.path.join(root, "src", path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as out:
        out.write(text)


class CheckLayersTest(unittest.TestCase):
    def test_each_include_against_the_layer_order(self):
        for including, included, flagged in CASES:
            with self.subTest(including=including, included=included), tempfile.TemporaryDirectory() as root:
                for header in HEADERS:
                    write(root, header)
                write(root, including, f'#include "{included}"\n#include <QString>\n')
                found = check_layers.violations(root)
                self.assertEqual([line.split(": ")[0] for line in found], [f"src/{including}:1"] if flagged else [])

    def test_reports_every_upward_include_with_its_line(self):
        with tempfile.TemporaryDirectory() as root:
            for header in HEADERS:
                write(root, header)
            write(root, "app/utils/http.cpp", '#include "utils/errors.h"\n#include "core/lib_core.h"\n')
            write(root, "app/services/deep_link.cpp", '#include "presentation/router.h"\n')
            result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stdout.splitlines(), [
                "src/app/services/deep_link.cpp:1: services includes presentation (presentation/router.h)",
                "src/app/utils/http.cpp:2: utils includes core (core/lib_core.h)",
            ])


if __name__ == "__main__":
    unittest.main()
