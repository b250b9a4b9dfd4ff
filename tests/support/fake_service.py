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
import serving  # noqa: E402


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
        self.connections = serving.Connections()
        self.silent = False
        self.stopping = threading.Event()

    def record(self, path, handler):
        with self.lock:
            self.counts[path] = self.counts.get(path, 0) + 1
            self.user_agents[path] = handler.headers.get("User-Agent")
            self.requests.append(dict(handler.record(), path=path))
            return dict(self.routes.get(path, {}))


def body_of(route):
    if "body_hex" in route:
        return bytes.fromhex(route["body_hex"])
    return route.get("body", "").encode("utf-8")


STATE = State()
NOT_FOUND = {"status": 404, "body": "<html><body><h1>Not found</h1></body></html>"}


class Handler(serving.Handler):
    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        route = STATE.record(path, self) or NOT_FOUND
        keep = bool(route.get("keep"))
        if route.get("delay"):
            STATE.stopping.wait(route["delay"])
        mode = route.get("mode", "normal")
        try:
            if mode == "hang":
                STATE.stopping.wait(60)
                self.close_connection = True
            elif mode == "big":
                body = body_of(route)
                size = route.get("size", 5 * 1024 * 1024)
                body = body[:size] + b" " * max(0, size - len(body))
                self.send_chunked(200, "application/json", body, keep)
            else:
                body = body_of(route)
                location = [("Location", route["location"])] if "location" in route else []
                self.send_head(route.get("status", 200), "application/json", len(body), keep,
                               location)
                self.wfile.write(body)
        except (OSError, ssl.SSLError):
            self.close_connection = True  # the client gave up, as it should for some routes


def before_tls(request):
    """Under "silent", a connection is accepted but gets no TLS and no answer: the client waits
    for its handshake."""
    if STATE.silent:
        STATE.stopping.wait(60)
        return False
    return True


def listener(tls):
    """A listener on a free port of 127.0.0.1, serving in the background."""
    return serving.Listener(("127.0.0.1", 0), Handler, STATE.connections, tls,
                            before_tls=before_tls).serve_in_background()


TLS_VERSIONS = {"1": "TLSv1", "1.1": "TLSv1_1", "1.2": "TLSv1_2", "1.3": "TLSv1_3"}


def tls_only_server(paths, version):
    """An HTTPS server on a free port limited to one TLS version, serving in the background."""
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(paths["server.pem"], paths["server.key"])
    tls.set_ciphers("DEFAULT:@SECLEVEL=0")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # old versions, on purpose
        tls.minimum_version = tls.maximum_version = getattr(ssl.TLSVersion, TLS_VERSIONS[version])
    return listener(tls)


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
    servers = [listener(tls), listener(None)]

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
