"""Fixtures of the e2e suite: the e2e library (loaded once per process), a notification
recorder, and a started client that is shut down again after each test."""

import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import lumora_ctypes as lc  # noqa: E402

_NOTIFICATIONS = lc.Notifications()


@pytest.fixture(scope="session")
def lib():
    path = lc.find_library()
    if not path or not os.path.exists(path):
        pytest.fail("liblumora_e2e.so not found: build the lumora_e2e target or set LUMORA_E2E_LIB")
    return lc.load(path)


@pytest.fixture
def notes():
    _NOTIFICATIONS.drain(settle=0.01)
    return _NOTIFICATIONS


def app_info():
    info = lc.AppInfo()
    info.appInfo = b"e2e"
    info.exePath = b"/usr/bin/python3"
    return info


@pytest.fixture
def client(lib, notes):
    lib.LumoraMediaRecorderReset()
    assert lib.LumoraInitialize(app_info(), notes.callback) == lc.OK
    yield lib
    assert lib.LumoraUninitialize() == lc.OK


# ---- The test receiver ---------------------------------------------------------------------

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(_ROOT, "tools", "test_receiver"))

import test_receiver as tr  # noqa: E402

# The loopback address of this suite's receiver; another suite sets its own.
RECEIVER_ADDR = os.environ.get("LUMORA_E2E_RECEIVER_ADDR", "127.0.0.2")
LOOKUP_ADDR = os.environ.get("LUMORA_E2E_LOOKUP_ADDR", RECEIVER_ADDR)


@pytest.fixture(scope="session")
def pki(tmp_path_factory):
    """Certificates made with openssl: the trusted CA, the receiver's and the lookup service's
    certificates, an expired one, and a CA nobody trusts with a certificate of its own."""
    root = str(tmp_path_factory.mktemp("pki"))
    ca, ca_key = tr.make_ca(root, "ca")
    other, other_key = tr.make_ca(root, "other")
    names = dict(ips=[RECEIVER_ADDR, LOOKUP_ADDR], dns=["localhost"])
    return {
        "trust": tr.trust_dir(os.path.join(root, "trust"), ca),
        "receiver": tr.make_leaf(root, "receiver", ca, ca_key, **names),
        "expired": tr.make_leaf(root, "expired", ca, ca_key, days=-1, **names),
        "foreign": tr.make_leaf(root, "foreign", other, other_key, **names),
        "other_name": tr.make_leaf(root, "other_name", ca, ca_key, dns=["other.example"]),
    }


RECEIVER_PASSWORD = 'p"w\\d-1'  # a quote and a backslash must arrive as typed


@pytest.fixture
def receiver(pki):
    cert, key = pki["receiver"]
    with tr.Receiver(RECEIVER_ADDR, RECEIVER_PASSWORD, cert, key) as started:
        yield started
