"""Conference requests in liblumora.so at the edges of a connection, as an app drives them: each
conference control and the status query has exactly one outcome, also when the connection ends
before the receiver answers (a Disconnect right behind the request, a receiver that never
answers and then goes away, a shut-down), and the receiver's report that the room was left tells
the app nothing, so that a code lookup waiting meanwhile is not taken to have failed.

The library is $LUMORA_PRODUCT_LIB; the receiver's ports are fixed, so this file has a loopback
address of its own: LUMORA_E2E_SCREEN_CONFERENCE_ADDR (127.0.0.158 unless set)."""

import os
import queue
import struct
import time

import pytest

import lumora_ctypes as lc
from conftest import app_info, tr
from test_https_handshake import assert_connected, connect, only_notification
from test_screen_path import plib, receiver_cert, started_receiver  # noqa: F401

CONF_ADDR = os.environ.get("LUMORA_E2E_SCREEN_CONFERENCE_ADDR", "127.0.0.158")
PASSWORD = "conference-3"
# How late the receiver answers the requests cut short by a Disconnect: while the client tears
# the connection down (its receive thread still reads), and after the tear-down has ended.
ANSWER_DELAYS = [("answer_during_teardown", 0.05), ("answer_after_teardown", 1.5)]
ROUNDS = 2  # connections per request and delay
END_BUDGET_S = 15  # the longest a connection's end may take to be told
SETTLE_S = 0.5  # how long a finished case is watched for a notification too many
LOOKUP_DELAY_S = 2.0  # how long the lookup service holds its answer
CODE = "ROOM-7"
LOOKUP_RECEIVER = "10.1.2.3"

SERV_NO_CONNECTION = 3
REASON_LOST = 2
UPDATES = range(13, 18)  # the receiver's own reports of a change: no request's outcome
CONF_CONTROL = 40001
CONF_QUERY = 40002
LEAVE = 3  # the control type of leaving the conference

# name, the call, its result notify id, its error status (param1 of notify 0)
REQUESTS = [
    ("mic_mute", lambda lib: lib.LumoraSetRemoteMicMute(1), 7, 6),
    ("camera_mute", lambda lib: lib.LumoraSetRemoteCameraMute(1), 10, 9),
    ("speaker_volume", lambda lib: lib.LumoraSetRemoteSpeakerVolume(9), 8, 7),
    ("speaker_mute", lambda lib: lib.LumoraSetRemoteSpeakerMute(1), 9, 8),
    ("leave", lambda lib: lib.LumoraLeaveConference(), 11, 10),
    ("end", lambda lib: lib.LumoraEndConference(), 12, 11),
    ("status", lambda lib: lib.LumoraGetRemoteServiceStatus(), lc.NOTIFY_CONF_STATUS, 5),
]
STATUS_QUERY_ERROR = 5  # the only failure told without a LumoraErrorInfo body


@pytest.fixture(scope="module")
def conference_cert(tmp_path_factory):
    return receiver_cert(tmp_path_factory, CONF_ADDR, "screen_conference_pki")


@pytest.fixture
def receiver(conference_cert):
    with started_receiver(CONF_ADDR, PASSWORD, conference_cert) as started:
        yield started


class App:
    """One app over the product library: its notifications and its client."""

    def __init__(self, lib, receiver):
        self.lib = lib
        self.receiver = receiver
        self.notes = lc.Notifications()
        self.running = False

    def __enter__(self):
        assert self.lib.LumoraInitialize(app_info(), self.notes.callback) == lc.OK
        self.running = True
        return self

    def __exit__(self, *exc):
        if self.running:
            self.uninitialize()

    def uninitialize(self):
        self.running = False
        assert self.lib.LumoraUninitialize() == lc.OK

    def connect(self):
        connect(self.lib, password=PASSWORD, addresses=(CONF_ADDR,))
        assert_connected(only_notification(self.notes, timeout=15, settle=0.3), self.receiver)

    def heard_until(self, last):
        """The notifications up to the first that matches last (id, param1), bounded in time,
        then any that follow within the settle time; the receiver's change reports left out."""
        got = []
        end = time.monotonic() + END_BUDGET_S
        while time.monotonic() < end and not (got and (got[-1]["id"], got[-1]["param1"]) == last):
            try:
                got.append(self.notes.get(timeout=max(0.05, end - time.monotonic())))
            except queue.Empty:  # judged on what came
                break
        got += self.notes.drain(settle=SETTLE_S)
        return [n for n in got if n["id"] not in UPDATES]


def conference_requests(receiver):
    return sum(1 for m in receiver.control_messages if m["type"] in (CONF_CONTROL, CONF_QUERY))


def wait_until(predicate, timeout):
    end = time.monotonic() + timeout
    while not predicate():
        assert time.monotonic() < end, "timed out"
        time.sleep(0.02)


def assert_failure(note, error):
    assert (note["id"], note["param1"]) == (lc.NOTIFY_ERROR, error), note
    # A control's failure carries its LumoraErrorInfo, the status query's none.
    assert note["has_body"] == (error != STATUS_QUERY_ERROR), note


