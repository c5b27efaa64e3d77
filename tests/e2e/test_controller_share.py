"""The app-facing controller against the test receiver, end to end: it connects, starts sharing,
and its video pump (every 33 ms) and audio loop feed the client from the shared rings that a
producer process writes as the broadcast extension does; completion callbacks and the delegate
run on the C core's notify thread; a stop from the receiver stops the pumps; the phone's volume
keys, through the fake volume control, step the receiver's speaker volume.

The controller is a process-wide singleton that cannot come back after destroy, so one
controller serves the whole module (liblumora_controller_e2e.so, its own C core) and the last
test destroys it while sharing. The suite's receiver listens on its own loopback address
(LUMORA_E2E_CONTROLLER_ADDR, 127.0.0.100 by default)."""

import ctypes
import glob
import json
import math
import os
import struct
import subprocess
import sys
import threading
import time

import pytest

from conftest import tr

ADDR = os.environ.get("LUMORA_E2E_CONTROLLER_ADDR", "127.0.0.100")
PASSWORD = "ctl-e2e-1"
GROUP = "group.lumora.e2e"
WIDTH, HEIGHT = 640, 360
NV12_FULL_RANGE = int.from_bytes(b"420f", "big")
PACKET_BYTES = 1776
SERV_SHARE_STOPPED = 2
MASK_SPEAKER_VOLUME = 4
MAX_HUB_VOLUME = 21
ctl_msg = tr.control
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


class Event(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_char * 32), ("a", ctypes.c_int64), ("b", ctypes.c_int64),
                ("c", ctypes.c_int64), ("on_notify", ctypes.c_uint32),
                ("reserved", ctypes.c_uint32), ("thread", ctypes.c_uint64),
                ("text", ctypes.c_char * 544)]


class State(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32) for name in (
        "share_screen", "connected", "share_audio", "audio_sign", "video_timer")] + \
        [("hub_volume", ctypes.c_int32), ("add_num", ctypes.c_int32)] + \
        [(name, ctypes.c_uint32) for name in (
            "frames", "frames_refused", "packets", "packets_refused", "bad_packet_length",
            "last_seq", "seq_gaps", "events_dropped")] + [("phone_volume", ctypes.c_float)]


class Frame(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32) for name in (
        "width", "height", "data_size", "pixel_format", "luma", "cb", "cr")]


def find_library():
    explicit = os.environ.get("LUMORA_CONTROLLER_E2E_LIB")
    if explicit:
        return explicit
    found = sorted(glob.glob(os.path.join(ROOT, "build*", "**", "tests", "e2e",
                                          "liblumora_controller_e2e.so"), recursive=True),
                   key=os.path.getmtime)
    return found[-1] if found else None


def load(path):
    lib = ctypes.CDLL(path)
    signatures = {
        "LumoraCtlE2eCreate": ([ctypes.c_char_p, ctypes.c_char_p], ctypes.c_int),
        "LumoraCtlE2eDestroy": ([], ctypes.c_int),
        "LumoraCtlE2eRingPath": ([ctypes.c_int, ctypes.c_char_p, ctypes.c_uint32], ctypes.c_int),
        "LumoraCtlE2eSetLog": ([ctypes.c_char_p], ctypes.c_int),
        "LumoraCtlE2eSetPolicy": ([ctypes.c_int, ctypes.c_int], ctypes.c_int),
        "LumoraCtlE2eConnect": ([ctypes.c_char_p, ctypes.c_char_p], ctypes.c_int),
        "LumoraCtlE2eDisconnect": ([], ctypes.c_int),
        "LumoraCtlE2eStartSharing": ([], ctypes.c_int),
        "LumoraCtlE2eStopSharing": ([], ctypes.c_int),
        "LumoraCtlE2eGetRemoteServiceStatus": ([], ctypes.c_int),
        "LumoraCtlE2eSetSpeakerVolume": ([ctypes.c_int], ctypes.c_int),
        "LumoraCtlE2ePressVolumeKey": ([ctypes.c_int], None),
        "LumoraCtlE2eSetPhoneVolume": ([ctypes.c_float], None),
        "LumoraCtlE2eNextEvent": ([ctypes.POINTER(Event)], ctypes.c_int),
        "LumoraCtlE2eGetState": ([ctypes.POINTER(State)], None),
        "LumoraCtlE2eGetFrame": ([ctypes.c_uint32, ctypes.POINTER(Frame)], ctypes.c_int),
        "LumoraCtlE2eResetCounts": ([], None),
        "LumoraCtlE2eHoldNext": ([ctypes.c_char_p], ctypes.c_int),
        "LumoraCtlE2eHolding": ([], ctypes.c_int),
        "LumoraCtlE2eRelease": ([], None),
        "LumoraMediaRecorderFramesPulled": ([], ctypes.c_uint32),
        "LumoraMediaRecorderReset": ([], None),
    }
    for name, (args, result) in signatures.items():
        func = getattr(lib, name)
        func.argtypes = args
        func.restype = result
    return lib


