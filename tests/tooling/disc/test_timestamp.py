"""With SIGN_TIMESTAMP_URL both signatures, the SHA-1 one and the SHA-256 one
nested in it, carry a time stamp. The time-stamping service here is a local
one: openssl's RFC 3161 responder behind a small HTTP server, its
certificate issued by the test CA."""

from __future__ import annotations

import http.server
import threading
from pathlib import Path

import pytest

from tooling import processes
from tooling.disc import layout as disc
from tooling.disc import signing
from tests.tooling.helpers import check
from tooling.release.make import source_date_epoch

TSA_CONFIG = """\
[tsa]
default_tsa = local
[local]
serial = {folder}/serial
signer_cert = {folder}/tsa.pem
signer_key = {folder}/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256
accuracy = secs:1
ess_cert_id_alg = sha256
"""


def make_tsa(ca_folder: Path, folder: Path) -> Path:
    """A time-stamping certificate from the test CA, and openssl's
    configuration for answering with it."""
    folder.mkdir()
    (folder / "tsa.ext").write_text("basicConstraints=critical,CA:false\n"
                                    "keyUsage=critical,digitalSignature\n"
                                    "extendedKeyUsage=critical,timeStamping\n")
    processes.run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes",
                  "-keyout", str(folder / "tsa.key"), "-out", str(folder / "tsa.csr"),
                  "-subj", "/O=VORTANEX/CN=VORTANEX test time stamps"], timeout=60)
    processes.run(["openssl", "x509", "-req", "-in", str(folder / "tsa.csr"), "-days", "3650",
                  "-CA", str(ca_folder / "ca.pem"), "-CAkey", str(ca_folder / "ca.key"),
                  "-set_serial", "3", "-extfile", str(folder / "tsa.ext"),
                  "-out", str(folder / "tsa.pem")], timeout=60)
    (folder / "serial").write_text("01\n")
    config = folder / "tsa.cnf"
    config.write_text(TSA_CONFIG.format(folder=folder))
    return config


@pytest.fixture
def tsa_url(tmp_path):
    key = signing.make_test_ca(tmp_path / "ca")
    config = make_tsa(tmp_path / "ca", tmp_path / "tsa")
    requests = []

    class Responder(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = tmp_path / "tsa" / "query"
            query.write_bytes(self.rfile.read(int(self.headers["Content-Length"])))
            reply = tmp_path / "tsa" / "reply"
            processes.run(["openssl", "ts", "-reply", "-config", str(config),
                          "-queryfile", str(query), "-out", str(reply)], timeout=60)
            requests.append(self.path)
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(reply.stat().st_size))
            self.end_headers()
            self.wfile.write(reply.read_bytes())

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Responder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield f"http://127.0.0.1:{server.server_port}/", key, requests
    finally:
        server.shutdown()


def test_both_signatures_are_time_stamped_and_still_reproduced(tsa_url, tmp_path, monkeypatch):
    """A time stamp is fetched for each signature; attaching the detached
    signature to the unsigned file still gives the signed one byte for
    byte."""
    url, key, requests = tsa_url
    monkeypatch.setenv("SIGN_TIMESTAMP_URL", url)
    program = tmp_path / "disc" / "Launcher.exe"
    program.parent.mkdir()
    program.write_bytes((disc.dist_dir(disc.SHIPPED_BUILD) / "Launcher.exe").read_bytes())
    signing.sign(program, key, source_date_epoch())
    assert len(requests) == 2
    found = signing.verify(program, key.test_ca)
    assert [(s.digest, s.verified, s.timestamped) for s in found] == [
        ("SHA1", True, True), ("SHA256", True, True)]
    assert all("/O=VORTANEX/CN=VORTANEX test time stamps" in s.timestamp_chain for s in found), found
    signing.extract_signature(program, tmp_path / "Launcher.exe.p7s")
    again = tmp_path / "again" / "Launcher.exe"
    again.parent.mkdir()
    again.write_bytes((disc.dist_dir(disc.SHIPPED_BUILD) / "Launcher.exe").read_bytes())
    signing.attach_signature(again, tmp_path / "Launcher.exe.p7s", key.test_ca)
    assert again.read_bytes() == program.read_bytes()
    # The disc check takes the given CA for time stamps too.
    checked = check(program.parent, key.test_ca, built=None)
    assert "PASS disc: signatures\n" in checked.stdout, checked.stdout
