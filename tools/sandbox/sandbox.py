#!/usr/bin/python3
"""A sandbox of the maker's services on 127.0.0.1.

It stands in for the maker's verification API (GET /v1/config, POST /v1/track,
POST /v1/logs over HTTPS with a pinned key) and the maker's application host
(the local server's certificate and key, the update feed, the error-reporting
ingest). The tests start it on free ports; the sandbox build points its
maker's settings at its fixed ports and pins the key it generates. It records
every request it receives, and a control API on plain HTTP reads the records
and tells it to misbehave.

    /usr/bin/python3 -I sandbox.py pki --state-dir DIR
    /usr/bin/python3 -I sandbox.py serve --state-dir DIR [--api-port N]
        [--app-port N] [--control-port N] [--max-seconds S] [--feed-dir D]

Run it with Debian's /usr/bin/python3 (it needs python3-cryptography and
python3-jwt); -I keeps another Python's environment out. README.md beside
this file describes the certificates, the endpoints, the modes and the
control API's JSON.
"""

import argparse
import base64
import contextlib
import datetime
import fcntl
import hashlib
import http
import http.server
import ipaddress
import json
import os
import secrets
import signal
import socketserver
import ssl
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

import jwt
from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

# The fixed ports of the sandbox build (the app's own are 52516 and 52517).
DEFAULT_API_PORT = 52610
DEFAULT_APP_PORT = 52611
DEFAULT_CONTROL_PORT = 52612
HOST = "127.0.0.1"

# The error-reporting project of the sandbox: the DSN is
# https://PUBLIC_KEY@127.0.0.1:APP_PORT/PROJECT_ID.
DSN_PUBLIC_KEY = "5a1d0b7e3c9f4e2a8b6d4c2e0f1a3b5c"
DSN_PROJECT_ID = "4711"

DEFAULT_MAX_SECONDS = 900
SYSTEM_TRUST_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
AUTHORITY_DAYS = 3650
LEAF_DAYS = 30
BACKDATE = datetime.timedelta(hours=1)
HANDSHAKE_SECONDS = 10
IDLE_CONNECTION_SECONDS = 60
SILENCE_LIMIT_SECONDS = 120
MAX_BODY_BYTES = 16 * 1024 * 1024


def log(message):
    print("sandbox: " + message, file=sys.stderr, flush=True)


def utc_now():
    # cryptography 38 reads and writes validity times as naive UTC.
    return datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)


# --- Certificates ---------------------------------------------------------------


def spki_sha256(certificate):
    """SHA-256 of the certificate's DER SubjectPublicKeyInfo, 64 lower-case hex digits."""
    der = certificate.public_key().public_bytes(
        serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
    return hashlib.sha256(der).hexdigest()


def certificate_pem(certificate):
    return certificate.public_bytes(serialization.Encoding.PEM)


def private_key_pem(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def new_key():
    return ec.generate_private_key(ec.SECP256R1())


# The root vouches for loopback names only, so that its key, which lies
# unencrypted in a build directory, can never stand for another host.
LOOPBACK_ONLY = x509.NameConstraints(
    permitted_subtrees=[x509.IPAddress(ipaddress.ip_network("127.0.0.0/8")), x509.DNSName("localhost")],
    excluded_subtrees=None)


class Authority:
    def __init__(self, key, certificate):
        self.key = key
        self.certificate = certificate


def issue(common_name, key, issuer, *, authority, days, pathlen=None):
    """A certificate for `key` signed by `issuer` (None: self-signed). A
    server certificate names 127.0.0.1 and localhost."""
    now = utc_now()
    subject = x509.Name([
        x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Tavlin Sandbox"),
        x509.NameAttribute(NameOID.COMMON_NAME, common_name),
    ])
    builder = (x509.CertificateBuilder()
               .subject_name(subject)
               .issuer_name(issuer.certificate.subject if issuer else subject)
               .public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(now - BACKDATE)
               .not_valid_after(now + datetime.timedelta(days=days))
               .add_extension(x509.BasicConstraints(ca=authority, path_length=pathlen if authority else None),
                              critical=True)
               .add_extension(x509.KeyUsage(digital_signature=not authority, content_commitment=False,
                                            key_encipherment=False, data_encipherment=False,
                                            key_agreement=False, key_cert_sign=authority, crl_sign=authority,
                                            encipher_only=False, decipher_only=False), critical=True)
               .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False))
    if issuer:
        builder = builder.add_extension(
            x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer.key.public_key()), critical=False)
    else:
        builder = builder.add_extension(LOOPBACK_ONLY, critical=True)
    if not authority:
        builder = (builder
                   .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
                   .add_extension(x509.SubjectAlternativeName([
                       x509.IPAddress(ipaddress.ip_address(HOST)), x509.DNSName("localhost")]), critical=False))
    return builder.sign(issuer.key if issuer else key, hashes.SHA256())


