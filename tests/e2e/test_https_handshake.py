"""The receiver handshake over HTTPS, the control channel it opens, and the projection-code
lookup, against the test receiver and its lookup stand-in on this suite's loopback address. The
session values the client stored are read through the e2e library's session observer."""

import base64
import glob
import gzip
import os

import pytest

import lumora_ctypes as lc
from conftest import LOOKUP_ADDR, RECEIVER_ADDR, RECEIVER_PASSWORD, tr



def assert_connected(note, receiver):
    assert (note["id"], note["param1"]) == (lc.NOTIFY_CONNECTED, 0), note
    info = note["result"]
    assert info.deviceAddress.decode() == receiver.address
    assert info.deviceName.decode() == receiver.script.site_name
    assert info.isSupportRemote == receiver.script.support_remote


def connect(lib, password=RECEIVER_PASSWORD, addresses=(RECEIVER_ADDR,)):
    encoded = [a.encode() for a in addresses]
    assert lib.LumoraConnect(4999, len(encoded), lc.address_list(*encoded),
                             password.encode()) == lc.OK


def only_notification(notes, timeout, settle=1.0):
    """The one notification of an attempt; fails when none comes or a second one follows."""
    first = notes.get(timeout=timeout)
    extra = notes.drain(settle=settle)
    assert extra == [], f"more than one notification: {first} then {extra}"
    return first


def connect_and_play(lib, notes, receiver, password, address):
    """Connects to the receiver on address and plays until sharing has started; the receiver's
    media side."""
    connect(lib, password=password, addresses=(address,))
    assert_connected(only_notification(notes, timeout=15), receiver)
    side = receiver.media
    assert side is not None, receiver.events
    assert lib.LumoraPlay() == lc.OK
    note = only_notification(notes, timeout=10)
    assert note["id"] == lc.NOTIFY_SHARE_STARTED, note
    return side


def set_tls(lib, pki, verify, receiver_dir=None, lookup_dir=None):
    tls = lc.TlsInfo()
    tls.caCertpath = os.fsencode(lookup_dir or pki["trust"])
    tls.clientCertpath = os.fsencode(receiver_dir or pki["trust"])
    tls.verifyMode = verify
    assert lib.LumoraSetTls(tls) == lc.OK


def set_log(lib, directory):
    info = lc.LogInfo()
    info.path = os.fsencode(directory)
    info.level = 3
    info.enable = 1
    assert lib.LumoraSetLog(info) == lc.OK


def assert_granted_session(lib, receiver, before):
    count, transmit, serial, key, iv = lc.last_session(lib)
    assert count == before + 1
    want_key, want_iv = receiver.issued_key_bytes()
    assert (transmit, serial) == (receiver.issued.transmit_id, receiver.issued.serial)
    assert (key, iv) == (want_key, want_iv)


@pytest.mark.parametrize("nested", [False, True], ids=["flat replies", "nested replies"])
@pytest.mark.parametrize("stand_encrypt", [1, 0], ids=["base64 keys", "raw keys"])
def test_connect_runs_session_password_and_polling(client, notes, receiver, stand_encrypt,
                                                   nested):
    receiver.script.pending_polls = 2
    receiver.script.use_stand_encrypt = stand_encrypt
    receiver.script.nested = nested
    before = lc.last_session(client)[0]
    connect(client)
    assert_connected(only_notification(notes, timeout=15), receiver)

    actions = receiver.actions()
    assert actions[:2] == ["WEB_RequestSessionID", "WEB_RequestCertificate"]
    assert actions[2:] == ["WEB_QueryAuthResult"] * 3  # two undecided, then the grant
    session, password = receiver.requests[0], receiver.requests[1]
    assert session["ok"], session["headers"]
    assert password["password"] == RECEIVER_PASSWORD and password["ok"]
    assert all(r["ok"] for r in receiver.requests[2:])
    assert_granted_session(client, receiver, before)


def _script(**fields):
    def apply(receiver):
        for name, value in fields.items():
            setattr(receiver.script, name, value)
    return apply


def _control_closed(receiver):
    receiver.close_control()


