#!/usr/bin/python3
"""Loopback HTTP/HTTPS server for the HTTP client's tests.

Binds 127.0.0.1 on a free port, prints "PORT <n>" once it listens, and serves until it is
terminated or its standard input closes (the test process keeps it open while it runs). HTTP/1.1 with keep-alive. Paths:

  GET  /hello        200, "hello world" with Content-Length
  POST /echo         200, the request body with Content-Length
  POST /digest       200, "<length> <sha256 hex>" of the request body
  GET  /headers      200, the request's header lines as received, one per line
  GET  /chunked      200, chunked: "part one|" "part two" with a trailer
  GET  /toclose      200, no Content-Length, body "until close", then the connection closes
                     (over TLS with close_notify)
  GET  /cut          as /toclose, but over TLS the stream ends without close_notify
  GET  /double       two complete responses to the one request, in one write
  GET  /late         200 "first", then 300 ms later a second response nobody asked for
  GET  /lengthchunked  200 with both Content-Length and Transfer-Encoding: chunked
  GET  /chunked10    an HTTP/1.0 response with Transfer-Encoding: chunked
  GET  /closeafter   200, Content-Length, "Connection: close", then the connection closes
  GET  /redirect     302 to /hello, body "moved"
  GET  /big?n=N      200, N bytes of 'x'
  GET  /nocontent    204
  GET  /bad          a malformed status line
  GET  /hangup       closes the connection without answering
"""
import argparse
import hashlib
import http.server
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # keep the test output quiet
        pass

    def _reply(self, status, body, extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _close_notify(self):
        """Ends a TLS stream in order: close_notify, and the peer's in return."""
        if not isinstance(self.connection, ssl.SSLSocket):
            return
        try:
            self.wfile.flush()
            self.connection.settimeout(5)
            self.connection.unwrap()
        except (OSError, ValueError):
            pass

    def _read_body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length) if length > 0 else b""

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/hello":
            self._reply(200, b"hello world")
        elif url.path == "/headers":
            lines = "".join("%s: %s\n" % (k, v) for k, v in self.headers.items())
            self._reply(200, lines.encode("latin-1"))
        elif url.path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"9\r\npart one|\r\n8;ext=1\r\npart two\r\n0\r\nX-Trailer: t\r\n\r\n")
        elif url.path in ("/toclose", "/cut"):
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"until close")
            self.close_connection = True
            if url.path == "/toclose":
                self._close_notify()
        elif url.path == "/double":
            one = b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst"
            two = b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond"
            self.wfile.write(one + two)
        elif url.path == "/late":
            self._reply(200, b"first")
            self.wfile.flush()
            time.sleep(0.3)
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond")
        elif url.path == "/lengthchunked":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"
                             b"Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n")
        elif url.path == "/chunked10":
            self.wfile.write(b"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             b"2\r\nok\r\n0\r\n\r\n")
            self.close_connection = True
        elif url.path == "/closeafter":
            self._reply(200, b"last one", [("Connection", "close")])
            self.close_connection = True
        elif url.path == "/redirect":
            self._reply(302, b"moved", [("Location", "/hello")])
        elif url.path == "/big":
            count = int(urllib.parse.parse_qs(url.query).get("n", ["0"])[0])
            self._reply(200, b"x" * count)
        elif url.path == "/nocontent":
            self.send_response(204)
            self.end_headers()
        elif url.path == "/bad":
            self.wfile.write(b"HTTP/1.1 2x0 Broken\r\n\r\n")
            self.close_connection = True
        elif url.path == "/hangup":
            self.close_connection = True
        else:
            self._reply(404, b"not found")

    def do_POST(self):
        body = self._read_body()
        path = urllib.parse.urlsplit(self.path).path
        if path == "/echo":
            self._reply(200, body)
        elif path == "/digest":
            self._reply(200, ("%d %s" % (len(body), hashlib.sha256(body).hexdigest())).encode())
        else:
            self._reply(404, b"not found")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, tls_context):
        self.tls_context = tls_context
        super().__init__(("127.0.0.1", 0), Handler)

    def get_request(self):
        sock, addr = self.socket.accept()
        if self.tls_context is not None:
            sock.settimeout(10)  # a client that never finishes its handshake is dropped
            sock = self.tls_context.wrap_socket(sock, server_side=True)
            sock.settimeout(None)
        return sock, addr

    def handle_error(self, request, client_address):
        pass  # refused handshakes and dropped peers are part of the tests


def exit_when_stdin_closes():
    while sys.stdin.buffer.read(4096):
        pass
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--tls13-only", action="store_true")
    args = parser.parse_args()

    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        if args.tls13_only:
            context.minimum_version = ssl.TLSVersion.TLSv1_3
    server = Server(context)
    threading.Thread(target=exit_when_stdin_closes, daemon=True).start()
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