class Controller:
    """The library with the events it recorded so far (every event ever taken is kept)."""

    def __init__(self, lib):
        self.lib = lib
        self.seen = []

    def take(self):
        while True:
            event = Event()
            if not self.lib.LumoraCtlE2eNextEvent(ctypes.byref(event)):
                return
            self.seen.append({"kind": event.kind.decode(), "a": event.a, "b": event.b,
                              "c": event.c, "on_notify": event.on_notify,
                              "thread": event.thread, "text": event.text.decode()})

    def events(self, kind):
        self.take()
        return [e for e in self.seen if e["kind"] == kind]

    def wait_event(self, kind, predicate=lambda e: True, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            hits = [e for e in self.events(kind) if predicate(e)]
            if hits:
                return hits[0]
            if time.monotonic() > deadline:
                raise AssertionError("no %s event; seen %s" % (kind, self.seen))
            time.sleep(0.02)

    def state(self):
        state = State()
        self.lib.LumoraCtlE2eGetState(ctypes.byref(state))
        return state

    def wait_state(self, predicate, timeout=10.0):
        return tr.wait_for(lambda: predicate(self.state()), timeout)

    def frames(self):
        out = []
        frame = Frame()
        while self.lib.LumoraCtlE2eGetFrame(len(out), ctypes.byref(frame)):
            out.append((frame.width, frame.height, frame.data_size, frame.pixel_format,
                        frame.luma, frame.cb, frame.cr))
        return out

    def ring_path(self, kind):
        buffer = ctypes.create_string_buffer(1024)
        assert self.lib.LumoraCtlE2eRingPath(kind, buffer, len(buffer)) == 0
        return buffer.value.decode()

    def reset(self):
        self.take()
        self.seen = []
        self.lib.LumoraCtlE2eResetCounts()


@pytest.fixture(scope="module")
def ctl(tmp_path_factory):
    path = find_library()
    if not path or not os.path.exists(path):
        pytest.fail("liblumora_controller_e2e.so not found: build the lumora_controller_e2e "
                    "target or set LUMORA_CONTROLLER_E2E_LIB")
    lib = load(path)
    root = str(tmp_path_factory.mktemp("app_group"))
    lib.LumoraMediaRecorderReset()  # before the C core starts: it counts as not started after
    assert lib.LumoraCtlE2eCreate(root.encode(), GROUP.encode()) == 0
    log_dir = os.environ.get("LUMORA_CONTROLLER_E2E_LOG_DIR")
    if log_dir:  # the controller's and the C core's debug logs, for a look after a failure
        assert lib.LumoraCtlE2eSetLog(log_dir.encode()) == 0
    controller = Controller(lib)
    yield controller
    lib.LumoraCtlE2eDestroy()  # -1 once the last test destroyed it


@pytest.fixture(scope="module")
def certificate(tmp_path_factory):
    root = str(tmp_path_factory.mktemp("ctl_pki"))
    ca, ca_key = tr.make_ca(root, "ca")
    return tr.make_leaf(root, "receiver", ca, ca_key, ips=[ADDR], dns=["localhost"])


@pytest.fixture
def receiver(certificate):
    cert, key = certificate
    with tr.Receiver(ADDR, PASSWORD, cert, key) as started:
        started.script.speaker_volume_follows = True
        # This suite's receiver nests its replies' fields one level down, as some receivers do;
        # the other suites mostly meet the flat form.
        started.script.nested = True
        yield started


class Producer:
    """The extension's writer of both rings, in a process of its own (extension_producer.py)."""

    def __init__(self, ctl):
        self.ctl = ctl
        self.proc = None
        self.report = None

    def start(self):
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "extension_producer.py"), self.ctl.ring_path(0),
             self.ctl.ring_path(1), "60", str(WIDTH), str(HEIGHT)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return self

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self):
        """Ends the producer; its report (what it wrote, dropped, and the records that ran past
        the ring's end)."""
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.terminate()
        out, err = self.proc.communicate(timeout=10)
        assert self.proc.returncode == 0, err.decode()
        self.report = json.loads(out.decode().strip().splitlines()[-1])
        self.proc = None
        return self.report


