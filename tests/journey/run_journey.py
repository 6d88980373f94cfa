#!/usr/bin/python3
"""Runs one journey through the real program: run_journey.py BIN_DIR ARTIFACTS_DIR NAME.
The desktop brings its own session and accessibility buses."""

import os
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import Desktop  # noqa: E402


def main():
    bin_dir, artifacts_dir, name = sys.argv[1:4]
    # The accessibility client connects when first imported: the desktop and its bus come first.
    desktop = Desktop(os.path.join(artifacts_dir, name))
    try:
        import journeys
        journey = getattr(journeys, "journey_" + name, None)
        if journey is None:
            print(f"no journey named {name}", file=sys.stderr)
            return 2
        journey(desktop, bin_dir)
        print(f"journey {name} passed")
        return 0
    except BaseException:
        traceback.print_exc()
        shot = desktop.screenshot("failure")
        print(f"journey {name} failed; screen: {shot}", file=sys.stderr)
        for log in ("program.log", "core.log", "second.log"):
            text = desktop.log_text(log)
            if text:
                print(f"--- {log} (last lines)\n" + "\n".join(text.splitlines()[-40:]), file=sys.stderr)
        app_log = os.path.join(desktop.app_home, "quorvane.log")
        if os.path.exists(app_log):
            with open(app_log, "rb") as file:
                lines = file.read().decode("utf-8", "replace").splitlines()
            print("--- quorvane.log (last lines)\n" + "\n".join(lines[-40:]), file=sys.stderr)
        return 1
    finally:
        desktop.close()


if __name__ == "__main__":
    sys.exit(main())
