"""The Python benchmarks' started client: the e2e library (liblumora_e2e.so, $LUMORA_E2E_LIB),
the test receiver in-process on one loopback address with a certificate made for it, and the
client initialised with a notification recorder; shut down again at the end."""

import contextlib
import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tools", "test_receiver"))

import lumora_ctypes as lc  # noqa: E402
import test_receiver as tr  # noqa: E402


@contextlib.contextmanager
def started_client(address, password):
    """Yields (lib, notes, receiver)."""
    lib = lc.load(lc.find_library())
    notes = lc.Notifications()
    info = lc.AppInfo()
    info.appInfo = b"bench"
    with tempfile.TemporaryDirectory() as pki:
        ca, ca_key = tr.make_ca(pki)
        cert, key = tr.make_leaf(pki, "receiver", ca, ca_key, ips=[address])
        with tr.Receiver(address, password, cert, key) as receiver:
            lib.LumoraMediaRecorderReset()
            assert lib.LumoraInitialize(info, notes.callback) == lc.OK
            try:
                yield lib, notes, receiver
            finally:
                lib.LumoraUninitialize()
