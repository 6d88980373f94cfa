"""Loopback servers a journey needs: a web server (subscription, a page to fetch, the delay-test
answer) and SOCKS5 upstreams that count the connections they carry."""

import http.server
import select
import socket
import socketserver
import struct
import threading


class WebServer:
    """Serves fixed bodies by path; /generate_204 answers 204. Every request is recorded."""

    def __init__(self):
        self.bodies = {}
        self.requests = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                owner.requests.append((self.path, dict(self.headers)))
                if self.path.startswith("/generate_204"):
                    self.send_response(204)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                entry = owner.bodies.get(self.path.split("?", 1)[0])
                if entry is None:
                    self.send_error(404)
                    return
                body, headers = entry
                self.send_response(200)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self.port = self._server.server_address[1]
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def serve(self, path, body, headers=None):
        self.bodies[path] = (body.encode() if isinstance(body, str) else body, headers or {})

    def close(self):
        self._server.shutdown()
        self._server.server_close()


class SocksUpstream:
    """A SOCKS5 server without authentication that relays CONNECT and counts the connections."""

    def __init__(self):
        self.connections = 0
        self.targets = []
        self._lock = threading.Lock()
        owner = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                client = self.request
                try:
                    greeting = client.recv(2)
                    if len(greeting) < 2 or greeting[0] != 5:
                        return
                    client.recv(greeting[1])
                    client.sendall(b"\x05\x00")
                    head = client.recv(4)
                    if len(head) < 4 or head[1] != 1:
                        client.sendall(b"\x05\x07\x00\x01" + bytes(6))
                        return
                    kind = head[3]
                    if kind == 1:
                        host = socket.inet_ntoa(client.recv(4))
                    elif kind == 3:
                        host = client.recv(client.recv(1)[0]).decode()
                    else:
                        host = socket.inet_ntop(socket.AF_INET6, client.recv(16))
                    port = struct.unpack("!H", client.recv(2))[0]
                    try:
                        upstream = socket.create_connection((host, port), timeout=10)
                    except OSError:
                        client.sendall(b"\x05\x05\x00\x01" + bytes(6))
                        return
                    with owner._lock:
                        owner.connections += 1
                        owner.targets.append((host, port))
                    client.sendall(b"\x05\x00\x00\x01" + bytes(6))
                    _relay(client, upstream)
                finally:
                    client.close()

        class Server(socketserver.ThreadingTCPServer):
            daemon_threads = True
            allow_reuse_address = True

        self._server = Server(("127.0.0.1", 0), Handler)
        self.port = self._server.server_address[1]
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()


def _relay(a, b):
    sockets = [a, b]
    try:
        while True:
            readable, _, _ = select.select(sockets, [], [], 30)
            if not readable:
                return
            for source in readable:
                data = source.recv(65536)
                if not data:
                    return
                (b if source is a else a).sendall(data)
    finally:
        b.close()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