# name, change to the receiver, password sent, expected error status, seconds it may take
REFUSALS = [
    ("wrong password", _script(), "not-it", lc.ERR_AUTHORISATION, 10),
    ("password refused with retries", _script(password=("refuse", 2)), None,
     lc.ERR_AUTHORISATION, 10),
    ("busy", _script(session=("exception", 4)), None, lc.ERR_SESSION_REFUSED_4, 10),
    ("busy, nested", _script(session=("exception", 4), nested=True), None,
     lc.ERR_SESSION_REFUSED_4, 10),
    ("password refused, nested", _script(password=("refuse", 2), nested=True), None,
     lc.ERR_AUTHORISATION, 10),
    ("authorisation refused, nested", _script(decision="refuse", nested=True), None,
     lc.ERR_AUTHORISATION, 10),
    ("denied", _script(session=("exception", 0)), None, lc.ERR_SESSION_REFUSED_13, 10),
    ("locked", _script(session=("exception", 14)), None, lc.ERR_SESSION_REFUSED_14, 10),
    ("upgrading", _script(session=("exception", 1)), None, lc.ERR_SESSION_REFUSED_6, 10),
    ("unknown exception", _script(session=("exception", 2)), None, lc.ERR_CONNECT, 10),
    ("no session id", _script(session="no_session_id"), None, lc.ERR_CONNECT, 10),
    ("no session reply", _script(session="silent"), None, lc.ERR_CONNECT, 12),
    ("late password reply", _script(password="silent"), None, lc.ERR_CONNECT, 12),
    ("authorisation refused", _script(decision="refuse"), None, lc.ERR_AUTHORISATION, 10),
    ("no reason", _script(decision="no_reason"), None, lc.ERR_AUTHORISATION, 10),
    ("no IV", _script(decision="no_iv"), None, lc.ERR_AUTHORISATION, 10),
    ("short key", _script(decision="short_key"), None, lc.ERR_AUTHORISATION, 10),
    ("never decides", _script(decision="none"), None, lc.ERR_AUTHORISATION, 15),
    ("TLS handshake never answered", _script(tls_silent=True), None, lc.ERR_CONNECT, 20),
    ("control port closed", _control_closed, None, lc.ERR_CONNECT, 10),
]


@pytest.mark.parametrize("change,password,status,seconds", [r[1:] for r in REFUSALS],
                         ids=[r[0] for r in REFUSALS])
def test_refusals_and_time_outs_give_one_error_and_a_new_connect_works(
        client, notes, receiver, change, password, status, seconds):
    change(receiver)
    before = lc.last_session(client)[0]
    connect(client, password=password or RECEIVER_PASSWORD)
    note = only_notification(notes, timeout=seconds)
    assert (note["id"], note["param1"], note["has_body"]) == (lc.NOTIFY_ERROR, status, False)
    # Nothing of the refused attempt was taken for a session.
    assert lc.last_session(client)[0] == before

    receiver.script = tr.Script()
    receiver.open_control()
    seen = len(receiver.requests)
    connect(client)
    assert_connected(only_notification(notes, timeout=15), receiver)
    assert "WEB_QueryAuthResult" in [r["action"] for r in receiver.requests[seen:]]
    assert_granted_session(client, receiver, before)


def test_connect_during_a_connection_is_refused_and_leaves_it_alone(client, notes, receiver):
    receiver.script.delays = {"auth": 1.0}
    before = lc.last_session(client)[0]
    connect(client)
    connect(client)
    first, second = notes.take(2, timeout=15)
    # The second request waits behind the first, which has connected by then.
    assert_connected(first, receiver)
    assert (second["id"], second["param1"]) == (lc.NOTIFY_ERROR, lc.ERR_CONNECT_EXISTS)
    assert_granted_session(client, receiver, before)
    assert [r["action"] for r in receiver.requests].count("WEB_RequestSessionID") == 1


# ---- Lookup service -----------------------------------------------------------------------

CODE = "ROOM-42"
LOOKUP_PASSWORD = "010110"


@pytest.fixture
def lookup(pki):
    cert, key = pki["receiver"]
    with tr.LookupService(LOOKUP_ADDR, cert, key, {CODE: ("10.1.2.3", LOOKUP_PASSWORD)}) as service:
        yield service


def discover(lib, notes, service, code=CODE, address=LOOKUP_ADDR, timeout=10):
    assert lib.LumoraDiscover(code.encode(), address.encode(), service.port) == lc.OK
    return only_notification(notes, timeout=timeout)


def test_discover_through_the_lookup_service(client, notes, lookup):
    note = discover(client, notes, lookup)
    assert (note["id"], note["param1"]) == (lc.NOTIFY_CODE_RESOLVED, 0)
    result = note["result"]
    assert result.addresses() == ["10.1.2.3"]
    assert result.password == LOOKUP_PASSWORD.encode() and result.uiResultCode == 0
    request = lookup.requests[-1]
    assert request["code"] == CODE and request["hash_ok"], request


LOOKUP_REFUSALS = [
    ("unauthorised status", dict(status=401), lc.ERR_LOOKUP_UNAUTHORISED),
    ("locked status", dict(status=423), lc.ERR_LOOKUP_LOCKED),
    ("unauthorised result", dict(result_code=602070001), lc.ERR_LOOKUP_UNAUTHORISED),
    ("locked result", dict(result_code=602070004), lc.ERR_LOOKUP_LOCKED),
    ("server error", dict(status=500), lc.ERR_SEARCH_CODE),
    ("unknown code", dict(codes={}), lc.ERR_LOOKUP_UNAUTHORISED),
    ("address does not fit", dict(body="IPAddress=" + "1" * 200 + "&resultCode=0"),
     lc.ERR_SEARCH_CODE),
    ("password not base64", dict(body="IPAddress=10.0.0.1&tmpKey=***&resultCode=0"),
     lc.ERR_SEARCH_CODE),
    ("no reply", dict(silent=True), lc.ERR_SEARCH_CODE),
]


@pytest.mark.parametrize("fields,status", [r[1:] for r in LOOKUP_REFUSALS],
                         ids=[r[0] for r in LOOKUP_REFUSALS])
