#!/usr/bin/python3
"""A local FTP server for the firmware update: tests, benchmarks and the demo.

Serves ROOT read-only to one user on 127.0.0.1, on the given port or a free
one, and prints "port N" on stdout once it listens. With --rate the data
connections send at most that many bytes per second, evenly paced. The
password may come from the environment variable KP_FTP_PASSWORD instead of
the command line, where other users could read it.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", default=os.environ.get("KP_FTP_PASSWORD"))
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--rate", type=int, default=0)
    args = parser.parse_args()
    if not args.password:
        parser.error("a password is needed (--password or KP_FTP_PASSWORD)")

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0.1  # a wrong password is answered at once
    if args.rate > 0:
        class Paced(ThrottledDTPHandler):
            # The stock throttle sends a second's worth at once and then
            # sleeps; this one rests after every chunk for as long as the
            # chunk takes at the rate, so a transfer moves steadily.
            def _throttle_bandwidth(self, len_chunk, max_speed):
                if len_chunk <= 0:
                    return

                def resume():
                    self.add_channel(events=self.ioloop.READ if self.receive else self.ioloop.WRITE)

                self.del_channel()
                self._cancel_throttler()
                self._throttler = self.ioloop.call_later(
                    len_chunk / max_speed, resume, _errback=self.handle_error)

        Paced.read_limit = args.rate
        Paced.write_limit = args.rate
        Handler.dtp_handler = Paced

    server = FTPServer(("127.0.0.1", args.port), Handler)
    print("port", server.address[1], flush=True)
    try:
        server.serve_forever(handle_exit=True)
    finally:
        server.close_all()


if __name__ == "__main__":
    main()
