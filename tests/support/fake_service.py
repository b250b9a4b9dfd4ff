#!/usr/bin/env python3
"""A scriptable stand-in for the radio-hosting service, for tests, on loopback only.

    fake_service.py --dir FOLDER

Makes a test certificate authority and a certificate for localhost / 127.0.0.1 / ::1 in FOLDER
(and a second, unrelated authority that trusts nothing here), then serves HTTPS on 127.0.0.1 and
plain HTTP on 127.0.0.1, each on a free port. Both serve the same routes and count requests.

The first line on standard output is a JSON object:
    {"https_port": N, "http_port": N, "ca": PATH, "other_ca": PATH}
After that the service reads one JSON command per line on standard input and answers each with
one JSON line on standard output:
    {"cmd": "set", "path": P, "status": 200, "body": "..." (or "body_hex"), "location": URL,
     "delay": SECONDS, "mode": "normal" | "hang" | "big", "size": BYTES, "keep": true}
        answers GET P like this from now on. "hang" reads the request and never answers; "big"
        sends the body padded with blanks to `size` bytes (default 5 MiB), chunked. "keep"
        keeps the connection open for the client's next request (else every answer says
        "Connection: close"), so that a client that would reuse a connection does.
    {"cmd": "silent", "on": true}  the HTTPS port accepts connections but never starts TLS.
    {"cmd": "tls_only", "version": "1.1"}  -> {"port": N}: one more HTTPS port, serving the same
        routes, that speaks only this TLS version ("1", "1.1", "1.2" or "1.3"), with the legacy
        ciphers and signatures older versions need allowed.
    {"cmd": "count", "path": P}    -> {"count": N, "user_agent": last User-Agent or null}
    {"cmd": "requests"}            -> {"requests": [{"path", "line", "headers": [[name, value]...],
                                      "connection", "resumed"}...]} every request as it came:
                                      request line, headers in order, the number of the
                                      connection it came on (a client port may come back for a
                                      later one) and whether it resumed a TLS session
    {"cmd": "reset"}               forgets every route and count.
A path without a route answers 404 with a small HTML page. End of standard input (the test ended,
or died) stops the service.
"""

import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import urllib.parse
import warnings

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "station"))
import certificates  # noqa: E402  (the local station's, shared)



def make_certificates(folder):
    """The service's authority and certificate, and an unrelated authority, in FOLDER."""
    paths = {name: os.path.join(folder, name) for name in
             ("ca.pem", "ca.key", "other-ca.pem", "other-ca.key", "server.pem", "server.key")}
    certificates.make_authority(paths["ca.pem"], paths["ca.key"], "Ormelund test CA")
    certificates.make_authority(paths["other-ca.pem"], paths["other-ca.key"], "Unrelated test CA")
    certificates.make_server(paths["ca.pem"], paths["ca.key"], paths["server.pem"],
                             paths["server.key"])
    return paths


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.routes = {}
        self.counts = {}
        self.user_agents = {}
        self.requests = []
        self.connections = 0
        self.silent = False
        self.stopping = threading.Event()

    def record(self, path, handler):
        with self.lock:
            self.counts[path] = self.counts.get(path, 0) + 1
            self.user_agents[path] = handler.headers.get("User-Agent")
            tls = isinstance(handler.connection, ssl.SSLSocket)
            self.requests.append({"path": path, "line": handler.requestline,
                                  "headers": list(handler.headers.items()),
                                  "connection": handler.connection_number,
                                  "resumed": handler.connection.session_reused if tls else None})
            return dict(self.routes.get(path, {}))


def body_of(route):
    if "body_hex" in route:
        return bytes.fromhex(route["body_hex"])
    return route.get("body", "").encode("utf-8")


STATE = State()
NOT_FOUND = {"status": 404, "body": "<html><body><h1>Not found</h1></body></html>"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        with STATE.lock:
            STATE.connections += 1
            self.connection_number = STATE.connections
        if self.server.tls is not None:
            if STATE.silent:
                # Accepted, but no TLS and no answer: the client waits for its handshake.
                STATE.stopping.wait(60)
                raise ConnectionAbortedError("silent")
            self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        route = STATE.record(path, self) or NOT_FOUND
        self.close_connection = not route.get("keep")
        if route.get("delay"):
            STATE.stopping.wait(route["delay"])
        mode = route.get("mode", "normal")
        try:
            if mode == "hang":
                STATE.stopping.wait(60)
            elif mode == "big":
                self.send_chunked(body_of(route), route.get("size", 5 * 1024 * 1024))
            else:
                self.send_plain(route)
        except (OSError, ssl.SSLError):
            pass  # the client gave up, as it should for some of these routes

    def send_plain(self, route):
        body = body_of(route)
        self.send_response(route.get("status", 200))
        if "location" in route:
            self.send_header("Location", route["location"])
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def send_chunked(self, body, size):
        """The body, then blanks up to `size` bytes, in chunks of no announced total length."""
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        data = body[:size] + b" " * max(0, size - len(body))
        for at in range(0, len(data), 65536):
            chunk = data[at:at + 65536]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        self.wfile.write(b"0\r\n\r\n")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, tls):
        self.tls = tls
        super().__init__(("127.0.0.1", 0), Handler)

    def handle_error(self, request, client_address):
        pass  # failed handshakes and aborted transfers are what the tests provoke


TLS_VERSIONS = {"1": "TLSv1", "1.1": "TLSv1_1", "1.2": "TLSv1_2", "1.3": "TLSv1_3"}


def tls_only_server(paths, version):
    """An HTTPS server on a free port limited to one TLS version, serving in the background."""
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(paths["server.pem"], paths["server.key"])
    tls.set_ciphers("DEFAULT:@SECLEVEL=0")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # old versions, on purpose
        tls.minimum_version = tls.maximum_version = getattr(ssl.TLSVersion, TLS_VERSIONS[version])
    server = Server(tls)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def command(line, paths, servers):
    message = json.loads(line)
    cmd = message.get("cmd")
    with STATE.lock:
        if cmd == "set":
            STATE.routes[message["path"]] = {k: v for k, v in message.items()
                                             if k not in ("cmd", "path")}
            return {"ok": True}
        if cmd == "silent":
            STATE.silent = bool(message.get("on"))
            return {"ok": True}
        if cmd == "count":
            return {"count": STATE.counts.get(message["path"], 0),
                    "user_agent": STATE.user_agents.get(message["path"])}
        if cmd == "requests":
            return {"requests": STATE.requests}
        if cmd == "tls_only":
            servers.append(tls_only_server(paths, message["version"]))
            return {"port": servers[-1].server_address[1]}
        if cmd == "reset":
            STATE.routes.clear()
            STATE.counts.clear()
            STATE.user_agents.clear()
            STATE.requests.clear()
            STATE.silent = False
            return {"ok": True}
    return {"error": "unknown command"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    folder = parser.parse_args().dir
    os.makedirs(folder, exist_ok=True)
    paths = make_certificates(folder)

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(paths["server.pem"], paths["server.key"])
    servers = [Server(tls), Server(None)]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()

    print(json.dumps({"https_port": servers[0].server_address[1],
                      "http_port": servers[1].server_address[1],
                      "ca": paths["ca.pem"], "other_ca": paths["other-ca.pem"]}), flush=True)
    for line in sys.stdin:
        if line.strip():
            try:
                answer = command(line, paths, servers)
            except (ValueError, KeyError) as error:
                answer = {"error": str(error)}
            print(json.dumps(answer), flush=True)

    STATE.stopping.set()
    for server in servers:
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    main()