def test_lookup_refusals(client, notes, lookup, fields, status):
    for name, value in fields.items():
        setattr(lookup, name, value)
    note = discover(client, notes, lookup, timeout=12)
    assert (note["id"], note["param1"]) == (lc.NOTIFY_ERROR, status)
    assert note["has_body"]  # the (partly filled) result goes with it


def test_lookup_service_unreachable_gives_error_without_result(client, notes, lookup):
    lookup.stop()
    note = discover(client, notes, lookup, timeout=12)
    assert (note["id"], note["param1"], note["has_body"]) == (lc.NOTIFY_ERROR,
                                                              lc.ERR_SEARCH_CODE, False)


# ---- Certificate verification -------------------------------------------------------------

def test_verification_with_the_right_ca_connects_and_looks_up(client, notes, receiver, lookup,
                                                              pki):
    set_tls(client, pki, verify=1)
    before = lc.last_session(client)[0]
    connect(client)
    assert_connected(only_notification(notes, timeout=15), receiver)
    assert_granted_session(client, receiver, before)
    note = discover(client, notes, lookup)
    assert note["id"] == lc.NOTIFY_CODE_RESOLVED


def _start_receiver_with(pki, which):
    cert, key = pki[which]
    return tr.Receiver(RECEIVER_ADDR, RECEIVER_PASSWORD, cert, key).start()


@pytest.mark.parametrize("which", ["foreign", "expired"])
def test_verification_refuses_a_bad_receiver_certificate(client, notes, pki, which):
    set_tls(client, pki, verify=1)
    bad = _start_receiver_with(pki, which)
    try:
        connect(client)
        cert_note = notes.get(timeout=15)
        assert cert_note["id"] == lc.NOTIFY_CERT_VERIFY_FAILED
        issuer = cert_note["result"][4:].split(b"\0", 1)[0]
        assert issuer.startswith(b"/CN=Lumora Test CA"), issuer
        rest = [cert_note] + notes.drain(settle=1.5)
        errors = [n for n in rest if n["id"] == lc.NOTIFY_ERROR]
        assert [(n["param1"], n["has_body"]) for n in errors] == [(lc.ERR_CONNECT, False)]
        assert bad.requests == []  # not a byte of HTTP went to it
    finally:
        bad.stop()


def test_without_verification_a_foreign_certificate_is_accepted(client, notes, pki):
    set_tls(client, pki, verify=0)
    other = _start_receiver_with(pki, "foreign")
    try:
        connect(client)
        assert_connected(only_notification(notes, timeout=15), other)
    finally:
        other.stop()


def test_verification_refuses_a_lookup_certificate_for_another_name(client, notes, pki):
    set_tls(client, pki, verify=1)
    cert, key = pki["other_name"]
    with tr.LookupService("127.0.0.1", cert, key, {CODE: ("10.1.2.3", "1")}) as service:
        assert client.LumoraDiscover(CODE.encode(), b"localhost", service.port) == lc.OK
        received = [notes.get(timeout=15)] + notes.drain(settle=1.5)
    ids = [n["id"] for n in received]
    assert lc.NOTIFY_CERT_VERIFY_FAILED in ids
    assert [n["param1"] for n in received if n["id"] == lc.NOTIFY_ERROR] == [lc.ERR_SEARCH_CODE]


# ---- Secrets stay out of the logs ---------------------------------------------------------

def _log_texts(directory):
    for path in glob.glob(os.path.join(directory, "**", "*"), recursive=True):
        if os.path.isfile(path):
            opener = gzip.open if path.endswith(".gz") else open
            with opener(path, "rb") as handle:
                yield path, handle.read()


def test_logs_hold_no_password_key_iv_or_code(lib, notes, pki, tmp_path):
    set_log(lib, tmp_path)
    lib.LumoraMediaRecorderReset()
    from conftest import app_info
    assert lib.LumoraInitialize(app_info(), notes.callback) == lc.OK
    cert, key = pki["receiver"]
    try:
        with tr.Receiver(RECEIVER_ADDR, RECEIVER_PASSWORD, cert, key) as rec, \
                tr.LookupService(LOOKUP_ADDR, cert, key, {CODE: ("10.1.2.3", LOOKUP_PASSWORD)}) as svc:
            connect(lib)
            assert_connected(only_notification(notes, timeout=15), rec)
            assert discover(lib, notes, svc)["id"] == lc.NOTIFY_CODE_RESOLVED
            issued_key, issued_iv = rec.issued_key_bytes()
    finally:
        assert lib.LumoraUninitialize() == lc.OK
    secrets = {
        "password": RECEIVER_PASSWORD.encode(), "lookup password": LOOKUP_PASSWORD.encode(),
        "code": CODE.encode(), "key": issued_key, "IV": issued_iv,
    }
    for name, value in list(secrets.items()):
        secrets[name + " (base64)"] = base64.b64encode(value)
    texts = list(_log_texts(str(tmp_path)))
    assert texts, "the run wrote no log"
    assert any(b"client connect enter" in data for _, data in texts)
    for path, data in texts:
        for name, value in secrets.items():
            assert value not in data, f"{name} found in {path}"
