#!/usr/bin/python3
"""A local FTP server for the firmware update: tests, benchmarks and the demo.

Serves ROOT read-only to one user on 127.0.0.1, on the given port or a free
one, and prints "port N" on stdout once it listens. With --rate the data
connections send at most that many bytes per second, evenly paced. The
password may come from the environment variable KP_FTP_PASSWORD instead of
the command line, where other users could read it.

--behaviour makes it a server that lets its clients down, to try the update
against one:
  trickle          downloads come one byte at a time at --rate bytes per
                   second (2 when not given); listings are normal
  endless-listing  a name listing never ends
  endless-data     a download never ends, and SIZE is not answered

--tls CERTFILE offers AUTH TLS with that certificate (a PEM file holding the
certificate and its key); --tls-required refuses USER and PASS until TLS is
up, and data connections without PROT P. --command-log FILE appends each
command's name as it arrives, with "tls" or "clear" for the control channel
(never a password). --make-certificate FOLDER writes a self-signed
certificate for 127.0.0.1 and localhost, FOLDER/server.pem (with the key) and
FOLDER/ca.pem (the certificate alone, to trust), and exits.
"""
import argparse
import itertools
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, FileProducer, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


class OneByteProducer(FileProducer):
    buffer_size = 1


class EndlessListing(object):
    """Names without end, quickly."""

    def __init__(self):
        self.counter = itertools.count()

    def more(self):
        return b"".join(b"junk-%08d.txt\r\n" % next(self.counter) for _ in range(1000))


class EndlessData(object):
    """Bytes without end, quickly."""

    chunk = bytes(range(256)) * 256

    def more(self):
        return self.chunk


def make_paced(rate, downloads_only):
    class Paced(ThrottledDTPHandler):
        # The stock throttle sends a second's worth at once and then sleeps;
        # this one rests after every chunk for as long as the chunk takes at
        # the rate, so a transfer moves steadily.
        def _throttle_bandwidth(self, len_chunk, max_speed):
            if len_chunk <= 0 or (downloads_only and self.cmd != "RETR"):
                return

            def resume():
                self.add_channel(events=self.ioloop.READ if self.receive else self.ioloop.WRITE)

            self.del_channel()
            self._cancel_throttler()
            self._throttler = self.ioloop.call_later(
                len_chunk / max_speed, resume, _errback=self.handle_error)

    Paced.read_limit = rate
    Paced.write_limit = rate
    return Paced


def make_certificate(folder):
    # Only here: the plain server needs neither module.
    import datetime
    import ipaddress
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "kovparlex test server")])
    now = datetime.datetime.now(datetime.timezone.utc)
    certificate = (
        x509.CertificateBuilder()
        .subject_name(name).issuer_name(name)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(minutes=5))
        .not_valid_after(now + datetime.timedelta(days=2))
        .add_extension(x509.SubjectAlternativeName(
            [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
        .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
        .sign(key, hashes.SHA256()))
    pem = certificate.public_bytes(serialization.Encoding.PEM)
    with open(os.path.join(folder, "ca.pem"), "wb") as f:
        f.write(pem)
    with open(os.path.join(folder, "server.pem"), "wb") as f:
        f.write(pem + key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                        serialization.NoEncryption()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--make-certificate", metavar="FOLDER")
    parser.add_argument("--root")
    parser.add_argument("--user")
    parser.add_argument("--tls", metavar="CERTFILE")
    parser.add_argument("--tls-required", action="store_true")
    parser.add_argument("--command-log", metavar="FILE")
    parser.add_argument("--password", default=os.environ.get("KP_FTP_PASSWORD"))
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--behaviour", default="normal",
                        choices=["normal", "trickle", "endless-listing", "endless-data"])
    args = parser.parse_args()
    if args.make_certificate:
        make_certificate(args.make_certificate)
        return
    if not args.root or not args.user:
        parser.error("--root and --user are needed")
    if not args.password:
        parser.error("a password is needed (--password or KP_FTP_PASSWORD)")

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")

    behaviour = args.behaviour
    if args.tls:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
        from OpenSSL import SSL

        class EagerTlsDtp(TLS_DTPHandler):
            # A client may begin the data connection's handshake before it
            # sends the command (libcurl does); pyftpdlib would take that
            # early read for a hang-up and close the connection.
            def readable(self):
                return self._ssl_accepting or super().readable()

        base = TLS_FTPHandler
    else:
        base = FTPHandler
    command_log = open(args.command_log, "a", buffering=1) if args.command_log else None

    class Handler(base):
        def pre_process_command(self, line, cmd, arg):
            if command_log:
                secure = args.tls and isinstance(self.socket, SSL.Connection)
                command_log.write("%s %s\n" % (cmd, "tls" if secure else "clear"))
            return base.pre_process_command(self, line, cmd, arg)

        def ftp_NLST(self, path):
            if behaviour != "endless-listing":
                return base.ftp_NLST(self, path)
            self.push_dtp_data(EndlessListing(), isproducer=True, cmd="NLST")
            return path

        def ftp_SIZE(self, path):
            if behaviour == "endless-data":
                self.respond("502 SIZE not implemented.")
                return
            return base.ftp_SIZE(self, path)

        def ftp_RETR(self, file):
            if behaviour == "endless-data":
                self.push_dtp_data(EndlessData(), isproducer=True, cmd="RETR")
                return file
            if behaviour != "trickle":
                return base.ftp_RETR(self, file)
            try:
                fd = self.run_as_current_user(self.fs.open, file, "rb")
            except (EnvironmentError, Exception) as err:
                self.respond("550 %s." % err)
                return
            self.push_dtp_data(OneByteProducer(fd, self._current_type), isproducer=True, file=fd, cmd="RETR")
            return file

    if args.tls:
        Handler.certfile = args.tls
        Handler.dtp_handler = EagerTlsDtp
        # Clients resume the control connection's TLS session on the data
        # connections, which OpenSSL refuses without a session id context.
        Handler.get_ssl_context().set_session_id(b"kovparlex-test")
        Handler.tls_control_required = args.tls_required
        Handler.tls_data_required = args.tls_required
    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0.1  # a wrong password is answered at once
    rate = args.rate or (2 if behaviour == "trickle" else 0)
    if rate > 0:
        Handler.dtp_handler = make_paced(rate, downloads_only=behaviour == "trickle")

    server = FTPServer(("127.0.0.1", args.port), Handler)
    print("port", server.address[1], flush=True)
    try:
        server.serve_forever(handle_exit=True)
    finally:
        server.close_all()


if __name__ == "__main__":
    main()
