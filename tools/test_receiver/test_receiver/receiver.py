"""The receiver's HTTPS side (port 1444) and its control channel (port 4999, control.py): the "action.cgi" requests of a connecting client, answered as a conference-room
receiver does, with refusals, silences and delays that a test scripts beforehand.

Requests (all POST, JSON bodies and replies):
  /action.cgi?ActionID=WEB_RequestSessionID   headers User-Agent, Client-Name, Client-Feature
      -> {"success":1,"sessionID":...,"useStandEncrypt":..,"supportRemote":..,"AES-MODE":..,...}
  /action.cgi?ActionID=WEB_RequestCertificate header SessionID; body {"password":"..."}
      -> {"success":1} or {"success":0,"error":{"id":3,"code":3},"params":["<retries>"]}
  /action.cgi?ActionID=WEB_QueryAuthResult    header SessionID
      -> {} while undecided, then {"auth":1,"reason":0,"transmitID":..,"controlID":..,"key":..,
         "IV":..,"serial":..,"newSessionID":..,"retrycount":..} or {"auth":0,"reason":..}

With Script.nested set, every reply keeps only "success" at its top level and nests the other
fields one level down, as some receivers do: {"success":1,"data":{"auth":1,"reason":0,...}}.
"""

import base64
import json
import os
import secrets
import threading
import time
import urllib.parse

from . import control, media, tls_server

HTTPS_PORT = 1444
CONTROL_PORT = 4999


class Script:
    """What the receiver answers. Every field may be changed before or between connects.

    session:  "ok", ("exception", id), ("error", id), "no_session_id" or "silent"
    password: "check" (the configured password is granted, another refused), ("refuse", retries)
              or "silent"
    pending_polls: authorisation queries answered without a decision before the decision
    decision: "grant", "refuse", "none" (never decides), "no_reason", "no_iv", "short_key"
    tls_silent: accept TCP on 1444 but never answer the TLS handshake
    delays: seconds before the "session", "password" and "auth" replies
    control_refuse, control_fault, control_tls_delay: the control channel's faults (control.py)
    speaker_volume_follows: a speaker-volume control changes the volume in conference_status
    conference_silent: conference controls and status queries get no answer
    conference_delay: seconds before conference controls and status queries are answered
    common_caps, caps_hold, caps_silent, token_result, share_result: the share road's answers
              (control.py)
    nested: the replies' fields are nested under "data" (see the module's text)
    """

    def __init__(self):
        self.session = "ok"
        self.password = "check"
        self.pending_polls = 0
        self.decision = "grant"
        self.tls_silent = False
        self.delays = {}
        self.use_stand_encrypt = 1
        self.aes_mode = 1
        self.support_remote = 1
        self.server_feature = 0
        self.site_name = "Room 1"
        self.media_drop_rate = 0.0  # the share of video packets the media side drops on arrival
        self.new_style = True
        self.control_refuse = False
        self.control_fault = None
        self.control_tls_delay = 0
        self.conference_state = None
        self.conference_status = (1, 0, 7, 1, 1, 0)
        self.token_result = 0
        self.common_caps = control.common_caps()
        self.caps_hold = None  # a threading.Event: the capability reply waits until it is set
        self.caps_silent = False  # the capability record gets no reply at all
        self.share_result = (0, 0)
        self.speaker_volume_follows = False
        self.conference_silent = False
        self.conference_delay = 0
        self.nested = False


class Issued:
    """The values the receiver handed to the last client it granted."""

    def __init__(self):
        self.session_id = secrets.token_hex(16)
        self.new_session_id = secrets.token_hex(16)
        self.transmit_id = secrets.token_hex(8)
        self.control_id = secrets.token_hex(8)
        self.key = secrets.token_bytes(32)
        self.iv = secrets.token_bytes(16)
        self.serial = secrets.randbelow(0xFFFFFFFF) + 1