@pytest.mark.parametrize("delay", [d[1] for d in ANSWER_DELAYS], ids=[d[0] for d in ANSWER_DELAYS])
@pytest.mark.parametrize("call,result_id,error", [r[1:] for r in REQUESTS],
                         ids=[r[0] for r in REQUESTS])
def test_a_request_cut_short_by_a_disconnect_is_answered_once_before_disconnected(
        plib, receiver, call, result_id, error, delay):
    receiver.script.conference_delay = delay
    with App(plib, receiver) as app:
        for round_ in range(ROUNDS):
            app.connect()
            assert call(plib) == lc.OK
            assert plib.LumoraDisconnect() == lc.OK
            heard = app.heard_until((lc.NOTIFY_DISCONNECTED, 0))
            ids = [(n["id"], n["param1"]) for n in heard]
            assert len(heard) == 2 and ids[-1] == (lc.NOTIFY_DISCONNECTED, 0), (round_, ids)
            # The receiver's answer, should it come in time, or the request's failure.
            if ids[0] != (result_id, 0):
                assert_failure(heard[0], error)


@pytest.mark.parametrize("end", ["loss", "uninitialize"])
def test_requests_never_answered_are_answered_when_the_connection_ends(plib, receiver, end):
    receiver.script.conference_silent = True
    with App(plib, receiver) as app:
        app.connect()
        for _, call, _, _ in REQUESTS:
            assert call(plib) == lc.OK
        wait_until(lambda: conference_requests(receiver) == len(REQUESTS), 10)
        assert app.notes.drain(settle=0.3) == []  # all seven wait for the receiver
        if end == "loss":
            assert receiver.control_close()  # the receiver goes away without a word
            last = (lc.NOTIFY_SHARE_STATUS, SERV_NO_CONNECTION)
            heard = app.heard_until(last)
        else:
            app.uninitialize()  # everything is told when it returns
            last = (lc.NOTIFY_DISCONNECTED, 0)
            heard = app.notes.drain(settle=SETTLE_S)
        ids = [(n["id"], n["param1"]) for n in heard]
        assert len(heard) == len(REQUESTS) + 1 and ids[-1] == last, ids
        if end == "loss":
            assert heard[-1]["param2"] == REASON_LOST, heard[-1]
        # Each request once, with its own failure, before the end is told.
        errors = sorted(error for _, _, _, error in REQUESTS)
        assert sorted(n["param1"] for n in heard[:-1]) == errors, ids
        for note in heard[:-1]:
            assert_failure(note, note["param1"])


def test_a_leave_report_while_a_lookup_waits_tells_nothing(plib, receiver, conference_cert):
    codes = {CODE: (LOOKUP_RECEIVER, "4711")}
    with App(plib, receiver) as app, tr.LookupService(CONF_ADDR, *conference_cert, codes) as lookup:
        app.connect()
        lookup.delay = LOOKUP_DELAY_S
        assert plib.LumoraDiscover(CODE.encode(), CONF_ADDR.encode(), lookup.port) == lc.OK
        wait_until(lambda: lookup.requests, 10)
        # The receiver reports that the room was left (as it does when another device leaves).
        report = struct.pack("<5I", LEAVE, 0, 1, 0, 0)
        assert receiver.control_send(tr.control.data(CONF_CONTROL, report))
        note = app.notes.get(timeout=15)
        assert (note["id"], note["param1"]) == (lc.NOTIFY_CODE_RESOLVED, 0), note
        assert note["result"].addresses() == [LOOKUP_RECEIVER]
        assert app.notes.drain(settle=SETTLE_S) == []


def test_requests_of_one_kind_in_flight_are_each_answered_once(plib, receiver):
    """Five microphone controls and a status query wait together; the receiver answers them in
    order, slowly, and the app disconnects once two are answered: the two keep the receiver's
    results, the other four their failure, each once, before "disconnected"."""
    mic_result, mic_error = REQUESTS[0][2], REQUESTS[0][3]
    receiver.script.conference_delay = 0.2
    with App(plib, receiver) as app:
        app.connect()
        for _ in range(5):
            assert plib.LumoraSetRemoteMicMute(1) == lc.OK
        assert plib.LumoraGetRemoteServiceStatus() == lc.OK
        early = []
        while len([n for n in early if n["id"] == mic_result]) < 2:
            early.append(app.notes.get(timeout=10))
        assert plib.LumoraDisconnect() == lc.OK
        heard = [n for n in early if n["id"] not in UPDATES] + \
            app.heard_until((lc.NOTIFY_DISCONNECTED, 0))
        ids = [(n["id"], n["param1"]) for n in heard]
        assert ids[-1] == (lc.NOTIFY_DISCONNECTED, 0) and len(ids) == 7, ids
        mic = [i for i in ids if i in ((mic_result, 0), (lc.NOTIFY_ERROR, mic_error))]
        status = [i for i in ids if i in ((lc.NOTIFY_CONF_STATUS, 0),
                                          (lc.NOTIFY_ERROR, STATUS_QUERY_ERROR))]
        assert len(mic) == 5 and len(status) == 1, ids
        # The receiver's results come first, in order; the end answers the rest.
        assert mic == sorted(mic, key=lambda i: i[0] != mic_result), ids
