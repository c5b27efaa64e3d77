"""The public calls in quick succession in liblumora.so, as an app whose user taps twice drives
them: rows of Play, Disconnect, Connect and Uninitialize issued back to back from "connected",
each row repeated. Every repetition ends in the state its last notification names (the public
status call agrees), a play cut short hears its outcome before "disconnected", one connection
ends once, and a play after the last connect of a row shares.

The library is $LUMORA_PRODUCT_LIB; the receiver's ports are fixed, so this file has a loopback
address of its own: LUMORA_E2E_SCREEN_STORM_ADDR (127.0.0.134 unless set)."""

import ctypes
import os
import queue
import time

import pytest

import lumora_ctypes as lc
from conftest import app_info
from test_https_handshake import assert_connected, connect, only_notification
from test_screen_path import plib, receiver_cert, started_receiver  # noqa: F401

STORM_ADDR = os.environ.get("LUMORA_E2E_SCREEN_STORM_ADDR", "127.0.0.134")
PASSWORD = "storm-5"
SERV_CONNECTED = 0
SERV_SHARING = 1
SERV_NO_CONNECTION = 3
ROW_BUDGET_S = 90  # watchdog: a row that has not finished by then fails
SETTLE_S = 0.3  # how long a finished repetition is watched for a notification too many

PLAY_OUTCOMES = ((lc.NOTIFY_SHARE_STARTED, 0), (lc.NOTIFY_ERROR, lc.ERR_START_SHARE))
DISCONNECTED = (lc.NOTIFY_DISCONNECTED, 0)
CONNECTED = (lc.NOTIFY_CONNECTED, 0)


@pytest.fixture(scope="module")
def storm_cert(tmp_path_factory):
    return receiver_cert(tmp_path_factory, STORM_ADDR, "screen_storm_pki")


@pytest.fixture
def receiver(storm_cert):
    with started_receiver(STORM_ADDR, PASSWORD, storm_cert) as started:
        yield started


class App:
    """One app over the product library: its notifications, and its client, started or not.
    It connects to address (this file's receiver unless given) with password."""

    def __init__(self, lib, receiver, address=STORM_ADDR, password=PASSWORD):
        self.lib = lib
        self.receiver = receiver
        self.address = address
        self.password = password
        self.notes = lc.Notifications()
        self.running = False

    def start(self):
        assert self.lib.LumoraInitialize(app_info(), self.notes.callback) == lc.OK
        self.running = True

    def uninitialize(self):
        self.running = False
        assert self.lib.LumoraUninitialize() == lc.OK

    def status(self):
        value = ctypes.c_int32(-1)
        assert self.lib.LumoraGetShareStatus(ctypes.byref(value)) == lc.OK
        return value.value

    def connect(self):
        connect(self.lib, password=self.password, addresses=(self.address,))
        assert_connected(only_notification(self.notes, timeout=15, settle=SETTLE_S),
                         self.receiver)
        assert self.status() == SERV_CONNECTED

    def stop(self):
        assert self.lib.LumoraStop() == lc.OK
        note = only_notification(self.notes, timeout=5, settle=SETTLE_S)
        assert note["id"] == lc.NOTIFY_SHARE_STOPPED, note
        assert self.status() == SERV_CONNECTED

    def play_shares(self):
        """A play on the connection starts sharing and a stop ends it."""
        assert self.lib.LumoraPlay() == lc.OK
        note = only_notification(self.notes, timeout=10, settle=SETTLE_S)
        assert (note["id"], note["param1"]) == (lc.NOTIFY_SHARE_STARTED, 0), note
        assert self.status() == SERV_SHARING
        self.stop()

    def issue(self, call):
        if call == "play":
            assert self.lib.LumoraPlay() == lc.OK
        elif call == "disconnect":
            assert self.lib.LumoraDisconnect() == lc.OK
        elif call == "connect":
            connect(self.lib, password=self.password, addresses=(self.address,))
        elif call == "uninitialize":
            self.uninitialize()
        else:
            raise AssertionError(call)


def expected_words(calls):
    """What the app must hear for calls issued back to back from "connected", as a list of the
    notifications allowed at each place: one outcome for the plays (however many were queued),
    "disconnected" once when the connection ends, then "connected" for a connect behind it."""
    ends = "disconnect" in calls or "uninitialize" in calls
    words = []
    if "play" in calls:
        words.append(PLAY_OUTCOMES if ends else (PLAY_OUTCOMES[0],))
    if ends:
        words.append((DISCONNECTED,))
    if calls[-1] == "connect":
        words.append((CONNECTED,))
    return words


def heard(app, calls, count):
    """The notifications of one repetition: up to count of them (bounded in time), then any
    that follow within the settle time."""
    got = []
    if calls[-1] != "uninitialize":  # a shut-down has delivered everything when it returns
        end = time.monotonic() + 20
        while len(got) < count and time.monotonic() < end:
            try:
                got.append(app.notes.get(timeout=max(0.05, end - time.monotonic())))
            except queue.Empty:  # the repetition is judged on what came
                break
    return got + app.notes.drain(settle=SETTLE_S)


# name, the calls issued back to back from "connected", repetitions. The stale tear-down of an
# earlier connection hit the first row about one try in three: it is repeated enough to see that
# nearly every run; the others went wrong on every try.
ROWS = [
    ("play3_disconnect_connect", ["play", "play", "play", "disconnect", "connect"], 10),
    ("play2", ["play", "play"], 2),
    ("play_disconnect", ["play", "disconnect"], 2),
    ("play_uninitialize", ["play", "uninitialize"], 2),
    ("disconnect_uninitialize", ["disconnect", "uninitialize"], 2),
]


@pytest.mark.parametrize("calls,repeats", [r[1:] for r in ROWS], ids=[r[0] for r in ROWS])
def test_calls_in_quick_succession_end_in_the_state_last_notified(plib, receiver, calls,
                                                                  repeats):
    app = App(plib, receiver)
    app.start()
    deadline = time.monotonic() + ROW_BUDGET_S
    try:
        app.connect()
        want = expected_words(calls)
        for repeat in range(repeats):
            assert time.monotonic() < deadline, "row over its time budget at %d" % repeat
            for call in calls:
                app.issue(call)
            got = [(n["id"], n["param1"]) for n in heard(app, calls, len(want))]
            assert len(got) == len(want) and all(g in w for g, w in zip(got, want)), \
                (repeat, got)
            # The state the last notification names, through the public status call; then back
            # to "connected" for the next repetition.
            if calls[-1] == "uninitialize":
                app.start()
                assert app.status() == SERV_NO_CONNECTION, repeat
                app.connect()
            elif got[-1] == CONNECTED:
                assert app.status() == SERV_CONNECTED, repeat
            elif got[-1] == DISCONNECTED:
                assert app.status() == SERV_NO_CONNECTION, repeat
                app.connect()
            else:
                assert app.status() == SERV_SHARING, repeat
                app.stop()
        # The connection the row ends on still shares.
        app.play_shares()
    finally:
        if app.running:
            app.uninitialize()
