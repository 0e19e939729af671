#!/usr/bin/python3
"""Tests of the sandbox of the maker's services, tools/sandbox/sandbox.py.

Each test class starts its own sandbox on free ports of 127.0.0.1 with a
state directory of its own, and ends it. The sandbox's claims are checked
from outside: pins and chains with the openssl command, tokens signed here
with the standard library's hmac, envelopes built here.
"""

import base64
import gzip
import hashlib
import hmac
import http.client
import json
import os
import select
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import time
import unittest

PYTHON = "/usr/bin/python3"
SCRIPT = os.environ.get("TAVLIN_SANDBOX_SCRIPT") or os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tools/sandbox/sandbox.py"))
START_SECONDS = 30
SYSTEM_TRUST_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def run(*args, input=None):
    return subprocess.run(args, input=input, capture_output=True, check=True, timeout=60).stdout


def pki(state_dir):
    done = subprocess.run([PYTHON, "-I", SCRIPT, "pki", "--state-dir", state_dir], capture_output=True,
                          check=True, timeout=60)
    return json.loads(done.stdout), done.stderr.decode()


def openssl_pin(certificate_path):
    public_key = run("openssl", "x509", "-in", certificate_path, "-pubkey", "-noout")
    der = run("openssl", "pkey", "-pubin", "-outform", "der", input=public_key)
    return hashlib.sha256(der).hexdigest()


def pem_of_der(der):
    return ssl.DER_cert_to_PEM_cert(der).encode()


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def hs256(claims, key):
    """A compact HS256 token over the claims' bytes, made with hmac alone."""
    signing_input = b64url(b'{"typ":"JWT","alg":"HS256"}') + "." + b64url(claims)
    signature = hmac.new(key.encode(), signing_input.encode(), hashlib.sha256).digest()
    return signing_input + "." + b64url(signature)


def track_token(body, key):
    return hs256(json.dumps({"payload": json.dumps(body)}).encode(), key)


