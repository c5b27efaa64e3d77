"""The receiver's control channel: TLS on port 4999, framed messages.

Frame: 4 ASCII bytes "[%02u]" of the session serial, payload length (u32 little-endian), payload.
Messages in a payload (headers big-endian): "dddd" type u16, param u16, length u32, content;
"cccc" type u16, param u16, value u32, value u32. A client's data message carries the transmit id
first (64 bytes when the session uses base64 keys, else 31), then the body.

Answers: 20000 (connect) -> command 21000 with 1 (accepted), or 0 and reason 4 when scripted to
refuse; 20003 (heartbeat) -> 21003. Scriptable faults (Script.control_fault): "silent_heartbeat"
(stop answering heartbeats), "close_mid_frame", "garbage", "oversized" (a frame longer than the
client's buffer), "split" (answers cut into single bytes); Script.control_refuse refuses 20000 (half a second late);
Script.control_tls_delay delays the TLS handshake by that many seconds; Script.caps_hold (an
event) holds the capability reply 21004 until the test sets it (at most 10 s); Script.caps_silent
leaves the capability record unanswered. A test ends the latest control connection from the
receiver's side with ControlSide.close_current().

Conference: 40001 (a control: type, result, value as five little-endian u32) is answered with
40002 (the same control, result 1) followed by 40001 (the change as the receiver reports it,
except for leaving);
40002 (status query) with 40003 (microphone u16, camera u16, volume, speaker, chairman, base
u32: Script.conference_status); 30000 (version query) with 31000 (system type, 64-byte version
text, 256-byte download address). Script.conference_state, when set, is sent as 21014 right
after the connect answer. Speaker-volume controls (type 2) are recorded in the receiver's
speaker_volumes; with Script.speaker_volume_follows the status reply then reports the volume last
set, as a receiver whose volume they change. Script.conference_silent leaves conference controls
and status queries unanswered (speaker volumes are still recorded); Script.conference_delay
answers them that many seconds late (the connection reads nothing meanwhile)."""

import socket
import ssl
import struct
import threading

from . import tls_server

MSG_CONNECT = 20000
MSG_QUIT = 20001
MSG_HEARTBEAT = 20003
REPLY_CONNECT = 21000
REPLY_HEARTBEAT = 21003
CONF_STATE = 21014
MSG_VERSION_QUERY = 30000
REPLY_VERSION = 31000
MSG_SUBMIT_DATA = 20004
MSG_START_SHARE = 20005
MSG_REQUEST_TOKEN = 30002
REPLY_SUBMIT_DATA = 21004
REPLY_SHARE_STARTED = 21006
REPLY_SHARE_RESULT = 21010
REPLY_TOKEN = 31002
MSG_CONF_CONTROL = 40001
MSG_CONF_QUERY = 40002
CONF_SPEAKER_VOLUME = 2  # the conference control type of the speaker volume
REPLY_CONF_STATUS = 40003
REFUSAL_DELAY_S = 0.5  # refusals and stream faults wait this long after the connect
CAPS_HOLD_MAX_S = 10.0  # the longest a held capability reply waits for its release
VERSION_TEXT = b"9.9.1"
DOWNLOAD_ADDRESS = b"https://example.invalid/lumora"


def frame(serial, payload):
    return ("[%02u]" % serial).encode()[:4] + struct.pack("<I", len(payload)) + payload


def command(msg_type, value1=0, value2=0, param=0):
    return b"cccc" + struct.pack(">HHII", msg_type, param, value1, value2)


def data(msg_type, body=b"", param=0):
    return b"dddd" + struct.pack(">HHI", msg_type, param, len(body)) + body


def common_caps(profile=8, fps=30, bandwidth=4000, level=0x55, width=1920, height=1080,
                protocol=1):
    """The receiver's common capability record: protocol (2: software H.264), level, profile,
    format, frame rate, bandwidth, skip, empty, reverse control, 16-byte data text, data width,
    height and rate, 16 bytes, two channel words, mouse (exists, payload, rate)."""
    return struct.pack("<9I", protocol, level, profile, 0, fps, bandwidth, 0, 0, 0) + \
        b"data".ljust(16, b"\0") + struct.pack("<3I", width, height, 5) + b"\0" * 16 + \
        struct.pack("<2IBBH", 0, 0, 0, 0, 0)


