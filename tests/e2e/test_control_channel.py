"""The TLS control channel against the test receiver: the connect message, the heartbeat, a
receiver that goes silent or breaks the stream, and the disconnect."""

import os
import time

import pytest

import lumora_ctypes as lc
from conftest import RECEIVER_ADDR, RECEIVER_PASSWORD, tr
from test_https_handshake import assert_connected, connect, only_notification

DEFAULT_CLIENT_NAME = b"appclient default\0"


def wait_for(predicate, timeout):
    return tr.wait_for(predicate, timeout)


@pytest.mark.parametrize("stand_encrypt", [1, 0], ids=["64-byte transmit id", "31-byte transmit id"])
def test_connect_message_and_heartbeats(client, notes, receiver, stand_encrypt):
    receiver.script.use_stand_encrypt = stand_encrypt
    connect(client)
    assert_connected(only_notification(notes, timeout=15), receiver)
    # The first heartbeat goes out at once, the next ones every 2 s.
    assert wait_for(lambda: receiver.control_types().count(20003) >= 3, 8)
    first = receiver.control_messages[0]
    assert (first["kind"], first["type"], first["param"]) == ("dddd", 20000, 0)
    assert first["body"] == DEFAULT_CLIENT_NAME
    id_len = 64 if stand_encrypt else 31
    issued = receiver.issued.transmit_id.encode()
    assert first["transmit_id"] == (issued + b"\0" * 65)[:id_len]
    assert first["prefix"] == ("[%02u]" % receiver.issued.serial).encode()[:4]
    assert notes.drain(settle=0.5) == []  # answered heartbeats notify nothing


def test_disconnect_sends_quit_and_notifies(client, notes, receiver):
    connect(client)
    assert_connected(only_notification(notes, timeout=15), receiver)
    assert client.LumoraDisconnect() == lc.OK
    note = only_notification(notes, timeout=10)
    assert note["id"] == lc.NOTIFY_DISCONNECTED
    assert 20001 in receiver.control_types()
    # The connection is free again.
    connect(client)
    assert_connected(only_notification(notes, timeout=15), receiver)


# name, fault, expected share-status reason, seconds it may take
LOSSES = [
    ("heartbeats unanswered", dict(control_fault="silent_heartbeat"), 2, 14),
    ("closed mid-frame", dict(control_fault="close_mid_frame"), 2, 6),
    ("garbage", dict(control_fault="garbage"), 2, 6),
    ("oversized frame", dict(control_fault="oversized"), 2, 6),
    ("connect refused", dict(control_refuse=True), 3, 6),
]


@pytest.mark.parametrize("fields,reason,seconds", [l[1:] for l in LOSSES],
                         ids=[l[0] for l in LOSSES])
def test_lost_channel_is_one_disconnection_and_a_new_connect_works(client, notes, receiver,
                                                                   fields, reason, seconds):
    for name, value in fields.items():
        setattr(receiver.script, name, value)
    connect(client)
    assert_connected(notes.get(timeout=15), receiver)
    started = time.monotonic()
    note = only_notification(notes, timeout=seconds)
    assert (note["id"], note["param1"], note["param2"]) == (lc.NOTIFY_SHARE_STATUS,
                                                            lc.SERV_NO_CONNECTION, reason)
    if fields.get("control_fault") == "silent_heartbeat":
        assert time.monotonic() - started > 5  # more than 3 missed replies, 2 s apart

    receiver.script = tr.Script()
    connect(client)
    assert_connected(only_notification(notes, timeout=15), receiver)


def test_frames_cut_into_single_bytes_are_reassembled(client, notes, receiver):
    receiver.script.control_fault = "split"
    connect(client)
    assert_connected(only_notification(notes, timeout=15), receiver)
    # Heartbeats keep being answered byte by byte: no disconnection for more than 4 ticks.
    assert notes.drain(settle=9) == []


