"""Lifetimes on the screen path in liblumora.so: the receiver's MTU changes and key-frame
requests arrive on the client's control thread in bursts while the app stops and plays again and
again, so that each stop's close of the media channel meets requests for that channel. Run
under the sanitizers, a request that reached a freed channel ends the process.

The library is $LUMORA_PRODUCT_LIB; the receiver's ports are fixed, so this file has a loopback
address of its own: LUMORA_E2E_SCREEN_LIFETIMES_ADDR (127.0.0.138 unless set)."""

import ctypes
import os
import threading
import time

import lumora_ctypes as lc
from conftest import app_info, tr
from test_https_handshake import assert_connected, connect, only_notification
from test_screen_path import plib, receiver_cert, started_receiver  # noqa: F401

import pytest

ADDR = os.environ.get("LUMORA_E2E_SCREEN_LIFETIMES_ADDR", "127.0.0.138")
PASSWORD = "screen-lifetimes-3"
CYCLES = 30
PLAYING_S = 0.2  # each play lasts this long before its stop: a cycle of about 0.4 s
BURST = 32  # MTU changes and key-frame requests in one control frame
MTUS = (800, 1000)  # both within what the client accepts (at most 1200)


@pytest.fixture(scope="module")
def lifetimes_cert(tmp_path_factory):
    return receiver_cert(tmp_path_factory, ADDR, "screen_lifetimes_pki")


@pytest.fixture
def receiver(lifetimes_cert):
    with started_receiver(ADDR, PASSWORD, lifetimes_cert) as started:
        yield started


def next_of(notes, wanted, timeout):
    """The next notification with one of the wanted ids (others are passed over)."""
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        assert left > 0, f"none of {wanted} within {timeout} s"
        note = notes.get(timeout=left)
        if note["id"] in wanted:
            return note


def test_requests_in_bursts_beside_stop_and_play_never_reach_a_closed_channel(plib, receiver):
    notes = lc.Notifications()
    assert plib.LumoraInitialize(app_info(), notes.callback) == lc.OK
    stop = threading.Event()
    bursts = []
    try:
        assert plib.LumoraSetPolicy(ctypes.byref(lc.SharePolicy(1, 0, 0))) == lc.OK
        connect(plib, password=PASSWORD, addresses=(ADDR,))
        assert_connected(only_notification(notes, timeout=15), receiver)

        def requests():
            for index in range(100000):  # bounded; the stop event ends it long before
                if stop.is_set():
                    return
                payload = b"".join(tr.control.command(21013, MTUS[(index + k) % 2]) +
                                   tr.control.command(21009) for k in range(BURST))
                if receiver.control_send(payload):
                    bursts.append(index)
                time.sleep(0.005)

        sender = threading.Thread(target=requests)
        sender.start()
        try:
            for cycle in range(CYCLES):
                assert plib.LumoraPlay() == lc.OK
                started = next_of(notes, (lc.NOTIFY_SHARE_STARTED, lc.NOTIFY_ERROR), 15)
                assert started["id"] == lc.NOTIFY_SHARE_STARTED, (cycle, started)
                time.sleep(PLAYING_S)
                assert plib.LumoraStop() == lc.OK
                stopped = next_of(notes, (lc.NOTIFY_SHARE_STOPPED,), 10)
                assert stopped["param1"] == 0, (cycle, stopped)
        finally:
            stop.set()
            sender.join(timeout=30)
        assert not sender.is_alive()
        assert len(bursts) > CYCLES, "the requests did not come in bursts beside the cycles"
        assert plib.LumoraDisconnect() == lc.OK
        next_of(notes, (lc.NOTIFY_DISCONNECTED,), 10)
    finally:
        stop.set()
        assert plib.LumoraUninitialize() == lc.OK