class Receiver:
    """One receiver on one loopback address. Records every request in `requests` (dicts with
    action, headers, body) and the projection codes/passwords it saw."""

    def __init__(self, address, password, cert, key, https_port=HTTPS_PORT,
                 control_port=CONTROL_PORT, on_event=None):
        tls_server.check_address(address)
        self.address = address
        self.password = password
        self.script = Script()
        self.issued = None
        self.requests = []
        self.events = []
        self._lock = threading.Lock()
        self._polls = 0
        self._on_event = on_event
        self._https = tls_server.TlsHttpServer(address, https_port, cert, key, self)
        self._control = None
        self._control_port = control_port
        self.media = None  # the media side of the last granted client (media.MediaSide)
        self._cert, self._key = cert, key
        self.control_messages = []
        self.speaker_volumes = []  # the values of the speaker-volume controls, in order
        self._stop = threading.Event()
        self._threads = []

    # ---- life -------------------------------------------------------------------------------
    def start(self):
        self._threads.append(self._https.start())
        self.open_control()
        return self

    def open_control(self):
        """Starts serving the control port (TLS, framed messages)."""
        if self._control is not None:
            return
        self._control = control.ControlSide(self, self.address, self._control_port, self._cert,
                                            self._key)

    def close_control(self):
        """Stops serving the control port: connects to it are refused, open channels closed."""
        if self._control is None:
            return
        self._control.close()
        self._control = None

    def control_send(self, payload):
        """Sends one payload (messages built with control.command/control.data) framed on the
        standing control connection; False when there is none."""
        side = self._control
        return side is not None and side.send_current(payload)

    def control_close(self):
        """Ends the standing control connection from the receiver's side (no quit message);
        False when there is none."""
        side = self._control
        return side is not None and side.close_current()

    def stop(self):
        self._stop.set()
        self.stop_media()
        self.close_control()
        self._https.stop()
        for thread in self._threads:
            thread.join(timeout=5)

    def start_media(self):
        """Serves the media port for the client just granted, with the key, IV, AES mode and
        serial it was issued (the client's send-time extension is bit 0 of
        script.server_feature); the side of a client granted before is stopped first."""
        self.stop_media()
        key, iv = self.issued_key_bytes()
        try:
            side = media.MediaSide(self.address, key, iv, self.script.aes_mode,
                                   self.issued.serial, drop_rate=self.script.media_drop_rate)
        except OSError as err:  # the fixed media port is taken on this address
            self.record_event("media_refused", str(err))
            return None
        self.media = side.start()
        return self.media

    def stop_media(self):
        side, self.media = self.media, None
        if side is not None:
            side.stop()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # ---- records ----------------------------------------------------------------------------
    def record_event(self, kind, text):
        with self._lock:
            self.events.append((kind, text))
        if self._on_event:
            self._on_event(kind, text)

    def record_control(self, record):
        with self._lock:
            self.control_messages.append(record)
        if self._on_event:
            self._on_event("control", str(record["type"]))

    def record_speaker_volume(self, value):
        with self._lock:
            self.speaker_volumes.append(value)
            if self.script.speaker_volume_follows:
                status = list(self.script.conference_status)
                status[2] = value
                self.script.conference_status = tuple(status)

    def control_types(self):
        with self._lock:
            return [m["type"] for m in self.control_messages]

    def tls_silent(self):
        return self.script.tls_silent

    def actions(self):
        with self._lock:
            return [r["action"] for r in self.requests]

    # ---- requests ---------------------------------------------------------------------------
    def handle_request_of(self, method, path, headers, body, stop_event):
        url = urllib.parse.urlsplit(path)
        action = urllib.parse.parse_qs(url.query).get("ActionID", [""])[0]
        record = {"method": method, "path": url.path, "action": action,
                  "headers": {k: v for k, v in headers.items()}, "body": body}
        with self._lock:
            self.requests.append(record)
        handler = {"WEB_RequestSessionID": self._session,
                   "WEB_RequestCertificate": self._certificate,
                   "WEB_QueryAuthResult": self._auth}.get(action)
        if method != "POST" or url.path != "/action.cgi" or handler is None:
            return 404, json.dumps({"success": 0, "error": {"id": 99, "code": 99}})
        step = {"WEB_RequestSessionID": "session", "WEB_RequestCertificate": "password",
                "WEB_QueryAuthResult": "auth"}[action]
        delay = self.script.delays.get(step, 0)
        if delay and stop_event.wait(delay):
            return None
        answer = handler(record)
        if answer is None or not self.script.nested:
            return answer
        status, text = answer
        return status, nest_fields(text)

    def _session(self, record):
        script = self.script
        if script.session == "silent":
            return None
        if isinstance(script.session, tuple):
            kind, ident = script.session
            return 200, json.dumps({"success": 0, kind: {"id": ident, "code": ident}})
        self.issued = Issued()
        self._polls = 0
        reply = {"success": 1, "useStandEncrypt": script.use_stand_encrypt,
                 "supportRemote": script.support_remote, "Server-Feature": script.server_feature,
                 "AES-MODE": script.aes_mode}
        if script.session != "no_session_id":
            reply["sessionID"] = self.issued.session_id
        if script.new_style:
            reply["version"] = "2.0"
            reply["sitenameBase64"] = base64.b64encode(script.site_name.encode()).decode()
        else:
            reply["devinfo"] = json.dumps({"sitename": script.site_name})
        record["ok"] = self._has_session_headers(record["headers"])
        return 200, json.dumps(reply)

    @staticmethod
    def _has_session_headers(headers):
        return (headers.get("X-Requested-With") == "XMLHttpRequest"
                and headers.get("TermType") == "VELMIRA"
                and "/" in headers.get("User-Agent", "")
                and headers.get("Client-Feature") == "1"
                and bool(headers.get("Client-Name")))

    def _session_ok(self, record):
        return self.issued is not None and record["headers"].get("SessionID") == \
            self.issued.session_id

    def _certificate(self, record):
        script = self.script
        if script.password == "silent":
            return None
        try:
            sent = json.loads(record["body"].decode("utf-8"))["password"]
        except (ValueError, KeyError, TypeError, UnicodeDecodeError):
            sent = None
        record["password"] = sent
        record["ok"] = self._session_ok(record)
        if isinstance(script.password, tuple):
            return 200, json.dumps({"success": 0, "error": {"id": 3, "code": 3},
                                    "params": [str(script.password[1])]})
        if sent != self.password or not record["ok"]:
            return 200, json.dumps({"success": 0, "error": {"id": 3, "code": 3},
                                    "params": ["4"]})
        return 200, json.dumps({"success": 1})

    def _auth(self, record):
        script = self.script
        record["ok"] = self._session_ok(record)
        with self._lock:
            self._polls += 1
            polls = self._polls
        if script.decision == "none" or polls <= script.pending_polls:
            return 200, json.dumps({"success": 1})
        if script.decision == "refuse":
            return 200, json.dumps({"auth": 0, "reason": 7, "retrycount": 2})
        if script.decision == "no_reason":
            return 200, json.dumps({"auth": 1})
        issued = self.issued
        if script.use_stand_encrypt == 1:
            key = base64.b64encode(issued.key).decode()
            iv = base64.b64encode(issued.iv).decode()
        else:
            key, iv = issued.key.hex()[:32], issued.iv.hex()[:16]
        if script.decision == "short_key":
            key = base64.b64encode(issued.key[:24]).decode()
        reply = {"auth": 1, "reason": 0, "retrycount": 3, "transmitID": issued.transmit_id,
                 "controlID": issued.control_id, "key": key, "IV": iv, "serial": issued.serial,
                 "newSessionID": issued.new_session_id}
        if script.decision == "no_iv":
            del reply["IV"]
        self.record_event("granted", issued.transmit_id)
        if script.decision not in ("short_key", "no_iv"):
            self.start_media()
        return 200, json.dumps(reply)

    def issued_key_bytes(self):
        """The 32 key and 16 IV bytes as the client must hold them."""
        if self.script.use_stand_encrypt == 1:
            return self.issued.key, self.issued.iv
        return self.issued.key.hex()[:32].encode(), self.issued.iv.hex()[:16].encode()


def nest_fields(text):
    """The reply text with every field but "success" moved into a "data" object."""
    reply = json.loads(text)
    inner = {k: v for k, v in reply.items() if k != "success"}
    nested = {"success": reply.get("success", 1)}
    if inner:
        nested["data"] = inner
    return json.dumps(nested)


def wait_for(predicate, timeout, step=0.02):
    """Polls predicate until it holds or timeout seconds pass; its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def default_state_dir():
    return os.path.join(os.path.expanduser("~"), ".cache", "lumora_test_receiver")