@pytest.fixture
def producer(ctl):
    started = Producer(ctl)
    yield started
    started.stop()


@pytest.fixture
def session(ctl, receiver):
    """Fresh counts, the policy with shared sound, and the phone volume at 0.5; afterwards the
    controller is no longer sharing or connected."""
    ctl.reset()
    ctl.lib.LumoraCtlE2eSetPhoneVolume(0.5)
    assert ctl.lib.LumoraCtlE2eSetPolicy(1, 0) == 0
    yield ctl
    ctl.lib.LumoraCtlE2eRelease()
    state = ctl.state()
    if state.share_screen or state.video_timer or state.audio_sign:
        ctl.lib.LumoraCtlE2eStopSharing()
    if ctl.state().connected:
        assert ctl.lib.LumoraCtlE2eDisconnect() == 0
        ctl.wait_event("disconnect")


def main_thread_id():
    libc = ctypes.CDLL(None)
    libc.pthread_self.restype = ctypes.c_uint64
    return libc.pthread_self()


def assert_on_notify_thread(ctl):
    """Every callback and delegate call ran on the C core's notify thread, the same one each
    time, never on the test's own thread."""
    ctl.take()
    assert ctl.seen
    off = [e for e in ctl.seen if not e["on_notify"]]
    assert off == [], off
    assert len({e["thread"] for e in ctl.seen}) == 1, ctl.seen
    assert ctl.seen[0]["thread"] != main_thread_id()


def connect_and_share(ctl, receiver):
    assert ctl.lib.LumoraCtlE2eConnect(ADDR.encode(), PASSWORD.encode()) == 0
    connected = ctl.wait_event("connect", timeout=15)
    assert connected["text"] == "%s|%s" % (ADDR, receiver.script.site_name)
    assert connected["a"] == receiver.script.support_remote
    assert ctl.state().connected
    assert ctl.lib.LumoraCtlE2eStartSharing() == 0
    # The pumps run from the accepted request on, before the receiver confirms.
    state = ctl.state()
    assert state.video_timer and state.audio_sign
    assert ctl.wait_event("start", timeout=10)["a"] == 0
    assert ctl.state().share_screen


def frame_matches(frame):
    """A frame as the extension producer writes it: its size by its angle, its chroma by its luma
    (the record index)."""
    width, height, _, fmt, luma, cb, cr = frame
    want = (HEIGHT, WIDTH) if luma % 2 else (WIDTH, HEIGHT)
    return fmt == NV12_FULL_RANGE and (width, height) == want and \
        (cb, cr) == ((luma * 7) & 0xFF, (luma * 13) & 0xFF)


