#!/usr/bin/python3
"""Runs one journey through the real program: run_journey.py BIN_DIR ARTIFACTS_DIR NAME.
The desktop brings its own session and accessibility buses."""

import os
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tun"))

import netns_lab  # noqa: E402
from desktop import Desktop  # noqa: E402

# Journeys that change the machine's routing run in network namespaces of their own, with a second
# namespace behind a veth pair as the network outside (root only; skipped elsewhere).
NETWORK_JOURNEYS = {"tun_mode"}


def main():
    if sys.argv[1] == "--serve-b":
        netns_lab.serve_b(int(sys.argv[2]))
        return 0
    bin_dir, artifacts_dir, name = sys.argv[1:4]
    network = None
    if name in NETWORK_JOURNEYS:
        code = netns_lab.enter_namespace_a(os.path.abspath(__file__), sys.argv[1:])
        if code is not None:
            return code
        network = netns_lab.Lab(os.path.abspath(__file__))
    # The accessibility client connects when first imported: the desktop and its bus come first.
    desktop = Desktop(os.path.join(artifacts_dir, name))
    try:
        import journeys
        journey = getattr(journeys, "journey_" + name, None)
        if journey is None:
            print(f"no journey named {name}", file=sys.stderr)
            return 2
        if network:
            journey(desktop, bin_dir, network)
        else:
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
        if network:
            network.close()


if __name__ == "__main__":
    sys.exit(main())
