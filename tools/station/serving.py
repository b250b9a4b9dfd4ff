"""HTTP and HTTPS serving on loopback, shared by the local station's service (service.py) and the
tests' scriptable stand-in of it (tests/support/fake_service.py), so that what both tell a client
on the wire is made one way:

- connections are numbered in the order they were accepted, over all listeners of one service:
  the kernel may hand a client port out again within seconds, so the client's address names a
  connection only while it is open;
- the TLS handshake runs in the request's own thread, so a client that never completes it holds
  up nobody else;
- an answer keeps its connection open (as web servers do, so that a client that would send its
  next request on it does) or says "Connection: close" and closes it;
- a request's record as it came: request line, headers in their order, client, connection number
  and, over TLS, the protocol and whether the client resumed an earlier session.
"""

import socket
import socketserver
import ssl
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Connections:
    """The count of accepted connections of one service, shared by its listeners."""

    def __init__(self):
        self.lock = threading.Lock()
        self.count = 0

    def next(self):
        with self.lock:
            self.count += 1
            return self.count


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass  # the services log what they need themselves

    def setup(self):
        self.connection_number = self.server.connections.next()
        super().setup()

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass  # the client went away first

    def record(self):
        """The request as it came on the wire."""
        tls = isinstance(self.connection, ssl.SSLSocket)
        return {"scheme": "https" if tls else "http", "line": self.requestline,
                "headers": list(self.headers.items()), "client": list(self.client_address[:2]),
                "connection": self.connection_number,
                "tls": self.connection.version() if tls else None,
                "resumed": self.connection.session_reused if tls else None}

    def send_head(self, status, content_type, length, keep=False, headers=()):
        """Status and headers of an answer of `length` bytes; without `keep` it says, and then
        does, close the connection."""
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(length))
        if not keep:
            self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = not keep

    def send_chunked(self, status, content_type, body, keep=False):
        """The body in chunks of 64 KiB, with no total length announced."""
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Transfer-Encoding", "chunked")
        if not keep:
            self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = not keep
        for start in range(0, len(body), 65536):
            chunk = body[start:start + 65536]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        self.wfile.write(b"0\r\n\r\n")


class Listener(ThreadingHTTPServer):
    """One listening socket on `address` (127.0.0.1 or ::1), over TLS when `tls` is a server
    context. `before_tls(request)` may hold a connection before its handshake and return False to
    drop it; `on_tls_error(error)` hears of failed handshakes."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, connections, tls=None, before_tls=None,
                 on_tls_error=None):
        self.address_family = socket.AF_INET6 if ":" in address[0] else socket.AF_INET
        self.connections = connections
        self.tls = tls
        self.before_tls = before_tls
        self.on_tls_error = on_tls_error
        super().__init__(address, handler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        socketserver.TCPServer.server_bind(self)
        self.server_name = "localhost"
        self.server_port = self.server_address[1]

    def finish_request(self, request, client_address):
        if self.tls:
            if self.before_tls and not self.before_tls(request):
                request.close()
                return
            request.settimeout(10)
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except ssl.SSLEOFError:
                return  # a probe that only checked the port is open
            except (OSError, ssl.SSLError) as error:
                if self.on_tls_error:
                    self.on_tls_error(error)
                return
            request.settimeout(None)
        try:
            self.RequestHandlerClass(request, client_address, self)
        except ConnectionAbortedError:
            pass  # the answer ended the connection itself
        finally:
            try:
                request.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass  # failed transfers are what clients that give up, and the tests, provoke

    def serve_in_background(self):
        threading.Thread(target=self.serve_forever, args=(0.2,), daemon=True).start()
        return self
