"""Test certificates made with the openssl command: one CA, and leaf certificates signed by it
for the receiver's addresses and the lookup service's name (also expired and foreign ones)."""

import os
import subprocess

OPENSSL = "openssl"


def _run(*args, cwd):
    subprocess.run([OPENSSL, *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)


def make_ca(directory, name="ca"):
    """A self-signed CA: returns (certificate path, key path)."""
    os.makedirs(directory, exist_ok=True)
    key, cert = f"{name}.key", f"{name}.pem"
    _run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
         "-days", "30", "-subj", f"/CN=Lumora Test CA {name}", "-addext",
         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
         cwd=directory)
    return os.path.join(directory, cert), os.path.join(directory, key)


def make_leaf(directory, name, ca_cert, ca_key, ips=(), dns=(), days=30):
    """A server certificate for the given IP addresses and DNS names, signed by the CA; a
    negative `days` gives one that has expired. Returns (certificate path, key path)."""
    os.makedirs(directory, exist_ok=True)
    key, csr, cert, ext = f"{name}.key", f"{name}.csr", f"{name}.crt", f"{name}.ext"
    alt = ",".join([f"IP:{ip}" for ip in ips] + [f"DNS:{d}" for d in dns])
    with open(os.path.join(directory, ext), "w", encoding="ascii") as handle:
        handle.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                     "extendedKeyUsage=serverAuth\n")
        if alt:
            handle.write(f"subjectAltName={alt}\n")
    common = (list(dns) + list(ips) + [name])[0]
    _run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
         f"/CN={common}", cwd=directory)
    _run("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial",
         "-out", cert, "-days", str(days), "-extfile", ext, cwd=directory)
    return os.path.join(directory, cert), os.path.join(directory, key)


def trust_dir(directory, *ca_certs):
    """A directory holding the given CA certificates as ".pem" files (what the client trusts)."""
    os.makedirs(directory, exist_ok=True)
    for index, path in enumerate(ca_certs):
        with open(path, "rb") as src, open(os.path.join(directory, f"ca{index}.pem"), "wb") as dst:
            dst.write(src.read())
    return directory