class Sandbox:
    """One serve process on free ports."""

    def __init__(self, *extra, state_dir=None):
        self.temp = tempfile.mkdtemp(prefix="sandbox-test-")
        self.state_dir = state_dir or os.path.join(self.temp, "state")
        self.process = subprocess.Popen(
            [PYTHON, "-I", SCRIPT, "serve", "--state-dir", self.state_dir, "--api-port", "0", "--app-port", "0",
             "--control-port", "0", "--max-seconds", "110", *extra],
            stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], START_SECONDS)
        line = self.process.stdout.readline() if ready else b""
        if not line:
            self.stop()
            raise RuntimeError("the sandbox printed no ports line")
        self.info = json.loads(line)
        self.context = ssl.create_default_context(cafile=self.info["rootCertificate"])

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        shutil.rmtree(self.temp, ignore_errors=True)

    def connect(self, service, timeout=10):
        return http.client.HTTPSConnection("127.0.0.1", self.info[service + "Port"], context=self.context,
                                           timeout=timeout)

    def request(self, service, method, target, body=None, headers=None, connection=None, timeout=10):
        own = connection is None
        connection = connection or self.connect(service, timeout)
        try:
            connection.request(method, target, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            if own:
                connection.close()

    def control(self, method, path, value=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.info["controlPort"], timeout=10)
        try:
            body = None if value is None else (value if isinstance(value, bytes) else json.dumps(value))
            connection.request(method, path, body=body)
            response = connection.getresponse()
            return response.status, json.loads(response.read())
        finally:
            connection.close()

    def modes(self, **modes):
        status, answer = self.control("POST", "/modes", modes)
        assert status == 200, answer
        return answer["modes"]

    def requests(self):
        return self.control("GET", "/requests")[1]["requests"]

    def connections(self):
        return self.control("GET", "/connections")[1]["connections"]

    def dk(self):
        self.modes(config="normal")
        return json.loads(self.request("api", "GET", "/v1/config?installId=t")[2])["dk"]


class SandboxTest(unittest.TestCase):
    """One sandbox for the class, reset before each test."""

    arguments = ()

    @classmethod
    def setUpClass(cls):
        cls.sandbox = Sandbox(*cls.arguments)

    @classmethod
    def tearDownClass(cls):
        cls.sandbox.stop()

    def setUp(self):
        self.assertEqual(self.sandbox.control("POST", "/reset")[0], 200)

    def only_request(self):
        requests = self.sandbox.requests()
        self.assertEqual(len(requests), 1, requests)
        return requests[0]


class PkiTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="sandbox-pki-")
        self.state = os.path.join(self.temp, "state")

    def tearDown(self):
        shutil.rmtree(self.temp)

    def test_made_once_then_reused_with_private_keys_kept_private(self):
        first, _ = pki(self.state)
        second, _ = pki(self.state)
        self.assertEqual(first, second)
        self.assertRegex(first["pin"], "^[0-9a-f]{64}$")
        self.assertEqual(os.stat(self.state).st_mode & 0o777, 0o700)
        keys = [name for name in os.listdir(self.state) if name.endswith(".key")]
        self.assertEqual(len(keys), 3)
        for name in keys:
            self.assertEqual(os.stat(os.path.join(self.state, name)).st_mode & 0o777, 0o600, name)

    def test_the_pin_is_the_sha256_of_the_pinned_intermediates_key_and_no_other(self):
        described, _ = pki(self.state)
        self.assertEqual(described["pin"], openssl_pin(described["pinnedCertificate"]))
        self.assertNotEqual(described["pin"], openssl_pin(described["unpinnedCertificate"]))
        self.assertNotEqual(described["pin"], openssl_pin(described["rootCertificate"]))

    def test_both_intermediates_are_authorities_under_the_root(self):
        described, _ = pki(self.state)
        for name in ("pinnedCertificate", "unpinnedCertificate"):
            run("openssl", "verify", "-x509_strict", "-CAfile", described["rootCertificate"], described[name])
            text = run("openssl", "x509", "-in", described[name], "-noout", "-text").decode()
            self.assertIn("CA:TRUE", text)

    def test_the_root_vouches_for_loopback_names_only(self):
        described, _ = pki(self.state)
        for name, expected in (("DNS:localhost,IP:127.0.0.1", 0), ("DNS:example.com", 2), ("IP:192.0.2.1", 2)):
            with self.subTest(name):
                key, csr, leaf = (os.path.join(self.temp, f) for f in ("leaf.key", "leaf.csr", "leaf.pem"))
                run("openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-subj", "/CN=leaf", "-addext", "subjectAltName=" + name, "-out", csr)
                run("openssl", "x509", "-req", "-in", csr, "-CA", described["rootCertificate"], "-CAkey",
                    os.path.join(self.state, "root-ca.key"), "-set_serial", "1", "-days", "1",
                    "-copy_extensions", "copyall", "-out", leaf)
                verified = subprocess.run(["openssl", "verify", "-CAfile", described["rootCertificate"], leaf],
                                          capture_output=True, timeout=60)
                self.assertEqual(verified.returncode, expected, verified.stdout + verified.stderr)

    def test_the_trust_bundle_is_the_systems_roots_then_the_sandbox_root(self):
        described, _ = pki(self.state)
        with open(described["trustBundle"], "rb") as f:
            bundle = f.read()
        with open(described["rootCertificate"], "rb") as f:
            root = f.read()
        with open(SYSTEM_TRUST_BUNDLE, "rb") as f:
            system = f.read()
        self.assertTrue(bundle.startswith(system))
        self.assertTrue(bundle.endswith(root))

    def test_the_fixed_addresses_of_the_sandbox_build(self):
        described, _ = pki(self.state)
        self.assertEqual(described["apiBaseUrl"], "https://127.0.0.1:%d" % described["apiPort"])
        self.assertEqual(described["appBaseUrl"], "https://127.0.0.1:%d" % described["appPort"])
        self.assertRegex(described["dsn"], r"^https://[0-9a-f]{32}@127\.0\.0\.1:%d/[0-9]+$" % described["appPort"])
        self.assertEqual(len({described["apiPort"], described["appPort"], described["controlPort"]}), 3)

    def test_an_unusable_state_is_made_anew(self):
        first, _ = pki(self.state)
        with open(os.path.join(self.state, "pinned-ca.key"), "w") as f:
            f.write("not a key\n")
        second, errors = pki(self.state)
        self.assertNotEqual(first["pin"], second["pin"])
        self.assertIn("unusable", errors)
        self.assertEqual(second["pin"], openssl_pin(second["pinnedCertificate"]))


