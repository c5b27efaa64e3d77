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
