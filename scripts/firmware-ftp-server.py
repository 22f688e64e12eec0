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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", default=os.environ.get("KP_FTP_PASSWORD"))
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--behaviour", default="normal",
                        choices=["normal", "trickle", "endless-listing", "endless-data"])
    args = parser.parse_args()
    if not args.password:
        parser.error("a password is needed (--password or KP_FTP_PASSWORD)")

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")

    behaviour = args.behaviour

    class Handler(FTPHandler):
        def ftp_NLST(self, path):
            if behaviour != "endless-listing":
                return FTPHandler.ftp_NLST(self, path)
            self.push_dtp_data(EndlessListing(), isproducer=True, cmd="NLST")
            return path

        def ftp_SIZE(self, path):
            if behaviour == "endless-data":
                self.respond("502 SIZE not implemented.")
                return
            return FTPHandler.ftp_SIZE(self, path)

        def ftp_RETR(self, file):
            if behaviour == "endless-data":
                self.push_dtp_data(EndlessData(), isproducer=True, cmd="RETR")
                return file
            if behaviour != "trickle":
                return FTPHandler.ftp_RETR(self, file)
            try:
                fd = self.run_as_current_user(self.fs.open, file, "rb")
            except (EnvironmentError, Exception) as err:
                self.respond("550 %s." % err)
                return
            self.push_dtp_data(OneByteProducer(fd, self._current_type), isproducer=True, file=fd, cmd="RETR")
            return file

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
