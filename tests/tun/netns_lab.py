"""A two-namespace network for the TUN inbound's test and benchmark.

Namespace A (this process, after enter_namespace_a) holds the reference core; a veth pair joins
it to namespace B, which holds an HTTP server that answers with the address it saw, a SOCKS5
server (microsocks) and a small DNS server. Nothing here touches the namespaces it started from:
A is a new network and mount namespace, B a new network namespace inside it.

    A: qv-a 198.18.0.1/24 fd00:5::1/64  <== veth ==>  B: qv-b 198.18.0.2/24 fd00:5::2/64
       HTTP on B's addresses, ports 8080 and 8081; SOCKS5 on 198.18.0.2:1080; DNS on 198.18.0.2:53 (UDP and TCP); UDP echo on 7001;
       iperf3 on 5201 and a ping/pong server on 7000 for the benchmark
"""

import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

A_ADDRESS = "198.18.0.1"
B_ADDRESS = "198.18.0.2"
A_ADDRESS6 = "fd00:5::1"
B_ADDRESS6 = "fd00:5::2"
HTTP_PORTS = (8080, 8081)
SOCKS_PORT = 1080
IPERF_PORT = 5201
PONG_PORT = 7000
UDP_ECHO_PORT = 7001
DNS_NAME = "web.test"
SKIP = 77


def run(*args, check=True):
    return subprocess.run(list(args), check=check, capture_output=True, text=True)