class LifecycleTest(unittest.TestCase):
    def test_sigterm_ends_it_even_while_a_connection_waits_in_silence(self):
        sandbox = Sandbox()
        try:
            sandbox.modes(config="silent")
            waiting = sandbox.connect("api", timeout=30)
            waiting.request("GET", "/v1/config?installId=x")
            self.assertTrue(_wait_until(lambda: len(sandbox.requests()) == 1))
            sandbox.process.send_signal(signal.SIGTERM)
            self.assertEqual(sandbox.process.wait(20), 0)
            waiting.close()
        finally:
            sandbox.stop()

    def test_it_ends_by_itself_after_max_seconds(self):
        sandbox = Sandbox("--max-seconds", "1")
        try:
            self.assertEqual(sandbox.process.wait(30), 0)
        finally:
            sandbox.stop()

    def test_a_busy_port_is_an_error(self):
        busy = socket.socket()
        busy.bind(("127.0.0.1", 0))
        busy.listen()
        temp = tempfile.mkdtemp(prefix="sandbox-test-")
        try:
            done = subprocess.run(
                [PYTHON, "-I", SCRIPT, "serve", "--state-dir", os.path.join(temp, "state"), "--api-port",
                 str(busy.getsockname()[1]), "--app-port", "0", "--control-port", "0", "--max-seconds", "20"],
                capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 2)
            self.assertEqual(done.stdout, b"")
            self.assertIn(b"cannot listen", done.stderr)
        finally:
            busy.close()
            shutil.rmtree(temp)

    def test_the_state_of_a_build_serves_the_pin_it_printed(self):
        temp = tempfile.mkdtemp(prefix="sandbox-test-")
        try:
            described, _ = pki(os.path.join(temp, "state"))
            sandbox = Sandbox(state_dir=described["stateDir"])
            try:
                self.assertEqual(sandbox.info["pin"], described["pin"])
            finally:
                sandbox.stop()
        finally:
            shutil.rmtree(temp)


