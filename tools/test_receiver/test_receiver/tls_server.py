"""A threaded HTTPS server bound to a loopback address (or one of the netem bed's): each
connection gets its TLS handshake on its own thread (so a connection told to stay silent holds
nothing else up), then HTTP/1.1 requests one after the other on that connection."""

import http.server
import ipaddress
import socket
import socketserver
import ssl
import threading

STOP_POLL_S = 0.05


# The network of the netem bed (tests/netem): two namespaces of its own, joined by a virtual wire,
# in the benchmarking range, with no route out of them.
BED_NETWORK = ipaddress.ip_network("198.18.0.0/24")


def check_address(address):
    """Only 127.0.0.0/8 (and ::1) may be bound, or the netem bed's 198.18.0.0/24."""
    ip = ipaddress.ip_address(address)
    if not ip.is_loopback and ip not in BED_NETWORK:
        raise ValueError(f"{address} is not a loopback address")


def server_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    return context


class TlsHttpServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    """HTTPS on (address, port); `owner` answers the requests (see handle_request_of) and says
    through owner.tls_silent() whether a new connection's handshake is left unanswered."""

    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 16

    def __init__(self, address, port, cert, key, owner):
        check_address(address)
        self.owner = owner
        self.context = server_context(cert, key)
        self.stop_event = threading.Event()
        super().__init__((address, port), _Handler)

    def finish_request(self, request, client_address):
        request.settimeout(STOP_POLL_S)
        if self.owner.tls_silent():
            _hold_silent(request, self.stop_event)
            return
        try:
            request.settimeout(10)
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.owner.record_event("tls_failed", str(error))
            return
        tls.settimeout(None)
        self.RequestHandlerClass(tls, client_address, self)

    def start(self):
        thread = threading.Thread(target=self.serve_forever, kwargs={"poll_interval": 0.05},
                                  daemon=True)
        thread.start()
        return thread

    def stop(self):
        self.stop_event.set()
        self.shutdown()
        self.server_close()


def _hold_silent(sock, stop_event):
    """Keeps a TCP connection open without a byte of TLS until the peer or the test ends it."""
    while not stop_event.is_set():
        try:
            if sock.recv(4096) == b"":
                return
        except socket.timeout:
            continue
        except OSError:
            return


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):  # quiet: the tests read the receiver's records instead
        pass

    def _serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        reply = self.server.owner.handle_request_of(self.command, self.path, self.headers, body,
                                                    self.server.stop_event)
        if reply is None:  # stay silent; the connection ends with the test
            self.close_connection = True
            self.server.stop_event.wait()
            return
        status, text = reply
        data = text.encode("utf-8") if isinstance(text, str) else text
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = _serve
    do_POST = _serve
