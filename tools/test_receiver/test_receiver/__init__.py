"""A loopback stand-in for the conference-room receiver (HTTPS side on 1444, control port 4999)
and for the projection-code lookup service, written from the wire descriptions alone."""

from . import control, h264, media  # noqa: F401
from .certs import make_ca, make_leaf, trust_dir  # noqa: F401
from .lookup import LookupService, ap_hash  # noqa: F401
from .receiver import CONTROL_PORT, HTTPS_PORT, Receiver, Script, wait_for  # noqa: F401
