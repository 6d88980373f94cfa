#!/usr/bin/env python3
"""TUN inbound figures, in network namespaces of their own (tests/tun/netns_lab.py).

In one run: one TCP stream (iperf3) over the veth pair directly and then through the TUN inbound
(auto_route, direct outbound), the throughput of each and their ratio, and the core's CPU time
per GB carried; then 1,000 short connections through the TUN (and directly, for comparison):
connections per second and the p50/p99 of connect() and of a one-message exchange.

Usage: tun_bench.py --core PATH [--seconds N] [--connections N] [--mtu N]
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tun"))
import netns_lab as lab  # noqa: E402


def cpu_seconds(pid):
    """User plus system time of a process so far (all its threads)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_cpu(pid):
    """CPU seconds so far per thread name of a process."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1 : stat.rindex(")")]
        fields = stat.rsplit(")", 1)[1].split()
        out[name] = out.get(name, 0) + (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return out


def stream(seconds):
    """One TCP stream to B's iperf3; returns (bits per second, bytes) as the receiver counted."""
    result = subprocess.run(
        ["iperf3", "-c", lab.B_ADDRESS, "-p", str(lab.IPERF_PORT), "-t", str(seconds), "-J"],
        capture_output=True,
        text=True,
        timeout=seconds + 60,
    )
    if result.returncode != 0:
        raise RuntimeError("iperf3 failed: " + result.stdout[-500:] + result.stderr[-500:])
    end = json.loads(result.stdout)["end"]["sum_received"]
    return end["bits_per_second"], end["bytes"]


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def short_connections(count):
    """`count` sequential connections to B's ping/pong server; per connection the connect() time
    and the time until the answer. Returns (connections per second, connect times, exchange times)."""
    connects, exchanges = [], []
    started = time.perf_counter()
    for _ in range(count):
        t0 = time.perf_counter()
        with socket.create_connection((lab.B_ADDRESS, lab.PONG_PORT), timeout=10) as s:
            t1 = time.perf_counter()
            s.sendall(b"ping")
            if s.recv(4) != b"pong":
                raise RuntimeError("no pong")
            t2 = time.perf_counter()
        connects.append(t1 - t0)
        exchanges.append(t2 - t0)
    return count / (time.perf_counter() - started), connects, exchanges


def ms(value):
    return "%.3f ms" % (value * 1000)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--core")
    parser.add_argument("--serve-b", type=int)
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--connections", type=int, default=1000)
    parser.add_argument("--mtu", type=int, help="the device's MTU (default: the core's)")
    args = parser.parse_args()
    if args.serve_b is not None:
        lab.serve_b(args.serve_b)
        return 0
    code = lab.enter_namespace_a(os.path.abspath(__file__), sys.argv[1:])
    if code is not None:
        if code == lab.SKIP:
            print("tun_bench: skipped (needs root and network namespaces)")
            return 0
        return code
    if not shutil.which("iperf3"):
        print("tun_bench: skipped (iperf3 missing)")
        return 0

    network = lab.Lab(os.path.abspath(__file__))
    home = tempfile.mkdtemp(prefix="qv-tun-bench-")
    try:
        print("load before: " + subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
        direct_bps, _ = stream(args.seconds)
        direct_rate, direct_connects, direct_exchanges = short_connections(args.connections)

        core = lab.Core(args.core, home).start()
        config = lab.tun_config(ipv6=False)
        config["log"]["level"] = "warn"
        if args.mtu:
            config["inbounds"][0]["mtu"] = args.mtu
        core.call("core.startWithContent", {"content": json.dumps(config)})
        cpu_before = cpu_seconds(core.process.pid)
        threads_before = thread_cpu(core.process.pid)
        tun_bps, tun_bytes = stream(args.seconds)
        cpu_stream = cpu_seconds(core.process.pid) - cpu_before
        threads_after = thread_cpu(core.process.pid)
        tun_rate, tun_connects, tun_exchanges = short_connections(args.connections)
        core.terminate()

        print("one TCP stream, %d s:" % args.seconds)
        print("  direct over veth : %8.2f Gbit/s" % (direct_bps / 1e9))
        print("  through TUN      : %8.2f Gbit/s" % (tun_bps / 1e9))
        print("  ratio TUN/direct : %8.3f" % (tun_bps / direct_bps))
        print("  core CPU per GB  : %8.3f s (%.2f s for %.2f GB)" % (
            cpu_stream / (tun_bytes / 1e9), cpu_stream, tun_bytes / 1e9))
        for name, seconds in sorted(threads_after.items()):
            spent = seconds - threads_before.get(name, 0)
            if spent > 0:
                print("    thread %-14s %.2f s of CPU (%.0f%% of the stream's time)" % (
                    name, spent, 100 * spent / args.seconds))
        print("%d short connections (connect, send, answer, close):" % args.connections)
        for label, rate, connects, exchanges in (
            ("direct", direct_rate, direct_connects, direct_exchanges),
            ("TUN", tun_rate, tun_connects, tun_exchanges),
        ):
            print("  %-6s %8.0f conn/s   connect p50 %s p99 %s   answer p50 %s p99 %s" % (
                label, rate, ms(percentile(connects, 0.5)), ms(percentile(connects, 0.99)),
                ms(percentile(exchanges, 0.5)), ms(percentile(exchanges, 0.99))))
        print("load after: " + subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
    finally:
        network.close()
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
