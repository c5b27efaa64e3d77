"""A stand-in for the projection-code lookup service: HTTPS GET
/rkz/wireless-projection-code/getterminalinfo?UniCode=<hash>&IPAddress=<device address> with
the header "Authorization: Basic <base64 of the code>", answered by
"IPAddress=<receiver>&tmpKey=<base64 of the password>&resultCode=<code>".

Scriptable: `status` (the HTTP status of the answer), `result_code`, `silent` (no answer at
all), `body` (an exact body to answer with), `delay` (seconds before answering). Every request
is recorded in `requests`."""

import base64
import threading
import urllib.parse

from . import tls_server

PATH = "/rkz/wireless-projection-code/getterminalinfo"


def ap_hash(text):
    """The device hash the client sends as UniCode (computed here on its own)."""
    value = 0
    for index, byte in enumerate(text.encode()):
        if index % 2 == 0:
            value ^= ((value << 7) ^ byte ^ (value >> 3)) & 0xFFFFFFFF
        else:
            value ^= (~((value << 11) ^ byte ^ (value >> 5))) & 0xFFFFFFFF
        value &= 0xFFFFFFFF
    return value & 0x7FFFFFFF


class LookupService:
    """codes: {projection code: (receiver address, password)}."""

    def __init__(self, address, cert, key, codes, port=0):
        self.codes = dict(codes)
        self.status = None
        self.result_code = 0
        self.silent = False
        self.body = None
        self.delay = 0
        self.requests = []
        self._lock = threading.Lock()
        self._server = tls_server.TlsHttpServer(address, port, cert, key, self)
        self.address = address
        self.port = self._server.server_address[1]

    def start(self):
        self._server.start()
        return self

    def stop(self):
        self._server.stop()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def tls_silent(self):
        return False

    def record_event(self, kind, text):
        with self._lock:
            self.requests.append({"event": kind, "text": text})

    def handle_request_of(self, method, path, headers, body, stop_event):
        url = urllib.parse.urlsplit(path)
        query = urllib.parse.parse_qs(url.query)
        auth = headers.get("Authorization", "").strip()
        code = None
        if auth.startswith("Basic "):
            try:
                code = base64.b64decode(auth[len("Basic "):], validate=True).decode()
            except (ValueError, UnicodeDecodeError):
                code = None
        device = query.get("IPAddress", [""])[0]
        record = {"method": method, "path": url.path, "code": code, "device": device,
                  "unicode": query.get("UniCode", [""])[0]}
        record["hash_ok"] = record["unicode"] == str(ap_hash(device))
        with self._lock:
            self.requests.append(record)
        if self.silent:
            return None
        if self.delay and stop_event.wait(self.delay):
            return None
        if self.body is not None:
            return self.status or 200, self.body
        if method != "GET" or url.path != PATH or code not in self.codes:
            return self.status or 401, ""
        address, password = self.codes[code]
        text = (f"IPAddress={address}&tmpKey={base64.b64encode(password.encode()).decode()}"
                f"&resultCode={self.result_code}")
        return self.status or 200, text