def wait_until(predicate, timeout=20.0, what="condition"):
    """Polls `predicate` until it is true; fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    delay = 0.01
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(delay)
        delay = min(delay * 2, 0.2)


def enter_namespace_a(script, argv):
    """Re-runs `script` inside new network and mount namespaces; returns its exit code, or None
    when this process already runs inside them."""
    if os.environ.get("QV_TUN_NAMESPACE") == "A":
        return None
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
        print("SKIP: needs root, unshare and ip")
        return SKIP
    if not os.path.exists("/dev/net/tun"):
        print("SKIP: no /dev/net/tun")
        return SKIP
    probe = subprocess.run(["unshare", "--net", "--mount", "true"], capture_output=True)
    if probe.returncode != 0:
        print("SKIP: cannot create namespaces: " + probe.stderr.decode(errors="replace"))
        return SKIP
    env = dict(os.environ, QV_TUN_NAMESPACE="A")
    return subprocess.call(["unshare", "--net", "--mount", sys.executable, script] + argv, env=env)


# --- namespace B -------------------------------------------------------------------------------


def _dns_answer(query):
    """Answers A queries for DNS_NAME with B_ADDRESS; everything else gets no records (NOERROR),
    unknown names NXDOMAIN."""
    ident, flags, qdcount = struct.unpack("!HHH", query[:6])
    offset, labels = 12, []
    while query[offset] != 0:
        length = query[offset]
        labels.append(query[offset + 1 : offset + 1 + length].decode().lower())
        offset += 1 + length
    qtype = struct.unpack("!H", query[offset + 1 : offset + 3])[0]
    question = query[12 : offset + 5]
    name = ".".join(labels)
    answers = b""
    rcode = 0
    if name == DNS_NAME and qtype == 1:
        answers = b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 60, 4) + socket.inet_aton(B_ADDRESS)
    elif name != DNS_NAME:
        rcode = 3
    header = struct.pack("!HHHHHH", ident, 0x8180 | rcode, 1, 1 if answers else 0, 0, 0)
    return header + question + answers


def serve_b(ready_fd):
    """Namespace B: configures its end of the veth, starts the servers, reports readiness on
    ready_fd, then runs until stdin closes."""
    import http.server

    run("ip", "link", "set", "lo", "up")
    wait_until(lambda: run("ip", "link", "show", "qv-b", check=False).returncode == 0, what="qv-b")
    run("ip", "addr", "add", B_ADDRESS + "/24", "dev", "qv-b")
    run("ip", "addr", "add", B_ADDRESS6 + "/64", "dev", "qv-b", "nodad")
    run("ip", "link", "set", "qv-b", "up")

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            peer = self.client_address[0]
            if peer.startswith("::ffff:"):
                peer = peer[7:]
            body = ("peer=" + peer).encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    class DualStackServer(http.server.ThreadingHTTPServer):
        address_family = socket.AF_INET6
        request_queue_size = 1024
        daemon_threads = True

        def server_bind(self):
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
            super().server_bind()

    for port in HTTP_PORTS:
        server = DualStackServer(("::", port), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()

    dns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    dns.bind((B_ADDRESS, 53))

    def answer_dns():
        while True:
            query, peer = dns.recvfrom(4096)
            try:
                dns.sendto(_dns_answer(query), peer)
            except (IndexError, struct.error, UnicodeDecodeError):
                pass

    threading.Thread(target=answer_dns, daemon=True).start()

    # DNS over TCP too (two-byte length before each message), for queries that come through SOCKS.
    dns_tcp = socket.create_server((B_ADDRESS, 53), backlog=64)

    def answer_dns_tcp():
        while True:
            connection, _ = dns_tcp.accept()
            with connection:
                try:
                    length = struct.unpack("!H", connection.recv(2, socket.MSG_WAITALL))[0]
                    answer = _dns_answer(connection.recv(length, socket.MSG_WAITALL))
                    connection.sendall(struct.pack("!H", len(answer)) + answer)
                except (OSError, IndexError, struct.error, UnicodeDecodeError):
                    pass

    threading.Thread(target=answer_dns_tcp, daemon=True).start()

    echo = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    echo.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    echo.bind(("::", UDP_ECHO_PORT))

    def echo_datagrams():
        while True:
            data, peer = echo.recvfrom(65536)
            echo.sendto(data + b" from " + peer[0].replace("::ffff:", "").encode(), peer)

    threading.Thread(target=echo_datagrams, daemon=True).start()

    # For the benchmark: iperf3 for the stream, and a server that answers "ping" with "pong" and
    # closes, for short connections.
    helpers = []
    if shutil.which("iperf3"):
        helpers.append(
            subprocess.Popen(
                ["iperf3", "-s", "-p", str(IPERF_PORT)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
            )
        )
    pong = socket.create_server(("::", PONG_PORT), family=socket.AF_INET6, dualstack_ipv6=True, backlog=1024)

    def answer_pings():
        while True:
            connection, _ = pong.accept()
            with connection:
                if connection.recv(16):
                    connection.sendall(b"pong")

    threading.Thread(target=answer_pings, daemon=True).start()

    socks = subprocess.Popen(
        ["microsocks", "-i", B_ADDRESS, "-p", str(SOCKS_PORT)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
    )
    wait_until(lambda: _connects(B_ADDRESS, SOCKS_PORT), what="microsocks")
    os.write(ready_fd, b"ready\n")
    os.close(ready_fd)
    sys.stdin.read()  # until namespace A closes the pipe
    for process in [socks] + helpers:
        process.terminate()
        process.wait()


def _connects(host, port):
    try:
        with socket.create_connection((host, port), timeout=1):
            return True
    except OSError:
        return False


# --- namespace A -------------------------------------------------------------------------------


class Lab:
    """Namespace B with its servers, and the veth pair to it. Use inside namespace A."""

    def __init__(self, script):
        run("ip", "link", "set", "lo", "up")
        # Loose reverse-path filtering, as systemd sets it on desktops: packets the core translates
        # must pass it.
        for scope in ("all", "default"):
            with open("/proc/sys/net/ipv4/conf/%s/rp_filter" % scope, "w") as f:
                f.write("2")
        read_end, write_end = os.pipe()
        env = dict(os.environ, QV_TUN_NAMESPACE="B")
        self.b = subprocess.Popen(
            ["unshare", "--net", sys.executable, script, "--serve-b", str(write_end)],
            stdin=subprocess.PIPE,
            pass_fds=(write_end,),
            env=env,
            text=True,
        )
        os.close(write_end)
        # The child's namespace exists once unshare has exec'd python; its pid is that namespace's.
        wait_until(lambda: self._netns_of(self.b.pid) != self._netns_of(os.getpid()), what="namespace B")
        run("ip", "link", "add", "qv-a", "type", "veth", "peer", "name", "qv-b", "netns", str(self.b.pid))
        run("ip", "addr", "add", A_ADDRESS + "/24", "dev", "qv-a")
        run("ip", "addr", "add", A_ADDRESS6 + "/64", "dev", "qv-a", "nodad")
        run("ip", "link", "set", "qv-a", "up")
        # B is A's way out, as a home router would be.
        run("ip", "route", "add", "default", "via", B_ADDRESS)
        run("ip", "-6", "route", "add", "default", "via", B_ADDRESS6)
        with os.fdopen(read_end) as ready:
            if ready.readline().strip() != "ready":
                raise AssertionError("namespace B did not start")

    @staticmethod
    def _netns_of(pid):
        try:
            return os.readlink("/proc/%d/ns/net" % pid)
        except OSError:
            return None

    def close(self):
        if self.b.poll() is None:
            self.b.stdin.close()
            try:
                self.b.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.b.kill()
                self.b.wait()
        run("ip", "link", "del", "qv-a", check=False)

    def use_resolver(self, nameserver):
        """Points this mount namespace's resolver at `nameserver` (a bind mount over resolv.conf)."""
        handle, path = tempfile.mkstemp(prefix="qv-resolv-")
        os.write(handle, ("nameserver %s\noptions timeout:2 attempts:2\n" % nameserver).encode())
        os.close(handle)
        os.chmod(path, 0o644)
        run("mount", "--make-rprivate", "/")
        run("mount", "--bind", path, "/etc/resolv.conf")


