"""A shut-down while a connection is being opened, in liblumora.so: LumoraConnect, then
LumoraUninitialize after a gap of 0 to 1 s, with or without a LumoraPlay and a LumoraDisconnect
between. Every request accepted before the shut-down is answered before LumoraUninitialize
returns (the connect by "connected", a play by its outcome before "disconnected"), the app hears
"disconnected" exactly once, and the receiver is told that the client quits. A connect that takes
longer than the shut-down's wait is answered and ended the same way.

The library is $LUMORA_PRODUCT_LIB; the receiver's ports are fixed, so this file has a loopback
address of its own: LUMORA_E2E_SCREEN_SHUTDOWN_ADDR (127.0.0.150 unless set)."""

import os
import time

import pytest

from conftest import tr
from test_screen_path import plib, receiver_cert, started_receiver  # noqa: F401
from test_screen_path_storm import App, CONNECTED, DISCONNECTED, PLAY_OUTCOMES, heard

ADDR = os.environ.get("LUMORA_E2E_SCREEN_SHUTDOWN_ADDR", "127.0.0.150")
PASSWORD = "shutdown-7"
GAPS_S = (0, 0.05, 0.1, 0.2, 0.5, 1.0)  # from LumoraConnect to the calls behind it
QUIT_WAIT_S = 5  # how long the receiver's record of the client's quit is waited for
# A handshake whose replies come late, each within the client's own bound for it (session 5 s,
# password 3 s, authorisation 5 s): the attempt takes about 6.5 s, more than shut-down's 5 s.
SLOW_DELAYS = {"session": 3.5, "password": 1.5, "auth": 1.5}


@pytest.fixture(scope="module")
def shutdown_cert(tmp_path_factory):
    return receiver_cert(tmp_path_factory, ADDR, "screen_shutdown_pki")


@pytest.fixture
def receiver(shutdown_cert):
    with started_receiver(ADDR, PASSWORD, shutdown_cert) as started:
        yield started


def quits(receiver):
    return receiver.control_types().count(tr.control.MSG_QUIT)


def assert_quit_told(receiver, before, label):
    """The receiver hears the client's quit (20001) once more than before: the connection was
    ended as a disconnect, not dropped."""
    deadline = time.monotonic() + QUIT_WAIT_S
    while quits(receiver) == before and time.monotonic() < deadline:
        time.sleep(0.02)
    assert quits(receiver) == before + 1, label


def shut_down_round(app, calls, gap):
    """One round: a fresh client, its connect, the gap, the calls, then shut-down. The
    notifications heard, as (id, param1)."""
    app.start()
    app.issue("connect")
    if gap:
        time.sleep(gap)
    for call in calls:
        app.issue(call)
    app.issue("uninitialize")
    return [(n["id"], n["param1"]) for n in heard(app, calls + ["uninitialize"], 0)]


def expected_words(calls):
    """"connected", the play's outcome when a play was queued, then "disconnected" once."""
    words = [(CONNECTED,)]
    if "play" in calls:
        words.append(PLAY_OUTCOMES)
    words.append((DISCONNECTED,))
    return words


# name, the calls between the connect and the shut-down.
KINDS = [
    ("plain", ["disconnect"]),
    ("play", ["play", "disconnect"]),
    ("without_disconnect", []),
    ("play_without_disconnect", ["play"]),
]


@pytest.mark.parametrize("calls", [k[1] for k in KINDS], ids=[k[0] for k in KINDS])
def test_shut_down_behind_a_connect_answers_every_request(plib, receiver, calls):
    app = App(plib, receiver, address=ADDR, password=PASSWORD)
    want = expected_words(calls)
    try:
        for gap in GAPS_S:
            before = quits(receiver)
            got = shut_down_round(app, calls, gap)
            assert len(got) == len(want) and all(g in w for g, w in zip(got, want)), (gap, got)
            assert_quit_told(receiver, before, gap)
    finally:
        if app.running:
            app.uninitialize()


def test_connect_longer_than_the_shut_down_wait_is_answered_and_ended(plib, receiver):
    receiver.script.delays = dict(SLOW_DELAYS)
    app = App(plib, receiver, address=ADDR, password=PASSWORD)
    try:
        got = shut_down_round(app, [], 0.1)
        assert got == [CONNECTED, DISCONNECTED], got
        assert_quit_told(receiver, 0, "slow connect")
    finally:
        if app.running:
            app.uninitialize()