def issue_server(common_name, issuer):
    key = new_key()
    return Authority(key, issue(common_name, key, issuer, authority=False, days=LEAF_DAYS))


def write_file(path, data, mode):
    """Writes through a temporary file and a rename, so a reader never sees half a file."""
    temporary = "%s.tmp%d" % (path, os.getpid())
    descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
    with os.fdopen(descriptor, "wb") as f:
        f.write(data)
    os.chmod(temporary, mode)
    os.replace(temporary, path)


class Pki:
    """The authorities kept in the state directory: a root, the intermediate
    whose key the sandbox build pins, and one that is never pinned."""

    NAMES = {
        "root": "Tavlin Sandbox Root CA",
        "pinned": "Tavlin Sandbox Pinned Intermediate CA",
        "unpinned": "Tavlin Sandbox Unpinned Intermediate CA",
    }

    def __init__(self, state_dir, authorities):
        self.state_dir = state_dir
        self.root = authorities["root"]
        self.pinned = authorities["pinned"]
        self.unpinned = authorities["unpinned"]

    def path(self, name):
        return os.path.join(self.state_dir, name)

    @property
    def pin(self):
        return spki_sha256(self.pinned.certificate)

    def describe(self):
        return {
            "pin": self.pin,
            "rootCertificate": self.path("root-ca.pem"),
            "trustBundle": self.path("trust-bundle.pem"),
            "pinnedCertificate": self.path("pinned-ca.pem"),
            "unpinnedCertificate": self.path("unpinned-ca.pem"),
            "stateDir": self.state_dir,
        }

    @classmethod
    def ensure(cls, state_dir):
        """Loads the authorities, making them first when the directory holds
        none (or unusable ones), and writes the trust bundle."""
        state_dir = os.path.abspath(state_dir)
        os.makedirs(state_dir, mode=0o700, exist_ok=True)
        os.chmod(state_dir, 0o700)
        with open(os.path.join(state_dir, ".lock"), "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            authorities, problem = cls._load(state_dir)
            if authorities is None:
                if problem:
                    log("the authorities in %s are unusable (%s); making new ones" % (state_dir, problem))
                authorities = cls._make(state_dir)
            pki = cls(state_dir, authorities)
            pki._write_trust_bundle()
            return pki

    @classmethod
    def _load(cls, state_dir):
        """(authorities, None), or (None, what is wrong); (None, None) when nothing is there yet."""
        files = [os.path.join(state_dir, "%s-ca.%s" % (name, kind)) for name in cls.NAMES for kind in ("pem", "key")]
        present = [os.path.exists(f) for f in files]
        if not any(present):
            return None, None
        if not all(present):
            return None, "some files are missing"
        authorities = {}
        try:
            for name in cls.NAMES:
                with open(os.path.join(state_dir, name + "-ca.pem"), "rb") as f:
                    certificate = x509.load_pem_x509_certificate(f.read())
                with open(os.path.join(state_dir, name + "-ca.key"), "rb") as f:
                    key = serialization.load_pem_private_key(f.read(), password=None)
                authorities[name] = Authority(key, certificate)
        except (ValueError, TypeError) as e:
            return None, "a file does not load: %s" % type(e).__name__
        root_key = authorities["root"].certificate.public_key()
        try:
            constraints = authorities["root"].certificate.extensions.get_extension_for_class(x509.NameConstraints)
        except x509.ExtensionNotFound:
            constraints = None
        if constraints is None or constraints.value != LOOPBACK_ONLY:
            return None, "the root is not limited to loopback names"
        for name, authority in authorities.items():
            if authority.certificate.public_key().public_numbers() != authority.key.public_key().public_numbers():
                return None, "the key of %s does not match its certificate" % name
            if authority.certificate.not_valid_after < utc_now() + datetime.timedelta(days=LEAF_DAYS + 1):
                return None, "%s expires too soon" % name
            try:
                root_key.verify(authority.certificate.signature, authority.certificate.tbs_certificate_bytes,
                                ec.ECDSA(authority.certificate.signature_hash_algorithm))
            except (InvalidSignature, TypeError):
                return None, "%s is not signed by the root" % name
        return authorities, None

    @classmethod
    def _make(cls, state_dir):
        root_key = new_key()
        root = Authority(root_key, issue(cls.NAMES["root"], root_key, None, authority=True, days=AUTHORITY_DAYS))
        authorities = {"root": root}
        for name in ("pinned", "unpinned"):
            key = new_key()
            authorities[name] = Authority(
                key, issue(cls.NAMES[name], key, root, authority=True, days=AUTHORITY_DAYS, pathlen=0))
        for name, authority in authorities.items():
            write_file(os.path.join(state_dir, name + "-ca.key"), private_key_pem(authority.key), 0o600)
            write_file(os.path.join(state_dir, name + "-ca.pem"), certificate_pem(authority.certificate), 0o644)
        return authorities

    def _write_trust_bundle(self):
        """Debian's trusted roots followed by the sandbox root, for SSL_CERT_FILE."""
        try:
            with open(SYSTEM_TRUST_BUNDLE, "rb") as f:
                system = f.read()
        except OSError:
            log("%s cannot be read; the trust bundle holds the sandbox root only" % SYSTEM_TRUST_BUNDLE)
            system = b""
        if system and not system.endswith(b"\n"):
            system += b"\n"
        bundle = system + certificate_pem(self.root.certificate)
        path = self.path("trust-bundle.pem")
        with contextlib.suppress(OSError), open(path, "rb") as f:
            if f.read() == bundle:
                return
        write_file(path, bundle, 0o644)


class RunCertificates:
    """What one run of the server presents, made at its start."""

    def __init__(self, pki):
        self.api_pinned = issue_server("Tavlin Sandbox Verification API", pki.pinned)
        self.api_unpinned = issue_server("Tavlin Sandbox Verification API (unpinned)", pki.unpinned)
        self.app_host = issue_server("Tavlin Sandbox Application Host", pki.unpinned)
        # Signed by the root itself, so that the one certificate of /mac/c.pem
        # is a complete chain for whoever trusts the root.
        self.local_server = issue_server("Tavlin Sandbox Local Server", pki.root)
        self.other_key = new_key()
        run_dir = tempfile.mkdtemp(prefix="run-", dir=pki.state_dir)
        try:
            self.api_pinned_context = self._context(run_dir, self.api_pinned, pki.pinned)
            self.api_unpinned_context = self._context(run_dir, self.api_unpinned, pki.unpinned)
            self.app_context = self._context(run_dir, self.app_host, pki.unpinned)
        finally:
            for name in os.listdir(run_dir):
                os.unlink(os.path.join(run_dir, name))
            os.rmdir(run_dir)

    @staticmethod
    def _context(run_dir, leaf, intermediate):
        # The ssl module loads a certificate chain from files only.
        chain = os.path.join(run_dir, "chain.pem")
        key = os.path.join(run_dir, "key.pem")
        write_file(chain, certificate_pem(leaf.certificate) + certificate_pem(intermediate.certificate), 0o600)
        write_file(key, private_key_pem(leaf.key), 0o600)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.set_alpn_protocols(["http/1.1"])
        context.load_cert_chain(chain, key)
        return context


# --- Modes -----------------------------------------------------------------------

# Every endpoint knows these: its normal answer, the same answer with status
# 429 (and Retry-After: 1) or 500, and silence: the request is read and
# recorded and no answer comes until the client gives up.
GENERIC_MODES = {"normal": {}, "status-429": {}, "status-500": {}, "silent": {}}

MODES = {
    "tls": {"pinned": {}, "unpinned": {}},
    "config": dict(GENERIC_MODES, **{"meta-error": {"code": 400}, "no-dk": {}, "null": {}, "html": {"status": 200}}),
    "track": dict(GENERIC_MODES, **{"html": {"status": 200}}),
    "logs": dict(GENERIC_MODES),
    "cert": dict(GENERIC_MODES, **{"not-found": {}}),
    "key": dict(GENERIC_MODES, **{"not-found": {}, "other-key": {}}),
    "feed": dict(GENERIC_MODES),
    "ingest": dict(GENERIC_MODES, **{"rate-limited": {"retryAfter": 60, "rateLimits": None}}),
}

PARAMETER_RANGES = {"code": (400, 32767), "status": (100, 599), "retryAfter": (0, 86400)}


class ModeError(ValueError):
    pass


def parse_mode(endpoint, value):
    """A mode as the control API takes it ("name" or {"mode": "name", params})
    in its full form, with every parameter."""
    if endpoint not in MODES:
        raise ModeError("unknown endpoint %r; the endpoints are %s" % (endpoint, ", ".join(MODES)))
    if isinstance(value, str):
        value = {"mode": value}
    if not isinstance(value, dict) or not isinstance(value.get("mode"), str):
        raise ModeError("the mode of %s must be a name or an object with a \"mode\" name" % endpoint)
    name = value["mode"]
    if name not in MODES[endpoint]:
        raise ModeError("%s has no mode %r; its modes are %s" % (endpoint, name, ", ".join(MODES[endpoint])))
    defaults = MODES[endpoint][name]
    unknown = sorted(set(value) - {"mode"} - set(defaults))
    if unknown:
        raise ModeError("the mode %s of %s takes no %s" % (name, endpoint, ", ".join(unknown)))
    mode = {"mode": name}
    for parameter, default in defaults.items():
        given = value.get(parameter, default)
        if parameter in PARAMETER_RANGES:
            low, high = PARAMETER_RANGES[parameter]
            if isinstance(given, bool) or not isinstance(given, int) or not low <= given <= high:
                raise ModeError("%s of %s %s must be a whole number from %d to %d" %
                                (parameter, endpoint, name, low, high))
        elif given is not None and not isinstance(given, str):
            raise ModeError("%s of %s %s must be a text" % (parameter, endpoint, name))
        mode[parameter] = given
    return mode


def default_modes():
    return {endpoint: parse_mode(endpoint, "pinned" if endpoint == "tls" else "normal") for endpoint in MODES}


# --- What the sandbox holds --------------------------------------------------------


class Sandbox:
    """The run's recorded requests and connections and the current modes,
    in memory only, behind one lock."""

    def __init__(self, pki, certificates, feed_dir):
        self.pki = pki
        self.certificates = certificates
        self.feed_dir = os.path.realpath(feed_dir) if feed_dir else None
        # The signing key handed out by /v1/config, one per run; the track
        # tokens must be signed with its text.
        self.dk = secrets.token_urlsafe(32)
        self.stopping = threading.Event()
        self.lock = threading.Lock()
        self.requests = []
        self.connections = []
        self.modes = default_modes()
        self.info = {}

    def mode(self, endpoint):
        with self.lock:
            return dict(self.modes[endpoint])

    def set_modes(self, changes):
        """Sets every mode of `changes`, or none when one is not understood."""
        parsed = {endpoint: parse_mode(endpoint, value) for endpoint, value in changes.items()}
        with self.lock:
            self.modes.update(parsed)

    def all_modes(self):
        with self.lock:
            return json.loads(json.dumps(self.modes))

    def reset(self):
        with self.lock:
            self.requests = []
            self.connections = []
            self.modes = default_modes()

    def new_connection(self, service, certificate):
        with self.lock:
            connection = {"id": len(self.connections) + 1, "service": service, "certificate": certificate,
                          "handshake": "pending"}
            self.connections.append(connection)
            return connection

    def update(self, record, **fields):
        with self.lock:
            record.update(fields)

    def store(self, record):
        with self.lock:
            record["seq"] = len(self.requests) + 1
            self.requests.append(record)

    def snapshot(self, what):
        with self.lock:
            return json.dumps({what: getattr(self, what)})


# --- HTTP ------------------------------------------------------------------------


class Answer:
    def __init__(self, status, body=b"", content_type="application/json", headers=(), record=None):
        self.status = status
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.content_type = content_type
        self.headers = list(headers)
        self.record = record or {}


def json_answer(status, value, **kwargs):
    return Answer(status, json.dumps(value), "application/json; charset=utf-8", **kwargs)


def meta(code, message):
    return {"meta": {"code": code, "message": message}}


def text_fields(data):
    """A body for the records: its text and, when it is not UTF-8, its bytes in Base64."""
    try:
        return {"body": data.decode("utf-8")}
    except UnicodeDecodeError:
        return {"body": data.decode("utf-8", "replace"), "bodyBase64": base64.b64encode(data).decode("ascii")}


class BodyError(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


class Handler(http.server.BaseHTTPRequestHandler):
    """HTTP/1.1 with keep-alive; every answer carries its Content-Length."""

    protocol_version = "HTTP/1.1"
    server_version = "tavlin-sandbox"
    sys_version = ""
    timeout = IDLE_CONNECTION_SECONDS

    def log_message(self, format, *args):
        pass  # quiet: the records say what arrived

    def do_GET(self):
        try:
            self.dispatch()
        except (ConnectionError, TimeoutError, ssl.SSLError):
            self.close_connection = True
        except Exception as e:  # a fault of the sandbox itself: answer it and say so
            log("%s %s failed: %s: %s" % (self.command, self.path.partition("?")[0], type(e).__name__, e))
            self.close_connection = True
            with contextlib.suppress(OSError):
                self.send_answer(json_answer(500, {"error": "the sandbox failed: " + type(e).__name__}))

    do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_GET

    def read_body(self):
        coding = self.headers.get("Transfer-Encoding")
        if coding is not None:
            if coding.strip().lower() != "chunked":
                raise BodyError(501, "only the chunked transfer coding is understood")
            return self.read_chunked()
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        if not length.strip().isdigit():
            raise BodyError(400, "the Content-Length is not a number")
        length = int(length)
        if length > MAX_BODY_BYTES:
            raise BodyError(413, "the body is larger than %d bytes" % MAX_BODY_BYTES)
        data = self.rfile.read(length)
        if len(data) != length:
            raise BodyError(400, "the body ended before its Content-Length")
        return data

    def read_chunked(self):
        data = bytearray()
        while True:
            line = self.rfile.readline(1024)
            try:
                size = int(line.split(b";", 1)[0].strip(), 16)
            except ValueError:
                raise BodyError(400, "a chunk size is not hexadecimal") from None
            if size == 0:
                while self.rfile.readline(8192) not in (b"\r\n", b"\n", b""):
                    pass  # trailer fields
                return bytes(data)
            if len(data) + size > MAX_BODY_BYTES:
                raise BodyError(413, "the body is larger than %d bytes" % MAX_BODY_BYTES)
            chunk = self.rfile.read(size)
            if len(chunk) != size or self.rfile.readline(3) not in (b"\r\n", b"\n"):
                raise BodyError(400, "a chunk ended early")
            data += chunk

    def send_answer(self, answer):
        self.send_response(answer.status)
        for name, value in answer.headers:
            self.send_header(name, value)
        self.send_header("Content-Type", answer.content_type)
        self.send_header("Content-Length", str(len(answer.body)))
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(answer.body)


class ServiceHandler(Handler):
    """The verification API and the application host: each request is
    recorded, then answered as the endpoint's mode says."""

    service = None
    routes = {}  # endpoint: its method

    def setup(self):
        super().setup()
        self.connection_id = getattr(self.request, "sandbox_connection", {}).get("id")

    def dispatch(self):
        sandbox = self.server.sandbox
        path, _, query = self.path.partition("?")
        record = {"seq": None, "service": self.service, "connection": self.connection_id, "method": self.command,
                  "path": path, "query": query, "target": self.path, "version": self.request_version,
                  "headers": [[name, value] for name, value in self.headers.items()]}
        try:
            body = self.read_body()
        except BodyError as e:
            self.close_connection = True
            answer = json_answer(e.status, {"error": str(e)})
            record.update(body="", endpoint=None, mode=None, status=answer.status, error=str(e))
            sandbox.store(record)
            self.send_answer(answer)
            return
        record.update(text_fields(body))

        endpoint, handler, argument = self.route(path)
        mode = sandbox.mode(endpoint) if endpoint else {"mode": None}
        record.update(endpoint=endpoint, mode=mode["mode"])
        if endpoint and self.command != self.routes[endpoint]:
            answer = json_answer(405, {"error": "use " + self.routes[endpoint]},
                                 headers=[("Allow", self.routes[endpoint])])
        elif endpoint is None:
            answer = json_answer(404, {"error": "no such endpoint"})
        elif mode["mode"] == "silent":
            record["status"] = None
            sandbox.store(record)
            self.keep_silent()
            return
        else:
            answer = handler(self, sandbox, mode, body, query, argument)
            if mode["mode"] == "status-429":
                answer.status = 429
                answer.headers.append(("Retry-After", "1"))
            elif mode["mode"] == "status-500":
                answer.status = 500
        record.update(answer.record)
        record["status"] = answer.status
        sandbox.store(record)
        self.send_answer(answer)

    def keep_silent(self):
        """Answers nothing until the client closes the connection, the server
        stops or the silence limit passes; then closes."""
        self.close_connection = True
        deadline = time.monotonic() + SILENCE_LIMIT_SECONDS
        self.connection.settimeout(0.25)
        while not self.server.sandbox.stopping.is_set() and time.monotonic() < deadline:
            try:
                if not self.connection.recv(4096):
                    return
            except TimeoutError:
                continue
            except (OSError, ValueError):
                return


def report_unexpected(what):
    """A connection that a peer broke off is the peer's business; anything
    else is a fault of the sandbox."""
    error = sys.exc_info()[1]
    if not isinstance(error, OSError):
        log("%s failed: %s: %s" % (what, type(error).__name__, error))


class LoopbackServer(http.server.ThreadingHTTPServer):
    """One thread per connection, none of them waited for at the end."""

    daemon_threads = True
    block_on_close = False

    def server_bind(self):
        # HTTPServer would ask the resolver for the address's name.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


class TlsServer(LoopbackServer):
    """HTTPS, with the certificate chosen for each connection when it is
    accepted and the handshake done on the connection's own thread."""

    def __init__(self, port, handler, sandbox, choose_certificate):
        self.sandbox = sandbox
        self.choose_certificate = choose_certificate
        super().__init__((HOST, port), handler)

    def get_request(self):
        connection, address = self.socket.accept()
        name, context = self.choose_certificate()
        tls = context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False)
        tls.sandbox_connection = self.sandbox.new_connection(self.RequestHandlerClass.service, name)
        return tls, address

    def finish_request(self, request, client_address):
        connection = request.sandbox_connection
        request.settimeout(HANDSHAKE_SECONDS)
        try:
            request.do_handshake()
        except (OSError, ValueError) as e:
            self.sandbox.update(connection, handshake="failed",
                                error=getattr(e, "reason", None) or type(e).__name__)
            return
        self.sandbox.update(connection, handshake="ok")
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        report_unexpected("a connection")


class PlainServer(LoopbackServer):
    def __init__(self, port, handler, sandbox):
        self.sandbox = sandbox
        super().__init__((HOST, port), handler)

    def handle_error(self, request, client_address):
        report_unexpected("a control connection")


# --- The verification API ------------------------------------------------------------

HTML_PAGE = ("<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head>\n"
             "<body><h1>Bad Gateway</h1><p>The sandbox was told to answer with a page.</p></body></html>\n")


def html_answer(mode, record=None):
    return Answer(mode["status"], HTML_PAGE, "text/html; charset=utf-8", record=record)


def answer_config(handler, sandbox, mode, body, query, argument):
    name = mode["mode"]
    if name == "html":
        return html_answer(mode)
    if name == "null":
        return Answer(200, "null", "application/json; charset=utf-8")
    if name == "no-dk":
        return json_answer(200, meta(200, "OK"))
    if name == "meta-error":
        code = mode["code"]
        try:
            message = http.HTTPStatus(code).phrase
        except ValueError:
            message = "Error"
        return json_answer(200, dict({"dk": sandbox.dk}, **meta(code, message)))
    return json_answer(200, dict({"dk": sandbox.dk}, **meta(200, "OK")))


def refuse_token(status, message, kind):
    return json_answer(status, meta(status, message), record={"track": {"verified": False, "error": kind}})


def answer_track(handler, sandbox, mode, body, query, argument):
    try:
        wrapper = json.loads(body.decode("utf-8"))
    except ValueError:  # UnicodeDecodeError is one
        wrapper = None
    if not isinstance(wrapper, dict) or not isinstance(wrapper.get("token"), str):
        return refuse_token(400, "the body must be a JSON object with a string token", "body")
    token = wrapper["token"]
    try:
        header = jwt.get_unverified_header(token)
        claims = jwt.decode(token, key=sandbox.dk, algorithms=["HS256"])
    except jwt.InvalidSignatureError:
        return refuse_token(401, "the token's signature does not verify with the dk handed out", "signature")
    except jwt.PyJWTError:
        return refuse_token(401, "the token is not an HS256 JSON Web Token", "malformed")
    if set(claims) != {"payload"} or not isinstance(claims["payload"], str):
        return refuse_token(401, "the token's claims must be {\"payload\": <text>}", "claims")
    try:
        track_body = json.loads(claims["payload"])
    except ValueError:
        track_body = None
    if not isinstance(track_body, dict):
        return refuse_token(401, "the token's payload must be the text of a JSON object", "payload")
    record = {"track": {"verified": True, "header": header, "claims": claims, "body": track_body}}
    reasons = track_body.get("fraudFailureReasons")
    if not isinstance(reasons, list) or not all(isinstance(r, str) for r in reasons):
        return json_answer(400, meta(400, "the track body needs fraudFailureReasons, a list of texts"),
                           record=record)
    if mode["mode"] == "html":
        return html_answer(mode, record)
    verdict = {"verdict": "fail" if reasons else "pass", "fraudFailureReasons": reasons}
    return json_answer(200, dict(meta(200, "OK"), data=verdict), record=record)


def answer_logs(handler, sandbox, mode, body, query, argument):
    return json_answer(200, meta(200, "OK"))


class ApiHandler(ServiceHandler):
    service = "api"
    routes = {"config": "GET", "track": "POST", "logs": "POST"}
    paths = {"/v1/config": ("config", answer_config), "/v1/track": ("track", answer_track),
             "/v1/logs": ("logs", answer_logs)}

    def route(self, path):
        endpoint, handler = self.paths.get(path, (None, None))
        return endpoint, handler, None


# --- The application host --------------------------------------------------------------


def answer_cert(handler, sandbox, mode, body, query, argument):
    if mode["mode"] == "not-found":
        return Answer(404, "not found\n", "text/plain; charset=utf-8")
    return Answer(200, certificate_pem(sandbox.certificates.local_server.certificate), "application/x-pem-file")


def answer_key(handler, sandbox, mode, body, query, argument):
    if mode["mode"] == "not-found":
        return Answer(404, "not found\n", "text/plain; charset=utf-8")
    key = sandbox.certificates.other_key if mode["mode"] == "other-key" else sandbox.certificates.local_server.key
    return Answer(200, private_key_pem(key), "application/x-pem-file")


def answer_feed(handler, sandbox, mode, body, query, relative):
    """A file under --feed-dir; the query (arch, os, ...) is ignored."""
    not_found = Answer(404, "not found\n", "text/plain; charset=utf-8")
    if sandbox.feed_dir is None:
        return not_found
    parts = urllib.parse.unquote(relative).split("/")
    if any(part in ("", ".", "..") or "\\" in part or "\0" in part for part in parts):
        return not_found
    path = os.path.realpath(os.path.join(sandbox.feed_dir, *parts))
    if os.path.commonpath([path, sandbox.feed_dir]) != sandbox.feed_dir or not os.path.isfile(path):
        return not_found
    with open(path, "rb") as f:
        data = f.read()
    content_type = "application/json; charset=utf-8" if path.endswith(".json") else "application/octet-stream"
    return Answer(200, data, content_type)


class EnvelopeError(ValueError):
    pass


def parse_envelope(data):
    """The envelope's header and items: newline-separated JSON headers, each
    item's payload `length` bytes long or, without a length, up to the next
    newline."""

    def line_at(position):
        end = data.find(b"\n", position)
        if end < 0:
            return data[position:], len(data)
        return data[position:end], end + 1

    def json_object(text, what):
        try:
            value = json.loads(text.decode("utf-8"))
        except ValueError:
            raise EnvelopeError("the %s is not JSON" % what) from None
        if not isinstance(value, dict):
            raise EnvelopeError("the %s is not a JSON object" % what)
        return value

    line, position = line_at(0)
    envelope = {"header": json_object(line, "envelope header"), "items": []}
    while data[position:].strip(b"\n"):
        number = len(envelope["items"]) + 1
        line, position = line_at(position)
        item_header = json_object(line, "header of item %d" % number)
        if not isinstance(item_header.get("type"), str):
            raise EnvelopeError("item %d has no type" % number)
        length = item_header.get("length")
        if length is None:
            payload, position = line_at(position)
        else:
            if isinstance(length, bool) or not isinstance(length, int) or length < 0:
                raise EnvelopeError("the length of item %d is not a byte count" % number)
            payload = data[position:position + length]
            if len(payload) != length:
                raise EnvelopeError("item %d is shorter than its length" % number)
            position += length
            if data[position:position + 1] == b"\n":
                position += 1
        item = {"header": item_header, "length": len(payload)}
        try:
            item["payload"] = json.loads(payload.decode("utf-8"))
        except UnicodeDecodeError:
            item["payloadBase64"] = base64.b64encode(payload).decode("ascii")
        except ValueError:
            item["payloadText"] = payload.decode("utf-8")
        envelope["items"].append(item)
    return envelope


def sentry_auth(value):
    """The fields of an X-Sentry-Auth value ("Sentry k=v, k=v, ...")."""
    if value is None:
        return {}
    value = value.strip()
    if value[:7].lower() == "sentry ":
        value = value[7:]
    fields = {}
    for part in value.split(","):
        name, _, field = part.partition("=")
        fields[name.strip()] = field.strip()
    return fields


def gunzip(data):
    inflater = zlib.decompressobj(wbits=16 + zlib.MAX_WBITS)
    try:
        out = inflater.decompress(data, MAX_BODY_BYTES)
    except zlib.error:
        raise EnvelopeError("the body is not gzip data") from None
    if inflater.unconsumed_tail:
        raise EnvelopeError("the body inflates to more than %d bytes" % MAX_BODY_BYTES)
    if not inflater.eof:
        raise EnvelopeError("the gzip data ends early")
    return out


def answer_ingest(handler, sandbox, mode, body, query, project):
    def refuse(status, message):
        return json_answer(status, {"detail": message}, record={"envelopeError": message})

    if project != DSN_PROJECT_ID:
        return refuse(404, "no such project")
    if sentry_auth(handler.headers.get("X-Sentry-Auth")).get("sentry_key") != DSN_PUBLIC_KEY:
        return refuse(401, "X-Sentry-Auth lacks the project's sentry_key")
    encoding = (handler.headers.get("Content-Encoding") or "").strip().lower()
    if encoding not in ("", "identity", "gzip"):
        return refuse(415, "only gzip is understood as a content encoding")
    try:
        envelope = parse_envelope(gunzip(body) if encoding == "gzip" else body)
    except EnvelopeError as e:
        return refuse(400, str(e))
    record = {"envelope": envelope}
    if mode["mode"] == "rate-limited":
        retry = mode["retryAfter"]
        limits = mode["rateLimits"] if mode["rateLimits"] is not None else "%d::organization" % retry
        return json_answer(429, {"detail": "rate limited"}, record=record,
                           headers=[("Retry-After", str(retry)), ("X-Sentry-Rate-Limits", limits)])
    return json_answer(200, {"id": envelope["header"].get("event_id")}, record=record)


class AppHandler(ServiceHandler):
    service = "app"
    routes = {"cert": "GET", "key": "GET", "feed": "GET", "ingest": "POST"}

    def route(self, path):
        if path == "/mac/c.pem":
            return "cert", answer_cert, None
        if path == "/mac/k.pem":
            return "key", answer_key, None
        if path.startswith("/windows/") and len(path) > len("/windows/"):
            return "feed", answer_feed, path[len("/windows/"):]
        parts = path.split("/")
        if len(parts) in (4, 5) and parts[:2] == ["", "api"] and parts[2] and parts[3] == "envelope" and \
                parts[4:] in ([], [""]):
            return "ingest", answer_ingest, parts[2]
        return None, None, None


# --- The control API --------------------------------------------------------------------


class ControlHandler(Handler):
    """GET /info, GET /requests, GET /connections, GET and POST /modes, POST /reset."""

    def dispatch(self):
        sandbox = self.server.sandbox
        try:
            body = self.read_body()
        except BodyError as e:
            self.close_connection = True
            self.send_answer(json_answer(e.status, {"error": str(e)}))
            return
        route = (self.command, self.path.partition("?")[0])
        if route == ("GET", "/info"):
            answer = json_answer(200, sandbox.info)
        elif route == ("GET", "/requests"):
            answer = Answer(200, sandbox.snapshot("requests"), "application/json; charset=utf-8")
        elif route == ("GET", "/connections"):
            answer = Answer(200, sandbox.snapshot("connections"), "application/json; charset=utf-8")
        elif route == ("GET", "/modes"):
            answer = json_answer(200, {"modes": sandbox.all_modes()})
        elif route == ("POST", "/modes"):
            try:
                changes = json.loads(body.decode("utf-8"))
                if not isinstance(changes, dict):
                    raise ModeError("the body must be a JSON object of endpoint: mode")
                sandbox.set_modes(changes)
                answer = json_answer(200, {"modes": sandbox.all_modes()})
            except ValueError as e:  # ModeError, JSON and UTF-8 errors
                message = str(e) if isinstance(e, ModeError) else "the body is not JSON"
                answer = json_answer(400, {"error": message})
        elif route == ("POST", "/reset"):
            sandbox.reset()
            answer = json_answer(200, {"modes": sandbox.all_modes()})
        else:
            answer = json_answer(404, {"error": "no such route"})
        self.send_answer(answer)


# --- Commands -------------------------------------------------------------------------------


def command_pki(args):
    pki = Pki.ensure(args.state_dir)
    described = pki.describe()
    described.update(urls(DEFAULT_API_PORT, DEFAULT_APP_PORT, DEFAULT_CONTROL_PORT))
    print(json.dumps(described), flush=True)
    return 0


def urls(api_port, app_port, control_port):
    return {
        "apiPort": api_port,
        "appPort": app_port,
        "controlPort": control_port,
        "apiBaseUrl": "https://%s:%d" % (HOST, api_port),
        "appBaseUrl": "https://%s:%d" % (HOST, app_port),
        "controlUrl": "http://%s:%d" % (HOST, control_port),
        "dsn": "https://%s@%s:%d/%s" % (DSN_PUBLIC_KEY, HOST, app_port, DSN_PROJECT_ID),
    }


def command_serve(args):
    if args.feed_dir is not None and not os.path.isdir(args.feed_dir):
        log("--feed-dir %s is not a directory" % args.feed_dir)
        return 2
    pki = Pki.ensure(args.state_dir)
    certificates = RunCertificates(pki)
    sandbox = Sandbox(pki, certificates, args.feed_dir)

    def api_certificate():
        if sandbox.mode("tls")["mode"] == "unpinned":
            return "unpinned", certificates.api_unpinned_context
        return "pinned", certificates.api_pinned_context

    servers = []
    try:
        servers.append(TlsServer(args.api_port, ApiHandler, sandbox, api_certificate))
        servers.append(TlsServer(args.app_port, AppHandler, sandbox, lambda: ("app", certificates.app_context)))
        servers.append(PlainServer(args.control_port, ControlHandler, sandbox))
    except OSError as e:
        log("cannot listen on %s: %s" % (HOST, e.strerror or e))
        for server in servers:
            server.server_close()
        return 2

    def stop(signum, frame):
        sandbox.stopping.set()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    threads = [threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
               for s in servers]
    for thread in threads:
        thread.start()
    sandbox.info = dict(urls(*(s.server_address[1] for s in servers)), pid=os.getpid(), **pki.describe())
    print(json.dumps(sandbox.info), flush=True)

    deadline = time.monotonic() + args.max_seconds if args.max_seconds > 0 else None
    while not sandbox.stopping.wait(0.2):
        if deadline is not None and time.monotonic() >= deadline:
            log("stopping after --max-seconds %g" % args.max_seconds)
            break
    sandbox.stopping.set()
    for server in servers:
        server.shutdown()
        server.server_close()
    return 0


def main(argv):
    parser = argparse.ArgumentParser(prog="sandbox.py", description="A sandbox of the maker's services on 127.0.0.1.")
    commands = parser.add_subparsers(dest="command", required=True)
    pki = commands.add_parser("pki", help="make (once) the authorities and print the pin as JSON")
    pki.add_argument("--state-dir", required=True)
    serve = commands.add_parser("serve", help="serve until SIGTERM, SIGINT or --max-seconds")
    serve.add_argument("--state-dir", required=True)
    serve.add_argument("--api-port", type=int, default=DEFAULT_API_PORT, help="0 picks a free port")
    serve.add_argument("--app-port", type=int, default=DEFAULT_APP_PORT, help="0 picks a free port")
    serve.add_argument("--control-port", type=int, default=DEFAULT_CONTROL_PORT, help="0 picks a free port")
    serve.add_argument("--max-seconds", type=float, default=DEFAULT_MAX_SECONDS,
                       help="stop by itself after this long; 0: never")
    serve.add_argument("--feed-dir", help="the files served under /windows/")
    args = parser.parse_args(argv)
    for name in ("api_port", "app_port", "control_port"):
        if not 0 <= getattr(args, name, 0) <= 65535:
            parser.error("--%s must be from 0 to 65535" % name.replace("_", "-"))
    return command_pki(args) if args.command == "pki" else command_serve(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