class Core:
    """A reference core serving a pipe in a temporary home, with a line-based JSON-RPC client."""

    def __init__(self, binary, home):
        self.binary = binary
        self.home = home
        self.pipe = os.path.join(home, "core.sock")
        self.process = None
        self.sock = None
        self.buffer = b""
        self.events = []
        self.next_id = 1

    def start(self):
        self.stderr = open(os.path.join(self.home, "core-stderr.log"), "ab")
        self.process = subprocess.Popen(
            [self.binary, "ipc", "--home", self.home, "--pipe", self.pipe],
            stdout=subprocess.DEVNULL,
            stderr=self.stderr,
        )
        self.sock = wait_until(self._connect, what="the core's pipe")
        return self

    def _connect(self):
        if self.process.poll() is not None:
            raise AssertionError("the core exited with %s" % self.process.returncode)
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(self.pipe)
            return s
        except OSError:
            s.close()
            return None

    def _read_message(self, deadline):
        while b"\n" not in self.buffer:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError("the core did not answer in time")
            self.sock.settimeout(remaining)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise AssertionError("the core closed the pipe")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def request(self, method, params=None, timeout=30.0):
        ident = self.next_id
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": ident, "method": method}
        if params is not None:
            message["params"] = params
        self.sock.sendall((json.dumps(message) + "\n").encode())
        deadline = time.monotonic() + timeout
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == ident:
                return reply
            self.events.append(reply)

    def call(self, method, params=None):
        reply = self.request(method, params)
        if "error" in reply:
            raise AssertionError("%s failed: %s" % (method, reply["error"]))
        return reply.get("result")

    def wait_event(self, predicate, timeout=20.0):
        deadline = time.monotonic() + timeout
        while True:
            for event in self.events:
                if predicate(event):
                    self.events.remove(event)
                    return event
            self.events.append(self._read_message(deadline))

    def terminate(self):
        """SIGTERM, as a service stop does; returns the exit code."""
        if self.sock:
            self.sock.close()
            self.sock = None
        self.process.send_signal(signal.SIGTERM)
        code = self.process.wait(timeout=60)
        self.stderr.close()
        return code

    def kill(self):
        if self.sock:
            self.sock.close()
            self.sock = None
        self.process.kill()
        self.process.wait()
        self.stderr.close()

    def stderr_text(self):
        with open(os.path.join(self.home, "core-stderr.log"), "rb") as f:
            return f.read().decode(errors="replace")


def tun_config(ipv6=True, strict=True, socks_port=8081, dns_detour=None):
    """The configuration the app's merge writes for TUN, with this lab's outbounds and rules."""
    dns_server = {"tag": "profile-dns", "address": "udp://" + B_ADDRESS}
    if dns_detour:
        dns_server["detour"] = dns_detour
    address = ["172.18.0.1/30"] + (["fdfe:dcba:9876::1/126"] if ipv6 else [])
    return {
        "log": {"level": "debug"},
        "dns": {"servers": [dns_server], "final": "profile-dns"},
        "inbounds": [
            {
                "type": "tun",
                "tag": "tun-in",
                "auto_route": True,
                "strict_route": strict,
                "stack": "mixed",
                "route_exclude_address": ["10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"],
                "address": address,
            }
        ],
        "outbounds": [
            {"type": "direct", "tag": "direct"},
            {"type": "socks", "tag": "upstream", "server": B_ADDRESS, "server_port": SOCKS_PORT},
        ],
        "route": {"rules": [{"port": [socks_port], "outbound": "upstream"}], "final": "direct"},
    }


DEVICE = "quorvane-tun"
TABLE = 7350
PRIORITIES = range(9100, 9104)


def leftovers():
    """Every rule, route and device of the TUN inbound still present in namespace A."""
    found = []
    for family in ("-4", "-6"):
        for rule in json.loads(run("ip", "-j", family, "rule", "show").stdout or "[]"):
            if rule.get("priority") in PRIORITIES:
                found.append("rule %s %s" % (family, rule))
        routes = run("ip", "-j", family, "route", "show", "table", str(TABLE), check=False)
        if routes.returncode == 0:
            found += ["route %s %s" % (family, r) for r in json.loads(routes.stdout or "[]")]
    if run("ip", "link", "show", DEVICE, check=False).returncode == 0:
        found.append("device " + DEVICE)
    return found
