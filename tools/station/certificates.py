#!/usr/bin/env python3
"""Test certificates for the local services: a certificate authority, and a server certificate for
localhost, 127.0.0.1 and ::1 that it signs. Used by the local station (station.sh) and by the
tests' scriptable service (tests/support/fake_service.py).

    certificates.py CA.pem CA.key SERVER.pem SERVER.key   an authority and a server certificate
    certificates.py CA.pem CA.key                         an authority alone (one that trusts
                                                          none of the servers made here)
"""
import os
import secrets
import subprocess
import sys
import tempfile

EC_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
SERVER_EXTENSIONS = """subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_authority(ca, ca_key, name="Ormelund local station test authority"):
    """A self-signed certificate authority in CA (PEM) with its key in CA_KEY."""
    openssl("req", "-x509", *EC_KEY, "-keyout", ca_key, "-out", ca, "-days", "3650",
            "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")


def make_server(ca, ca_key, cert, key):
    """A certificate for localhost, 127.0.0.1 and ::1 in CERT with its key in KEY, signed by CA."""
    with tempfile.TemporaryDirectory() as work:
        request, extensions = os.path.join(work, "server.csr"), os.path.join(work, "server.ext")
        with open(extensions, "w") as file:
            file.write(SERVER_EXTENSIONS)
        openssl("req", "-new", *EC_KEY, "-keyout", key, "-out", request, "-subj", "/CN=localhost")
        openssl("x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key,
                "-set_serial", "0x" + secrets.token_hex(16), "-days", "825",
                "-extfile", extensions, "-out", cert)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 5):
        sys.exit(__doc__)
    make_authority(sys.argv[1], sys.argv[2])
    if len(sys.argv) == 5:
        make_server(*sys.argv[1:5])
