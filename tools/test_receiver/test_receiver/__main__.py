"""Standalone receiver: /usr/bin/python3 -m test_receiver --address 127.0.0.2 --password 123

Serves the HTTPS side of a receiver on <address>:1444 (and its control port 4999), optionally
a lookup service on --lookup-port, and prints what reaches it: the passwords clients sent, the
projection codes looked up, and the session values it granted. Certificates are made with
openssl in --cert-dir (a fresh temporary directory by default); point the app's TLS settings
at its "trust" folder to test with verification on."""

import argparse
import shutil
import sys
import tempfile
import time

from . import certs
from .lookup import LookupService
from .receiver import Receiver


def main(argv=None):
    parser = argparse.ArgumentParser(prog="test_receiver", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--address", default="127.0.0.2", help="loopback address to bind")
    parser.add_argument("--password", required=True, help="the connection password")
    parser.add_argument("--site-name", default="Lumora test room")
    parser.add_argument("--lookup-port", type=int, default=None,
                        help="also serve the lookup service on this port (0: any free port)")
    parser.add_argument("--code", action="append", default=[],
                        help="a projection code the lookup service knows (repeatable)")
    parser.add_argument("--cert-dir", default=None)
    parser.add_argument("--nested", action="store_true",
                        help='nest the replies\' fields under "data" as some receivers do')
    parser.add_argument("--seconds", type=float, default=0, help="stop after this long (0: never)")
    args = parser.parse_args(argv)

    cert_dir = args.cert_dir or tempfile.mkdtemp(prefix="lumora_receiver_")
    ca_cert, ca_key = certs.make_ca(cert_dir)
    leaf, leaf_key = certs.make_leaf(cert_dir, "receiver", ca_cert, ca_key, ips=[args.address],
                                     dns=["localhost"])
    trust = certs.trust_dir(f"{cert_dir}/trust", ca_cert)

    def show(kind, text):
        print(f"[receiver] {kind}: {text}", flush=True)

    receiver = Receiver(args.address, args.password, leaf, leaf_key, on_event=show)
    receiver.script.site_name = args.site_name
    receiver.script.nested = args.nested
    receiver.start()
    lookup = None
    if args.lookup_port is not None:
        lookup = LookupService(args.address, leaf, leaf_key,
                               {code: (args.address, args.password) for code in args.code},
                               port=args.lookup_port).start()
    if lookup is not None:
        print(f"[lookup] listening on {args.address}:{lookup.port}", flush=True)
    print(f"[receiver] listening on {args.address}:1444 (control 4999); trusted CA in {trust}",
          flush=True)
    seen = 0
    looked = 0
    deadline = time.monotonic() + args.seconds if args.seconds else None
    try:
        while deadline is None or time.monotonic() < deadline:
            time.sleep(0.2)
            for request in receiver.requests[seen:]:
                print(f"[receiver] {request['action']}"
                      + (f" password={request['password']!r}" if "password" in request else ""),
                      flush=True)
            seen = len(receiver.requests)
            if lookup is not None:
                for request in lookup.requests[looked:]:
                    print(f"[lookup] code={request.get('code')!r}", flush=True)
                looked = len(lookup.requests)
    except KeyboardInterrupt:
        pass
    finally:
        receiver.stop()
        if lookup is not None:
            lookup.stop()
        if args.cert_dir is None:
            shutil.rmtree(cert_dir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