def pcm_of(chunk):
    return struct.unpack("<%dh" % ((len(chunk) - 12) // 2), chunk[12:])


def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / len(samples)) if samples else 0.0


def test_pumps_feed_the_client_from_the_rings_until_the_receiver_stops(session, receiver,
                                                                       producer):
    ctl = session
    connect_and_share(ctl, receiver)
    # Settle past the start, then count afresh: from here on every frame and packet is taken.
    time.sleep(0.3)
    ctl.lib.LumoraCtlE2eResetCounts()
    producer.start()
    side = receiver.media
    assert side is not None
    # Until a little past the second record that ran past the ring's end (the 98th).
    assert ctl.wait_state(lambda s: s.packets >= 60 and
                          any(f[4] >= 100 for f in ctl.frames()[-3:]), timeout=15)
    state = ctl.state()
    assert (state.frames_refused, state.packets_refused) == (0, 0)
    assert (state.bad_packet_length, state.seq_gaps) == (0, 0)
    assert state.phone_volume == 0.0  # held at 0 while sound is shared

    # Video: the newest record each tick, rotated by its angle, converted to NV12.
    frames = ctl.frames()
    assert all(frame_matches(f) and f[2] >= f[0] * f[1] * 3 // 2 for f in frames), frames
    steps = [(b[4] - a[4]) & 0xFF for a, b in zip(frames, frames[1:])]
    assert all(step <= 4 for step in steps), steps  # never an older frame
    assert sum(1 for step in steps if step > 0) >= len(steps) // 3  # and newer ones keep coming
    lumas = {f[4] for f in frames}
    # The client takes the frames on through the media service to the receiver.
    pulled = ctl.lib.LumoraMediaRecorderFramesPulled()
    assert tr.wait_for(lambda: ctl.lib.LumoraMediaRecorderFramesPulled() >= pulled + 10, 5)
    assert side.wait_for(lambda s: len(s.streams["video"]) >= 10, 5)

    # Sound: 20 ms packets, numbered without a gap, with the tone through the suppressor.
    assert side.wait_for(lambda s: len(s.audio_chunks) >= 60, 5)
    chunks = list(side.audio_chunks)
    assert all(len(c) == PACKET_BYTES for c in chunks)
    seqs = [struct.unpack_from("=H", c, 2)[0] for c in chunks]
    assert all(((b - a) & 0xFFFF) == 1 for a, b in zip(seqs, seqs[1:])), seqs
    later = [s for c in chunks[25:] for s in pcm_of(c)]
    assert rms(later) > 500, rms(later)

    # The receiver stops the share: the pumps stop while the producer goes on writing.
    assert receiver.control_send(ctl_msg.command(21007))
    share = ctl.wait_event("share")
    assert (share["a"], share["b"]) == (SERV_SHARE_STOPPED, 0)
    assert share["c"] == 0  # sharing had ended when the delegate heard of it
    state = ctl.state()
    assert (state.share_screen, state.video_timer, state.audio_sign) == (0, 0, 0)
    assert state.connected
    time.sleep(0.3)  # a tick or packet already under way ends
    before = ctl.state()
    time.sleep(1.0)
    after = ctl.state()
    assert (after.frames, after.packets) == (before.frames, before.packets)
    assert producer.running()  # still writing
    assert after.phone_volume == pytest.approx(0.5)  # the phone's own volume is back
    # Every record that ran on past the ring's end into the extra area was found and sent.
    crossing = [i for i in producer.stop()["crossing"] if i < 100]
    assert len(crossing) == 2 and all(i in lumas for i in crossing), (crossing, sorted(lumas))

    assert ctl.lib.LumoraCtlE2eDisconnect() == 0
    assert ctl.wait_event("disconnect", timeout=10)["a"] == 0
    assert not ctl.state().connected
    assert_on_notify_thread(ctl)
    assert [e["kind"] for e in ctl.seen if e["kind"] == "error"] == []


# name, what the receiver does, the share status and reason the delegate hears, whether the
# connection stands afterwards
RECEIVER_ENDS = [
    ("stops the share", lambda r: r.control_send(ctl_msg.command(21007)), (2, 0), True),
    ("closes the encoder", lambda r: r.control_send(ctl_msg.command(31003)), (2, 1), True),
    ("quits", lambda r: r.control_send(ctl_msg.command(21005)), (3, 3), False),
    ("drops the control channel", lambda r: r.close_control() or True, (3, 2), False),
]


@pytest.mark.parametrize("act,heard,stands", [c[1:] for c in RECEIVER_ENDS],
                         ids=[c[0] for c in RECEIVER_ENDS])
def test_receiver_ends_the_share_and_the_pumps_stop(session, receiver, producer, act, heard,
                                                    stands):
    ctl = session
    producer.start()
    connect_and_share(ctl, receiver)
    assert ctl.wait_state(lambda s: s.frames >= 10 and s.packets >= 10, timeout=10)
    assert act(receiver)
    share = ctl.wait_event("share")
    assert (share["a"], share["b"], share["c"]) == heard + (0,)
    state = ctl.state()
    assert (state.share_screen, state.video_timer, state.audio_sign) == (0, 0, 0)
    assert ctl.wait_state(lambda s: bool(s.connected) == stands, 5)
    if stands:
        # Sharing starts again on the same connection, and both pumps with it.
        ctl.reset()
        assert ctl.lib.LumoraCtlE2eStartSharing() == 0
        assert ctl.wait_event("start", timeout=10)["a"] == 0
        assert ctl.wait_state(lambda s: s.frames >= 10 and s.packets >= 10, timeout=10)
        assert all(frame_matches(f) for f in ctl.frames()[-5:])
    assert_on_notify_thread(ctl)


def ring_read_counter(path):
    with open(path, "rb") as ring:
        return struct.unpack("<4Q", ring.read(32))[3]


def test_without_shared_sound_only_the_pictures_leave(session, receiver, producer):
    ctl = session
    assert ctl.lib.LumoraCtlE2eSetPolicy(0, 0) == 0
    producer.start()
    connect_and_share(ctl, receiver)
    assert ctl.wait_state(lambda s: s.frames >= 20, timeout=10)
    # The sound ring is still drained, but no packet leaves and the phone keeps its volume.
    audio = ctl.ring_path(1)
    drained = ring_read_counter(audio)
    assert tr.wait_for(lambda: ring_read_counter(audio) > drained + 44100, 5)
    state = ctl.state()
    assert state.packets == 0 and not state.share_audio
    assert state.phone_volume == pytest.approx(0.5)
    assert receiver.media.wait_for(lambda s: len(s.streams["video"]) >= 10, 5)
    assert receiver.media.streams["audio"] == []
    # The volume keys are the phone's own: nothing reaches the receiver.
    ctl.lib.LumoraCtlE2ePressVolumeKey(1)
    time.sleep(0.5)
    assert receiver.speaker_volumes == []
    ctl.lib.LumoraCtlE2eStopSharing()
    assert ctl.wait_event("stop", timeout=5)["a"] == 0
    assert_on_notify_thread(ctl)


def wait_phone_silent(ctl):
    assert ctl.wait_state(lambda s: s.phone_volume == 0.0, timeout=5)


def test_volume_keys_step_the_receivers_speaker_volume(session, receiver, producer):
    ctl = session
    receiver.script.conference_state = (2, 1)  # told right after the connect answer
    producer.start()
    connect_and_share(ctl, receiver)
    conf = ctl.wait_event("conf")
    assert (conf["a"], conf["b"]) == (1, 1)  # as flags: in a conference, sharing
    # With sound shared the controller sets the receiver to 10 by itself.
    assert tr.wait_for(lambda: receiver.speaker_volumes == [10], 5), receiver.speaker_volumes
    # The app's own requests, with their callbacks.
    assert ctl.lib.LumoraCtlE2eSetSpeakerVolume(9) == 0
    ctl.wait_event("volume")
    assert ctl.lib.LumoraCtlE2eGetRemoteServiceStatus() == 0
    assert ctl.wait_event("status")["a"] == 9
    assert ctl.wait_state(lambda s: s.hub_volume == 9, 5)

    presses = [(1, 10), (1, 11), (0, None), (0, 10)]  # key, the receiver's volume it sets
    expected = [10, 9]
    for up, volume in presses:
        wait_phone_silent(ctl)  # the audio loop holds the phone at 0 between presses
        ctl.lib.LumoraCtlE2ePressVolumeKey(up)
        if volume is None:  # the down press right after an up press only clears the count
            assert ctl.wait_state(lambda s: s.add_num == 0, 5)
            time.sleep(0.5)
            assert receiver.speaker_volumes == expected
            continue
        expected.append(volume)
        assert tr.wait_for(lambda: receiver.speaker_volumes == expected, 5), \
            (receiver.speaker_volumes, expected)
        assert ctl.wait_state(lambda s, v=volume: s.hub_volume == v, 5)
    # Every change the receiver reported reached the delegate.
    assert tr.wait_for(lambda: [e["b"] for e in ctl.events("change")
                                if e["a"] == MASK_SPEAKER_VOLUME] == expected, 5), \
        ctl.events("change")

    # At the top nothing more is sent.
    assert ctl.lib.LumoraCtlE2eSetSpeakerVolume(MAX_HUB_VOLUME) == 0
    expected.append(MAX_HUB_VOLUME)
    assert ctl.wait_state(lambda s: s.hub_volume == MAX_HUB_VOLUME, 5)
    wait_phone_silent(ctl)
    ctl.lib.LumoraCtlE2ePressVolumeKey(1)
    time.sleep(0.5)
    assert receiver.speaker_volumes == expected

    # The controller's own requests (status queries and volume steps) never reached the app's
    # callbacks: one outcome for each of the app's own requests.
    assert len(ctl.events("volume")) == 2
    assert len(ctl.events("status")) == 1
    assert sum(1 for m in receiver.control_messages if m["type"] == 40002) >= 4

    # The app stops sharing: its callback, and the pumps stop.
    ctl.lib.LumoraCtlE2eStopSharing()
    assert ctl.wait_event("stop", timeout=5)["a"] == 0
    state = ctl.state()
    assert (state.share_screen, state.video_timer, state.audio_sign) == (0, 0, 0)
    assert tr.wait_for(lambda: 20006 in receiver.control_types(), 5)
    # Without a share the keys are the phone's own again.
    sent = list(receiver.speaker_volumes)
    ctl.lib.LumoraCtlE2ePressVolumeKey(1)
    time.sleep(0.5)
    assert receiver.speaker_volumes == sent
    assert_on_notify_thread(ctl)


def test_requests_left_unanswered_do_not_outlive_their_connection(session, receiver, producer):
    """A volume key's status query and step that the receiver never answers, then a disconnect:
    on the next connection the app's own requests reach its callbacks."""
    ctl = session
    producer.start()
    connect_and_share(ctl, receiver)
    assert tr.wait_for(lambda: receiver.speaker_volumes == [10], 5)
    assert ctl.lib.LumoraCtlE2eGetRemoteServiceStatus() == 0
    assert ctl.wait_event("status")["a"] == 10
    receiver.script.conference_silent = True
    wait_phone_silent(ctl)
    ctl.lib.LumoraCtlE2ePressVolumeKey(1)
    assert tr.wait_for(lambda: receiver.speaker_volumes == [10, 11], 5), receiver.speaker_volumes
    assert sum(1 for m in receiver.control_messages if m["type"] == 40002) == 2
    ctl.lib.LumoraCtlE2eStopSharing()
    ctl.wait_event("stop", timeout=5)
    assert ctl.lib.LumoraCtlE2eDisconnect() == 0
    ctl.wait_event("disconnect", timeout=10)
    receiver.script.conference_silent = False
    ctl.reset()
    assert ctl.lib.LumoraCtlE2eConnect(ADDR.encode(), PASSWORD.encode()) == 0
    ctl.wait_event("connect", timeout=15)
    assert ctl.lib.LumoraCtlE2eGetRemoteServiceStatus() == 0
    assert ctl.wait_event("status", timeout=5)["a"] == receiver.script.conference_status[2]
    assert ctl.lib.LumoraCtlE2eSetSpeakerVolume(4) == 0
    ctl.wait_event("volume", timeout=5)
    assert receiver.speaker_volumes[-1] == 4
    assert_on_notify_thread(ctl)


def test_junk_in_the_rings_is_skipped_and_sharing_goes_on(session, receiver, producer):
    ctl = session
    connect_and_share(ctl, receiver)
    # Another writer puts random counters, lengths, start words and bytes into both rings.
    junk = [subprocess.Popen([sys.executable, os.path.join(ROOT, "tests", "sdk", "ring_producer.py"),
                              "garbage", ctl.ring_path(kind), "2", str(31 + kind)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            for kind in (0, 1)]
    for proc in junk:
        _, err = proc.communicate(timeout=30)
        assert proc.returncode == 0, err.decode()
    state = ctl.state()
    assert state.share_screen and state.video_timer and state.audio_sign
    assert all(0 < f[0] <= 5000 and 0 < f[1] <= 5000 for f in ctl.frames())
    # The extension writes again: its frames and sound go through as before.
    ctl.lib.LumoraCtlE2eResetCounts()
    producer.start()
    assert ctl.wait_state(lambda s: s.packets >= 25 and
                          sum(1 for f in ctl.frames() if frame_matches(f)) >= 20, timeout=15)
    frames = ctl.frames()
    first = next(i for i, f in enumerate(frames) if frame_matches(f))
    assert all(frame_matches(f) for f in frames[first:]), frames[first:]
    state = ctl.state()
    assert (state.bad_packet_length, state.seq_gaps, state.packets_refused) == (0, 0, 0)
    assert receiver.media.wait_for(lambda s: len(s.audio_chunks) >= 25, 5)
    assert ctl.events("error") == []


def test_a_held_callback_holds_up_no_pump(session, receiver, producer):
    """The app's callback of the share start keeps the notify thread: the pumps, the volume keys
    and the requests go on without it; what the receiver says meanwhile waits its turn."""
    ctl = session
    producer.start()
    assert ctl.lib.LumoraCtlE2eConnect(ADDR.encode(), PASSWORD.encode()) == 0
    ctl.wait_event("connect", timeout=15)
    assert ctl.lib.LumoraCtlE2eHoldNext(b"start") == 0
    assert ctl.lib.LumoraCtlE2eStartSharing() == 0
    assert tr.wait_for(lambda: ctl.lib.LumoraCtlE2eHolding(), 10)
    # Sharing has started (the controller set its state before calling the app).
    assert ctl.state().share_screen
    frames, packets = ctl.state().frames, ctl.state().packets
    assert ctl.wait_state(lambda s: s.frames >= frames + 20 and s.packets >= packets + 20, 10)
    # A volume key reaches the receiver while the notify thread is held.
    assert tr.wait_for(lambda: receiver.speaker_volumes == [10], 5)
    assert ctl.wait_state(lambda s: s.phone_volume == 0.0, 5)
    ctl.lib.LumoraCtlE2ePressVolumeKey(1)
    assert tr.wait_for(lambda: len(receiver.speaker_volumes) == 2, 5), receiver.speaker_volumes
    # The receiver stops the share: its word waits behind the held callback, the pumps go on.
    assert receiver.control_send(ctl_msg.command(21007))
    time.sleep(0.5)
    assert ctl.state().share_screen and ctl.events("share") == []
    assert ctl.lib.LumoraCtlE2eHolding()
    ctl.lib.LumoraCtlE2eRelease()
    share = ctl.wait_event("share")
    assert (share["a"], share["b"], share["c"]) == (SERV_SHARE_STOPPED, 0, 0)
    state = ctl.state()
    assert (state.share_screen, state.video_timer, state.audio_sign) == (0, 0, 0)
    assert_on_notify_thread(ctl)


def test_destroy_while_sharing_stops_everything(session, receiver, producer):
    """Destroy while both pumps run and the notify thread is still inside the app's callback of
    the share start (it goes on a second later, while destroy waits for the C core to end)."""
    ctl = session
    producer.start()
    assert ctl.lib.LumoraCtlE2eHoldNext(b"start") == 0
    connect_and_share(ctl, receiver)
    assert ctl.lib.LumoraCtlE2eHolding()
    assert ctl.wait_state(lambda s: s.frames >= 10 and s.packets >= 10, timeout=10)
    release = threading.Timer(1.0, ctl.lib.LumoraCtlE2eRelease)
    release.start()
    try:
        assert ctl.lib.LumoraCtlE2eDestroy() == 0
    finally:
        release.join()
    assert not ctl.lib.LumoraCtlE2eHolding()
    state = ctl.state()  # no controller any more: its words read as zero
    assert (state.share_screen, state.video_timer, state.audio_sign) == (0, 0, 0)
    frames, packets = state.frames, state.packets
    time.sleep(0.5)
    assert (ctl.state().frames, ctl.state().packets) == (frames, packets)
    assert tr.wait_for(lambda: 20006 in receiver.control_types(), 5)
    assert producer.running()
    assert ctl.lib.LumoraCtlE2eDestroy() == -1