def test_slow_control_handshake_still_connects(client, notes, receiver):
    receiver.script.control_tls_delay = 1.5
    connect(client)
    assert_connected(only_notification(notes, timeout=15), receiver)


def test_shut_down_while_connected_closes_the_channel(lib, notes, pki):
    from conftest import app_info
    cert, key = pki["receiver"]
    with tr.Receiver(RECEIVER_ADDR, RECEIVER_PASSWORD, cert, key) as rec:
        lib.LumoraMediaRecorderReset()
        assert lib.LumoraInitialize(app_info(), notes.callback) == lc.OK
        connect(lib)
        assert_connected(notes.get(timeout=15), rec)
        assert lib.LumoraUninitialize() == lc.OK
        assert wait_for(lambda: ("control_closed", "") in rec.events, 5)
        assert 20001 in rec.control_types()


# request, notification of its result and its value, notification of the receiver's report
CONFERENCE = [
    ("mic mute", lambda lib: lib.LumoraSetRemoteMicMute(1), lc.NOTIFY_MIC_MUTE_RESULT,
     lc.NOTIFY_MIC_MUTE_CHANGED, 1),
    ("volume", lambda lib: lib.LumoraSetRemoteSpeakerVolume(9), lc.NOTIFY_SPEAKER_VOLUME_RESULT,
     lc.NOTIFY_SPEAKER_VOLUME_CHANGED, 9),
    ("leave", lambda lib: lib.LumoraLeaveConference(), lc.NOTIFY_LEAVE_CONF_RESULT, None, None),
    ("end", lambda lib: lib.LumoraEndConference(), lc.NOTIFY_END_CONF_RESULT,
     lc.NOTIFY_CHAIRMAN_CHANGED, None),
]


def test_conference_requests_state_query_and_version(client, notes, receiver):
    receiver.script.conference_state = (1, 1)
    connect(client)
    # The state follows the connect answer on the channel and may reach the app before the
    # connect result, which the HTTP thread posts once the heartbeat runs.
    first, state = sorted(notes.take(2, timeout=15), key=lambda n: n["id"])
    assert_connected(first, receiver)
    assert (state["id"], state["result"]) == (lc.NOTIFY_CONF_STATE, [1, 1])
    for name, request, result_id, change_id, value in CONFERENCE:
        assert request(client) == lc.OK, name
        received = [notes.get(timeout=5)]
        if change_id is not None:
            received.append(notes.get(timeout=5))
        assert received[0]["id"] == result_id and received[0]["result"] == 1, (name, received)
        if change_id is not None:
            assert received[1]["id"] == change_id, (name, received)
            if value is not None:
                assert received[1]["result"] == value, (name, received)
    assert client.LumoraGetRemoteServiceStatus() == lc.OK
    status = notes.get(timeout=5)
    # microphone open -> not muted; volume 7; speaker on -> not muted; chairman 1
    assert (status["id"], status["result"]) == (lc.NOTIFY_CONF_STATUS, [0, 0, 7, 0, 1, 0])
    assert client.LumoraGetSdkLastestVersion() == lc.OK
    version = notes.get(timeout=5)
    assert (version["id"], version["param1"], version["result"]) == (lc.NOTIFY_LATEST_VERSION, 0,
                                                                     b"9.9.1")
    assert notes.drain(settle=0.5) == []


RACE_REFUSED = os.environ.get("LUMORA_E2E_REFUSED_ADDR", "127.0.0.3")


@pytest.mark.parametrize("order", ["refused last", "refused first"])
def test_race_takes_the_candidate_that_connected(client, notes, receiver, order):
    # Nothing listens on the refused candidate: its connect fails at once, which also makes its
    # socket writable, so only its pending error tells it apart from the live one.
    addresses = [RECEIVER_ADDR, RACE_REFUSED]
    if order == "refused first":
        addresses.reverse()
    connect(client, addresses=addresses)
    assert_connected(only_notification(notes, timeout=15), receiver)