def _wait_until(condition, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return False


class ApiTest(SandboxTest):
    def served_leaf(self):
        with socket.create_connection(("127.0.0.1", self.sandbox.info["apiPort"]), timeout=10) as raw:
            with self.sandbox.context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                return tls.getpeercert(binary_form=True), tls.getpeercert()

    def test_the_configuration_hands_out_a_dk_and_the_request_is_recorded_as_sent(self):
        headers = {"Authorization": "pk_test", "X-Tavlin-Desktop-Device-Type": "Windows",
                   "x-tavlin-lower": "", "X-Tavlin-User-Agent": "Mozilla/5.0 (X11)"}
        status, answer_headers, body = self.sandbox.request("api", "GET", "/v1/config?installId=abc-1",
                                                            headers=headers)
        self.assertEqual(status, 200)
        self.assertIn("application/json", answer_headers["Content-Type"])
        config = json.loads(body)
        self.assertIsInstance(config["dk"], str)
        self.assertEqual(config["meta"]["code"], 200)

        recorded = self.only_request()
        self.assertEqual((recorded["service"], recorded["endpoint"], recorded["method"], recorded["path"],
                          recorded["query"], recorded["status"]),
                         ("api", "config", "GET", "/v1/config", "installId=abc-1", 200))
        sent = [pair for pair in recorded["headers"] if pair[0] in headers]
        self.assertEqual(sent, [list(pair) for pair in headers.items()])
        self.assertEqual(recorded["body"], "")

    def test_the_certificate_lies_under_the_pinned_intermediate_and_names_the_loopback_address(self):
        der, parsed = self.served_leaf()
        self.assertEqual(dict(x[0] for x in parsed["issuer"])["commonName"], "Tavlin Sandbox Pinned Intermediate CA")
        self.assertIn(("IP Address", "127.0.0.1"), parsed["subjectAltName"])
        self.assertIn(("DNS", "localhost"), parsed["subjectAltName"])
        leaf = os.path.join(self.sandbox.temp, "leaf.pem")
        with open(leaf, "wb") as f:
            f.write(pem_of_der(der))
        run("openssl", "verify", "-x509_strict", "-purpose", "sslserver", "-CAfile",
            self.sandbox.info["rootCertificate"], "-untrusted", self.sandbox.info["pinnedCertificate"], leaf)

    def test_the_unpinned_mode_gives_new_connections_the_other_intermediates_certificate(self):
        self.sandbox.modes(tls="unpinned")
        _, parsed = self.served_leaf()
        self.assertEqual(dict(x[0] for x in parsed["issuer"])["commonName"],
                         "Tavlin Sandbox Unpinned Intermediate CA")
        self.sandbox.modes(tls="pinned")
        self.served_leaf()
        # The client may be done before the server's side of its last handshake is.
        deadline = time.monotonic() + 5
        while (any(c["handshake"] == "pending" for c in self.sandbox.connections())
               and time.monotonic() < deadline):
            time.sleep(0.02)
        self.assertEqual([(c["certificate"], c["handshake"]) for c in self.sandbox.connections()],
                         [("unpinned", "ok"), ("pinned", "ok")])

    def test_requests_over_one_connection_stay_on_it(self):
        connection = self.sandbox.connect("api")
        try:
            status, _, body = self.sandbox.request("api", "GET", "/v1/config?installId=a", connection=connection)
            dk = json.loads(body)["dk"]
            token = track_token({"fraudFailureReasons": []}, dk)
            status, _, _ = self.sandbox.request("api", "POST", "/v1/track", json.dumps({"token": token}),
                                                {"Content-Type": "application/json"}, connection=connection)
            self.assertEqual(status, 200)
        finally:
            connection.close()
        self.assertEqual(len({r["connection"] for r in self.sandbox.requests()}), 1)
        self.assertEqual(len(self.sandbox.connections()), 1)

    def test_a_token_signed_with_the_dk_gets_a_verdict(self):
        dk = self.sandbox.dk()
        failing = ["fraud_compromised_insecure_boot", "fraud_proxy_network_configuration"]
        for reasons, verdict in (([], "pass"), (failing, "fail")):
            with self.subTest(verdict):
                self.sandbox.control("POST", "/reset")
                track = {"verified": True, "deviceType": "Web", "fraudFailureReasons": reasons}
                status, _, body = self.sandbox.request(
                    "api", "POST", "/v1/track", json.dumps({"token": track_token(track, dk)}),
                    {"Content-Type": "application/json; charset=utf-8", "X-Tavlin-Body-Is-Token": "true"})
                self.assertEqual(status, 200)
                self.assertEqual(json.loads(body), {"meta": {"code": 200, "message": "OK"},
                                                    "data": {"verdict": verdict, "fraudFailureReasons": reasons}})
                recorded = self.only_request()["track"]
                self.assertTrue(recorded["verified"])
                self.assertEqual(recorded["body"], track)
                self.assertEqual(recorded["header"], {"typ": "JWT", "alg": "HS256"})

    def test_a_token_that_does_not_verify_is_refused(self):
        dk = self.sandbox.dk()
        good = track_token({"fraudFailureReasons": []}, dk)
        cases = [
            ("another key", {"token": track_token({"fraudFailureReasons": []}, dk + "x")}, 401, "signature"),
            ("a changed payload", {"token": good.split(".")[0] + "." + b64url(b'{"payload":"{}"}') + "." +
                                   good.split(".")[2]}, 401, "signature"),
            ("not a token", {"token": "abc"}, 401, "malformed"),
            ("claims that are the body itself",
             {"token": hs256(json.dumps({"fraudFailureReasons": []}).encode(), dk)}, 401, "claims"),
            ("a payload that is no object", {"token": hs256(b'{"payload":"[1]"}', dk)}, 401, "payload"),
            ("no token", {"tok": good}, 400, "body"),
        ]
        for name, body, expected_status, kind in cases:
            with self.subTest(name):
                self.sandbox.control("POST", "/reset")
                status, _, answer = self.sandbox.request("api", "POST", "/v1/track", json.dumps(body))
                self.assertEqual(status, expected_status)
                self.assertEqual(json.loads(answer)["meta"]["code"], expected_status)
                self.assertNotIn(dk, answer.decode())
                self.assertEqual(self.only_request()["track"], {"verified": False, "error": kind})

    def test_configuration_modes(self):
        dk = self.sandbox.dk()
        cases = [
            ({"mode": "meta-error", "code": 403}, 200, lambda b: json.loads(b) == {
                "dk": dk, "meta": {"code": 403, "message": "Forbidden"}}),
            ("meta-error", 200, lambda b: json.loads(b)["meta"]["code"] == 400 and json.loads(b)["dk"] == dk),
            ("no-dk", 200, lambda b: "dk" not in json.loads(b) and json.loads(b)["meta"]["code"] == 200),
            ("null", 200, lambda b: b == b"null"),
            ("html", 200, lambda b: b.startswith(b"<!DOCTYPE html>")),
            ({"mode": "html", "status": 502}, 502, lambda b: b.startswith(b"<!DOCTYPE html>")),
            ("status-429", 429, lambda b: json.loads(b)["dk"] == dk),
            ("status-500", 500, lambda b: json.loads(b) == {"dk": dk, "meta": {"code": 200, "message": "OK"}}),
        ]
        for mode, expected_status, body_is_right in cases:
            with self.subTest(mode):
                self.sandbox.modes(config=mode)
                status, headers, body = self.sandbox.request("api", "GET", "/v1/config?installId=m")
                self.assertEqual(status, expected_status)
                self.assertTrue(body_is_right(body), body)
                if expected_status == 429:
                    self.assertEqual(headers["Retry-After"], "1")

    def test_track_modes_answer_after_checking_the_token(self):
        dk = self.sandbox.dk()
        token = json.dumps({"token": track_token({"fraudFailureReasons": []}, dk)})
        for mode, expected_status, content_type in (("html", 200, "text/html"),
                                                    ("status-429", 429, "application/json"),
                                                    ("status-500", 500, "application/json")):
            with self.subTest(mode):
                self.sandbox.control("POST", "/reset")
                self.sandbox.modes(track=mode)
                status, headers, _ = self.sandbox.request("api", "POST", "/v1/track", token)
                self.assertEqual(status, expected_status)
                self.assertIn(content_type, headers["Content-Type"])
                recorded = self.only_request()
                self.assertEqual((recorded["mode"], recorded["status"], recorded["track"]["verified"]),
                                 (mode, expected_status, True))

    def test_silence_lasts_until_the_client_gives_up_and_the_request_is_recorded(self):
        self.sandbox.modes(config="silent", logs="silent")
        for method, target in (("GET", "/v1/config?installId=s"), ("POST", "/v1/logs")):
            with self.subTest(target):
                with self.assertRaises(TimeoutError):
                    self.sandbox.request("api", method, target, body="{}" if method == "POST" else None, timeout=1)
        self.assertTrue(_wait_until(lambda: len(self.sandbox.requests()) == 2))
        recorded = self.sandbox.requests()
        self.assertEqual([(r["path"], r["mode"], r["status"]) for r in recorded],
                         [("/v1/config", "silent", None), ("/v1/logs", "silent", None)])
        self.assertEqual(recorded[1]["body"], "{}")
        self.sandbox.modes(config="normal")
        self.assertEqual(self.sandbox.request("api", "GET", "/v1/config?installId=s")[0], 200)

    def test_a_log_upload_is_recorded_whatever_its_framing(self):
        upload = {"installId": "i", "logs": [{"message": "m", "level": "debug", "createdAt": "t"}]}
        connection = self.sandbox.connect("api")
        try:
            connection.request("POST", "/v1/logs", body=iter([json.dumps(upload).encode()]), encode_chunked=True,
                               headers={"Content-Type": "application/json; charset=utf-8"})
            response = connection.getresponse()
            self.assertEqual((response.status, json.loads(response.read())["meta"]["code"]), (200, 200))
        finally:
            connection.close()
        self.sandbox.request("api", "POST", "/v1/logs", b"\xff\xfe{}")
        chunked, binary = self.sandbox.requests()
        self.assertEqual(json.loads(chunked["body"]), upload)
        self.assertNotIn("bodyBase64", chunked)
        self.assertEqual(base64.b64decode(binary["bodyBase64"]), b"\xff\xfe{}")

    def test_unknown_routes_are_answered_and_recorded(self):
        self.assertEqual(self.sandbox.request("api", "GET", "/v2/config")[0], 404)
        status, headers, _ = self.sandbox.request("api", "POST", "/v1/config", "{}")
        self.assertEqual((status, headers["Allow"]), (405, "GET"))
        self.assertEqual([(r["endpoint"], r["mode"], r["status"]) for r in self.sandbox.requests()],
                         [(None, None, 404), ("config", "normal", 405)])


class AppHostTest(SandboxTest):
    def pem(self, path):
        status, _, body = self.sandbox.request("app", "GET", path)
        self.assertEqual(status, 200)
        file = os.path.join(self.sandbox.temp, os.path.basename(path))
        with open(file, "wb") as f:
            f.write(body)
        return file

    def public_key_of_private(self, key_file):
        return run("openssl", "pkey", "-in", key_file, "-pubout")

    def test_the_local_server_certificate_and_its_key(self):
        certificate = self.pem("/mac/c.pem")
        key = self.pem("/mac/k.pem")
        run("openssl", "verify", "-x509_strict", "-purpose", "sslserver", "-CAfile",
            self.sandbox.info["rootCertificate"], certificate)
        text = run("openssl", "x509", "-in", certificate, "-noout", "-ext", "subjectAltName").decode()
        self.assertIn("IP Address:127.0.0.1", text)
        self.assertIn("DNS:localhost", text)
        with open(key, "rb") as f:
            self.assertIn(b"BEGIN PRIVATE KEY", f.read())
        self.assertEqual(self.public_key_of_private(key),
                         run("openssl", "x509", "-in", certificate, "-pubkey", "-noout"))

    def test_a_key_of_another_key_pair(self):
        certificate = self.pem("/mac/c.pem")
        self.sandbox.modes(key="other-key")
        other = self.pem("/mac/k.pem")
        self.assertNotEqual(self.public_key_of_private(other),
                            run("openssl", "x509", "-in", certificate, "-pubkey", "-noout"))

    def test_not_found_and_silence(self):
        self.sandbox.modes(cert="not-found", key="not-found")
        self.assertEqual(self.sandbox.request("app", "GET", "/mac/c.pem")[0], 404)
        self.assertEqual(self.sandbox.request("app", "GET", "/mac/k.pem")[0], 404)
        self.sandbox.modes(cert="normal", key="silent")
        self.assertEqual(self.sandbox.request("app", "GET", "/mac/c.pem")[0], 200)
        with self.assertRaises(TimeoutError):
            self.sandbox.request("app", "GET", "/mac/k.pem", timeout=1)
        self.assertTrue(_wait_until(lambda: len(self.sandbox.requests()) == 4))
        self.assertEqual([(r["endpoint"], r["status"]) for r in self.sandbox.requests()],
                         [("cert", 404), ("key", 404), ("cert", 200), ("key", None)])

    def test_the_host_certificate_lies_under_the_root_without_the_pinned_key(self):
        with socket.create_connection(("127.0.0.1", self.sandbox.info["appPort"]), timeout=10) as raw:
            with self.sandbox.context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                issuer = dict(x[0] for x in tls.getpeercert()["issuer"])["commonName"]
        self.assertEqual(issuer, "Tavlin Sandbox Unpinned Intermediate CA")

    def test_without_a_feed_directory_the_feed_is_not_found(self):
        self.assertEqual(self.sandbox.request("app", "GET", "/windows/releases.win.json")[0], 404)


class FeedTest(SandboxTest):
    @classmethod
    def setUpClass(cls):
        cls.feed = tempfile.mkdtemp(prefix="sandbox-feed-")
        os.mkdir(os.path.join(cls.feed, "sub"))
        with open(os.path.join(cls.feed, "releases.win.json"), "w") as f:
            f.write('{"Assets":[]}')
        with open(os.path.join(cls.feed, "sub", "App-1.0.19-full.nupkg"), "wb") as f:
            f.write(b"PK\x03\x04package")
        with open(os.path.join(os.path.dirname(cls.feed), os.path.basename(cls.feed) + "-secret"), "w") as f:
            f.write("outside")
        cls.arguments = ("--feed-dir", cls.feed)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        os.unlink(os.path.join(os.path.dirname(cls.feed), os.path.basename(cls.feed) + "-secret"))
        shutil.rmtree(cls.feed)

    def test_files_of_the_feed_directory_are_served_whatever_the_query(self):
        status, headers, body = self.sandbox.request("app", "GET",
                                                     "/windows/releases.win.json?arch=x64&localVersion=1.0.18")
        self.assertEqual((status, body), (200, b'{"Assets":[]}'))
        self.assertIn("application/json", headers["Content-Type"])
        status, headers, body = self.sandbox.request("app", "GET", "/windows/sub/App-1.0.19-full.nupkg")
        self.assertEqual((status, body, headers["Content-Type"]),
                         (200, b"PK\x03\x04package", "application/octet-stream"))
        self.assertEqual(self.sandbox.requests()[0]["query"], "arch=x64&localVersion=1.0.18")

    def test_nothing_outside_it_is_served(self):
        secret = os.path.basename(self.feed) + "-secret"
        for target in ("/windows/../" + secret, "/windows/%2e%2e/" + secret, "/windows/sub/../../" + secret,
                       "/windows/sub", "/windows/missing.json", "/windows/sub%2f..%2f..%2f" + secret):
            with self.subTest(target):
                self.assertEqual(self.sandbox.request("app", "GET", target)[0], 404)


def envelope(event_id="0123456789abcdef0123456789abcdef"):
    event = json.dumps({"event_id": event_id, "level": "error", "platform": "native",
                        "exception": {"values": [{"type": "HttpRequestError", "value": "x"}]}}).encode()
    session = json.dumps({"sid": "s", "init": True, "status": "ok", "errors": 0, "attrs": {"release": "1.0.18"}})
    return b"\n".join([
        json.dumps({"event_id": event_id, "sent_at": "2025-03-02T21:15:02Z",
                    "sdk": {"name": "tavlin.native", "version": "1.0.18"}}).encode(),
        json.dumps({"type": "event", "length": len(event)}).encode(), event,
        json.dumps({"type": "session"}).encode(), session.encode(),
        json.dumps({"type": "attachment", "length": 3}).encode(), b"\x00\xff\n",
    ])


class IngestTest(SandboxTest):
    def post(self, body, key=None, project=None, encoding=None):
        """key False: no X-Sentry-Auth at all."""
        key = self.key if key is None else key
        headers = {"Content-Type": "application/x-sentry-envelope", "User-Agent": "tavlin.native/1.0.18"}
        if key is not False:
            headers["X-Sentry-Auth"] = ("Sentry sentry_version=7, sentry_client=tavlin.native/1.0.18, sentry_key="
                                        + key)
        if encoding:
            headers["Content-Encoding"] = encoding
        return self.sandbox.request("app", "POST", "/api/%s/envelope/" % (project or self.project), body, headers)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        dsn = cls.sandbox.info["dsn"]
        cls.key = dsn[len("https://"):dsn.index("@")]
        cls.project = dsn.rsplit("/", 1)[1]

    def check_decoded(self, recorded):
        decoded = recorded["envelope"]
        self.assertEqual(decoded["header"]["event_id"], "0123456789abcdef0123456789abcdef")
        self.assertEqual([item["header"]["type"] for item in decoded["items"]], ["event", "session", "attachment"])
        self.assertEqual(decoded["items"][0]["payload"]["exception"]["values"][0]["type"], "HttpRequestError")
        self.assertEqual(decoded["items"][1]["payload"]["attrs"], {"release": "1.0.18"})
        self.assertEqual(base64.b64decode(decoded["items"][2]["payloadBase64"]), b"\x00\xff\n")

    def test_an_envelope_is_decoded_with_and_without_gzip(self):
        for encoding in (None, "gzip"):
            with self.subTest(encoding or "plain"):
                self.sandbox.control("POST", "/reset")
                body = gzip.compress(envelope()) if encoding else envelope()
                status, _, answer = self.post(body, encoding=encoding)
                self.assertEqual((status, json.loads(answer)), (200, {"id": "0123456789abcdef0123456789abcdef"}))
                recorded = self.only_request()
                self.assertEqual(recorded["endpoint"], "ingest")
                self.check_decoded(recorded)
                if encoding:
                    self.assertEqual(base64.b64decode(recorded["bodyBase64"]), body)

    def test_the_key_and_the_project_are_checked(self):
        for name, arguments, expected in (("wrong key", {"key": "0" * 32}, 401), ("no auth", {"key": False}, 401),
                                          ("wrong project", {"project": "99"}, 404)):
            with self.subTest(name):
                self.assertEqual(self.post(envelope(), **arguments)[0], expected)
        self.assertEqual([r.get("envelope") for r in self.sandbox.requests()], [None, None, None])

    def test_a_malformed_envelope_is_refused_and_recorded(self):
        for name, body, encoding in (("not JSON", b"hello\n", None),
                                     ("short item", b'{}\n{"type":"event","length":9}\n{}', None),
                                     ("broken gzip", b"\x1f\x8bxx", "gzip")):
            with self.subTest(name):
                self.sandbox.control("POST", "/reset")
                self.assertEqual(self.post(body, encoding=encoding)[0], 400)
                self.assertIn("envelopeError", self.only_request())

    def test_the_rate_limited_mode(self):
        self.sandbox.modes(ingest={"mode": "rate-limited", "retryAfter": 30})
        status, headers, _ = self.post(envelope())
        self.assertEqual((status, headers["Retry-After"], headers["X-Sentry-Rate-Limits"]),
                         (429, "30", "30::organization"))
        self.check_decoded(self.only_request())
        self.sandbox.modes(ingest={"mode": "rate-limited", "rateLimits": "60:error:key"})
        status, headers, _ = self.post(envelope())
        self.assertEqual((status, headers["Retry-After"], headers["X-Sentry-Rate-Limits"]),
                         (429, "60", "60:error:key"))


class ControlTest(SandboxTest):
    def test_modes_that_are_not_understood_change_nothing(self):
        before = self.sandbox.control("GET", "/modes")[1]
        for changes in ({"config": "html", "track": "nonsense"}, {"nowhere": "normal"},
                        {"config": {"mode": "meta-error", "code": 399}}, {"config": {"mode": "null", "code": 400}},
                        {"tls": "silent"}, {"config": 5}):
            with self.subTest(json.dumps(changes)):
                status, answer = self.sandbox.control("POST", "/modes", changes)
                self.assertEqual(status, 400)
                self.assertIn("error", answer)
        self.assertEqual(self.sandbox.control("POST", "/modes", b"[")[0], 400)
        self.assertEqual(self.sandbox.control("GET", "/modes")[1], before)

    def test_reset_forgets_the_requests_and_restores_the_modes(self):
        self.sandbox.modes(config="null")
        self.sandbox.request("api", "GET", "/v1/config")
        self.assertEqual(len(self.sandbox.requests()), 1)
        status, answer = self.sandbox.control("POST", "/reset")
        self.assertEqual(answer["modes"]["config"], {"mode": "normal"})
        self.assertEqual(answer["modes"]["tls"], {"mode": "pinned"})
        self.assertEqual((self.sandbox.requests(), self.sandbox.connections()), ([], []))

    def test_requests_of_both_services_stand_in_arrival_order(self):
        self.sandbox.request("app", "GET", "/mac/c.pem")
        self.sandbox.request("api", "GET", "/v1/config")
        self.sandbox.request("app", "GET", "/mac/k.pem")
        self.assertEqual([(r["seq"], r["service"], r["endpoint"]) for r in self.sandbox.requests()],
                         [(1, "app", "cert"), (2, "api", "config"), (3, "app", "key")])

    def test_info_repeats_the_ports_line(self):
        self.assertEqual(self.sandbox.control("GET", "/info")[1], self.sandbox.info)


if __name__ == "__main__":
    unittest.main()