def parse_messages(payload):
    """[(kind, type, param, content or (value1, value2))] of one payload; raises ValueError."""
    messages = []
    offset = 0
    while offset < len(payload):
        marker = payload[offset:offset + 4]
        if marker == b"cccc":
            msg_type, param, v1, v2 = struct.unpack_from(">HHII", payload, offset + 4)
            messages.append(("cccc", msg_type, param, (v1, v2)))
            offset += 16
        elif marker == b"dddd":
            msg_type, param, length = struct.unpack_from(">HHI", payload, offset + 4)
            content = payload[offset + 12:offset + 12 + length]
            if len(content) != length:
                raise ValueError("data message runs past its frame")
            messages.append(("dddd", msg_type, param, content))
            offset += 12 + length
        else:
            raise ValueError(f"unknown marker {marker!r}")
    return messages


class ControlSide:
    """Serves the control port of one receiver; every client message is appended to
    receiver.control_messages as dicts (type, param, transmit_id, body, serial_prefix)."""

    def __init__(self, receiver, address, port, cert, key):
        self.receiver = receiver
        self.context = tls_server.server_context(cert, key)
        self.listener = socket.create_server((address, port), backlog=16)
        self.listener.settimeout(tls_server.STOP_POLL_S)
        self.stop_event = threading.Event()
        self.connections = []
        self.current = None
        self._outbox = []  # (connection, payload, sent event) for send_current
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._accept_loop, daemon=True)
        self._thread.start()

    def close(self):
        self.stop_event.set()
        self._thread.join(timeout=5)
        self.listener.close()
        with self._lock:
            for conn in self.connections:
                try:
                    conn.close()
                except OSError:
                    pass

    def _accept_loop(self):
        while not self.stop_event.is_set():
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, raw):
        script = self.receiver.script
        if script.control_tls_delay and self.stop_event.wait(script.control_tls_delay):
            raw.close()
            return
        try:
            raw.settimeout(10)
            conn = self.context.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.receiver.record_event("control_tls_failed", str(error))
            raw.close()
            return
        with self._lock:
            self.connections.append(conn)
            self.current = conn
        conn.settimeout(tls_server.STOP_POLL_S)
        buffer = b""
        try:
            while not self.stop_event.is_set():
                self._flush_outbox(conn)
                try:
                    chunk = conn.recv(4096)
                except socket.timeout:
                    continue
                if not chunk:
                    break
                buffer += chunk
                while len(buffer) >= 8:
                    length = struct.unpack_from("<I", buffer, 4)[0]
                    if len(buffer) < 8 + length:
                        break
                    prefix, payload = buffer[:4], buffer[8:8 + length]
                    buffer = buffer[8 + length:]
                    if not self._handle(conn, prefix, payload):
                        return
        except (ssl.SSLError, OSError, ValueError) as error:
            self.receiver.record_event("control_error", str(error))
        finally:
            self.receiver.record_event("control_closed", "")
            try:
                conn.close()
            except OSError:
                pass

    def send_current(self, payload):
        """Sends one framed payload on the latest control connection; False without one or when
        it is not sent within 2 s. The connection's own thread sends it (one TLS connection is
        never written and read from two threads at once)."""
        with self._lock:
            conn = self.current
            if conn is None:
                return False
            done = threading.Event()
            self._outbox.append((conn, payload, done))
        return done.wait(2.0)

    def close_current(self):
        """Ends the latest control connection as a receiver that goes away does (a TCP close
        without a quit message); False without one."""
        with self._lock:
            conn = self.current
            self.current = None
        if conn is None:
            return False
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        return True

    def _flush_outbox(self, conn):
        with self._lock:
            mine = [item for item in self._outbox if item[0] is conn]
            self._outbox = [item for item in self._outbox if item[0] is not conn]
        for _, payload, done in mine:
            self._send(conn, payload)
            done.set()

    def _send(self, conn, payload):
        issued = self.receiver.issued
        data_out = frame(issued.serial if issued else 0, payload)
        if self.receiver.script.control_fault == "split":
            for index in range(len(data_out)):
                conn.sendall(data_out[index:index + 1])
        else:
            conn.sendall(data_out)

    def _hold_caps_reply(self, hold):
        """Waits (at most CAPS_HOLD_MAX_S) until the test releases the held capability reply;
        False when the receiver stops meanwhile."""
        if hold is None:
            return True
        self.receiver.record_event("caps_held", "")
        for _ in range(int(CAPS_HOLD_MAX_S / tls_server.STOP_POLL_S)):
            if hold.is_set():
                return True
            if self.stop_event.wait(tls_server.STOP_POLL_S):
                return False
        return True

    def _handle(self, conn, prefix, payload):
        """Answers one client frame; False ends the connection."""
        script = self.receiver.script
        id_len = 64 if script.use_stand_encrypt else 31
        for kind, msg_type, param, content in parse_messages(payload):
            record = {"kind": kind, "type": msg_type, "param": param, "prefix": prefix,
                      "transmit_id": content[:id_len], "body": content[id_len:]}
            self.receiver.record_control(record)
            if msg_type == MSG_CONNECT:
                if script.control_refuse:
                    # A refusal that comes once the client counts itself connected.
                    if self.stop_event.wait(REFUSAL_DELAY_S):
                        return False
                    self._send(conn, command(REPLY_CONNECT, 0, 4))
                    continue
                self._send(conn, command(REPLY_CONNECT, 1, 0))
                if script.conference_state is not None:
                    self._send(conn, command(CONF_STATE, *script.conference_state))
                fault = script.control_fault
                # The stream faults come once the client counts itself connected.
                if fault in ("close_mid_frame", "garbage", "oversized") and \
                        self.stop_event.wait(REFUSAL_DELAY_S):
                    return False
                if fault == "close_mid_frame":
                    conn.sendall(frame(0, data(REPLY_HEARTBEAT, b"x" * 40))[:20])
                    return False
                if fault == "garbage":
                    conn.sendall(b"\x00\xffgarbage!" * 50)
                if fault == "oversized":
                    conn.sendall(b"[00]" + struct.pack("<I", 5000) + b"d" * 600)
            elif msg_type == MSG_REQUEST_TOKEN:
                self._send(conn, command(REPLY_TOKEN, script.token_result, 0))
            elif msg_type == MSG_SUBMIT_DATA:
                if script.caps_silent:
                    continue
                if not self._hold_caps_reply(script.caps_hold):
                    return False
                self._send(conn, data(REPLY_SUBMIT_DATA, script.common_caps))
            elif msg_type == MSG_START_SHARE:
                result, reason = script.share_result
                self._send(conn, command(REPLY_SHARE_RESULT, result, reason))
                if result == 0:
                    self._send(conn, command(REPLY_SHARE_STARTED))
            elif msg_type == MSG_HEARTBEAT:
                if script.control_fault != "silent_heartbeat":
                    self._send(conn, data(REPLY_HEARTBEAT))
            elif msg_type == MSG_QUIT:
                return False
            elif msg_type == MSG_CONF_CONTROL and len(record["body"]) == 20:
                ctl_type, _, value, _, _ = struct.unpack("<5I", record["body"])
                if ctl_type == CONF_SPEAKER_VOLUME:
                    self.receiver.record_speaker_volume(value)
                if script.conference_silent:
                    continue
                if script.conference_delay and self.stop_event.wait(script.conference_delay):
                    return False
                self._send(conn, data(MSG_CONF_QUERY, struct.pack("<5I", ctl_type, 1, value, 0, 0)))
                if ctl_type != 3:  # leaving is no change the receiver reports
                    self._send(conn, data(MSG_CONF_CONTROL,
                                          struct.pack("<5I", ctl_type, 0, value, 0, 0)))
            elif msg_type == MSG_CONF_QUERY and not script.conference_silent:
                if script.conference_delay and self.stop_event.wait(script.conference_delay):
                    return False
                mic, camera, volume, speaker, chairman, base = script.conference_status
                self._send(conn, data(REPLY_CONF_STATUS, struct.pack("<HHIIII", mic, camera, volume,
                                                                     speaker, chairman, base)))
            elif msg_type == MSG_VERSION_QUERY:
                body = struct.pack("<I", 1) + VERSION_TEXT.ljust(64, b"\0") + \
                    DOWNLOAD_ADDRESS.ljust(256, b"\0")
                self._send(conn, data(REPLY_VERSION, body))
        return True
