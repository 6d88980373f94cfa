#!/usr/bin/env python3
"""The reference core's TUN inbound in network namespaces (see netns_lab.py).

With the TUN inbound and auto_route on, a plain `curl http://ADDRESS/` in namespace A (no proxy
settings) reaches namespace B through the core: directly or through the SOCKS upstream as the
rules say, over IPv4 and IPv6, and a name resolves through the profile's DNS. After a stop, and
after kill -9 and the next start, nothing of it is left. Usage: tun_netns_test.py --core PATH
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns_lab as lab  # noqa: E402

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, flush=True)


def curl(url, *extra):
    result = subprocess.run(
        ["curl", "-sS", "--noproxy", "*", "--max-time", "15", *extra, url], capture_output=True, text=True
    )
    return result.returncode, result.stdout, result.stderr


def conn_event(core, host, port, outbound):
    def matches(event):
        p = event.get("params", {})
        return (
            event.get("method") == "event.connEvent"
            and p.get("type") == "open"
            and p.get("host") == host
            and p.get("port") == port
            and p.get("outbound") == outbound
        )

    return core.wait_event(matches)


def carries_traffic(core):
    core.call("core.startWithContent", {"content": lab.json.dumps(lab.tun_config())})
    check(lab.run("ip", "link", "show", lab.DEVICE, check=False).returncode == 0, "the TUN device exists")
    check(lab.leftovers() != [], "auto_route added rules")

    cases = [
        # url, the address the server sees, the connection the core reports
        ("http://%s:8080/" % lab.B_ADDRESS, lab.A_ADDRESS, (lab.B_ADDRESS, 8080, "direct")),
        ("http://%s:8081/" % lab.B_ADDRESS, lab.B_ADDRESS, (lab.B_ADDRESS, 8081, "upstream")),
        ("http://[%s]:8080/" % lab.B_ADDRESS6, lab.A_ADDRESS6, (lab.B_ADDRESS6, 8080, "direct")),
        ("http://%s:8080/" % lab.DNS_NAME, lab.A_ADDRESS, (lab.DNS_NAME, 8080, "direct")),
    ]
    for url, peer, (host, port, outbound) in cases:
        code, body, error = curl(url)
        check(code == 0 and body == "peer=" + peer, "%s: expected peer=%s, got %r (curl %d: %s)" % (
            url, peer, body, code, error.strip()))
        try:
            conn_event(core, host, port, outbound)
        except AssertionError as e:
            check(False, "%s: no connection %s:%d through %s reported (%s)" % (url, host, port, outbound, e))
    # The name came from the profile's DNS through the TUN, and was routed by that name.
    try:
        conn_event(core, lab.DNS_NAME, 53, "direct")
    except AssertionError as e:
        check(False, "no DNS exchange for %s reported (%s)" % (lab.DNS_NAME, e))

    # The bytes are counted (the totals of a second).
    try:
        core.wait_event(lambda e: e.get("method") == "event.trafficUpdate" and e["params"].get("up", 0) > 0
                        and e["params"].get("down", 0) > 0)
    except AssertionError as e:
        check(False, "no traffic counted (%s)" % e)
    # Every connection ended: the count goes back to zero.
    lab.wait_until(
        lambda: core.wait_event(lambda e: e.get("method") == "event.trafficUpdate")["params"].get("connections") == 0,
        what="the connection count back at zero",
    )

    # UDP other than DNS goes direct (a flow stays a connection until idle), answers come back
    # from the address the program used.
    for family, address, own in ((lab.socket.AF_INET, lab.B_ADDRESS, lab.A_ADDRESS),
                                 (lab.socket.AF_INET6, lab.B_ADDRESS6, lab.A_ADDRESS6)):
        with lab.socket.socket(family, lab.socket.SOCK_DGRAM) as udp:
            udp.settimeout(10)
            udp.sendto(b"hello", (address, lab.UDP_ECHO_PORT))
            try:
                data, sender = udp.recvfrom(2048)
                check(data == b"hello from " + own.encode() and sender[0] == address,
                      "UDP echo over %s: %r from %s" % (address, data, sender))
                conn_event(core, address, lab.UDP_ECHO_PORT, "direct")
            except (OSError, AssertionError) as e:
                check(False, "UDP echo over %s: %s" % (address, e))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--core")
    parser.add_argument("--serve-b", type=int)
    args = parser.parse_args()
    if args.serve_b is not None:
        lab.serve_b(args.serve_b)
        return 0
    code = lab.enter_namespace_a(os.path.abspath(__file__), sys.argv[1:])
    if code is not None:
        return code

    network = lab.Lab(os.path.abspath(__file__))
    home = tempfile.mkdtemp(prefix="qv-tun-home-")
    try:
        # The profile's DNS is reached through the TUN: programs ask the device's peer address.
        network.use_resolver("172.18.0.2")
        core = lab.Core(args.core, home).start()
        carries_traffic(core)

        core.call("core.stop")
        check(lab.leftovers() == [], "after core.stop: %s" % lab.leftovers())
        code, _, _ = curl("http://%s:8080/" % lab.B_ADDRESS)
        check(code == 0, "direct traffic works again after the stop")

        # A DNS server with a proxy detour is asked over TCP through that proxy.
        core.call("core.startWithContent", {"content": lab.json.dumps(lab.tun_config(dns_detour="upstream"))})
        code, body, error = curl("http://%s:8080/" % lab.DNS_NAME)
        check(code == 0 and body == "peer=" + lab.A_ADDRESS, "DNS through SOCKS: %r (curl %d %s)" % (
            body, code, error.strip()))
        try:
            conn_event(core, lab.DNS_NAME, 53, "upstream")
        except AssertionError as e:
            check(False, "no DNS exchange through the upstream reported (%s)" % e)

        # strict_route: IPv6, which this device does not carry, cannot leave around it; without
        # strict_route it leaves by the usual routes.
        v6_url = "http://[%s]:8080/" % lab.B_ADDRESS6
        for strict, reaches in ((True, False), (False, True)):
            core.call("core.startWithContent", {"content": lab.json.dumps(lab.tun_config(ipv6=False, strict=strict))})
            code, body, error = curl(v6_url, "--connect-timeout", "5")
            check((code == 0 and body == "peer=" + lab.A_ADDRESS6) == reaches,
                  "strict_route=%s: IPv6 %s (curl %d %s)" % (strict, "should pass" if reaches else "should fail",
                                                              code, error.strip()))
        code, body, _ = curl("http://%s:8080/" % lab.B_ADDRESS)
        check(code == 0 and body == "peer=" + lab.A_ADDRESS, "IPv4 is carried without an IPv6 address")
        core.call("core.stop")

        # Without auto_route: the device is there and nothing is routed into it.
        plain = lab.tun_config()
        plain["inbounds"][0]["auto_route"] = False
        core.call("core.startWithContent", {"content": lab.json.dumps(plain)})
        check(lab.leftovers() == ["device " + lab.DEVICE], "without auto_route: %s" % lab.leftovers())

        core.call("core.startWithContent", {"content": lab.json.dumps(lab.tun_config())})
        exit_code = core.terminate()
        check(exit_code == 0, "the core exits cleanly on SIGTERM (exit %s): %s" % (exit_code, core.stderr_text()[-3000:]))
        check(lab.leftovers() == [], "after SIGTERM: %s" % lab.leftovers())

        crashed = lab.Core(args.core, home).start()
        crashed.call("core.startWithContent", {"content": lab.json.dumps(lab.tun_config())})
        crashed.kill()
        check(any(item.startswith("rule") for item in lab.leftovers()), "kill -9 leaves the rules behind")
        check(os.path.exists(os.path.join(home, "tun-routes-backup.json")), "the routing is remembered")

        next_start = lab.Core(args.core, home).start()
        lab.wait_until(lambda: lab.leftovers() == [], what="the next start to remove the rules")
        check(not os.path.exists(os.path.join(home, "tun-routes-backup.json")), "the routing record is gone")
        code, body, _ = curl("http://%s:8080/" % lab.B_ADDRESS)
        check(code == 0 and body == "peer=" + lab.A_ADDRESS, "the network works after the repair")
        check(next_start.terminate() == 0, "the repairing core exits cleanly")

        # The saved list removes only what the core adds: a rule someone else owns stays.
        lab.run("ip", "rule", "add", "priority", "9050", "lookup", "main")
        foreign = {"family": 4, "priority": 9050, "destination": "", "fwmark": 0, "unreachable": False, "table": 254}
        backup = os.path.join(home, "tun-routes-backup.json")
        with open(backup, "w") as f:
            lab.json.dump({"rules": [foreign], "routes": [{"family": 4, "table": 254, "destination": "0.0.0.0/0"}]}, f)
        careful = lab.Core(args.core, home).start()
        lab.wait_until(lambda: not os.path.exists(backup), what="the saved list to be read")
        rules = lab.run("ip", "-4", "rule", "show").stdout
        check("9050:" in rules, "a rule the core did not add survives: %s" % rules)
        check("default" in lab.run("ip", "-4", "route", "show").stdout, "the main table's default route survives")
        check(careful.terminate() == 0, "the careful core exits cleanly")
    finally:
        network.close()
        shutil.rmtree(home, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
