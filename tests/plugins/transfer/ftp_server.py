#!/usr/bin/env python3
"""Loopback FTP server for the transfer plug-in tests.

Serves --root on 127.0.0.1 at a port the system picks and prints
"PORT <number>" on standard output once it accepts connections. Each --user
NAME PASSWORD adds a login with full rights on the root. With --events FILE
every connection, disconnection and command is appended to FILE, one a line
("CONNECT", "DISCONNECT", "CMD <name> <argument>"); the argument of PASS is
never written. --no-overwrite-rename makes RNTO refuse an existing target, as
some servers do. --perm RIGHTS gives the logins these pyftpdlib rights instead
of all of them (e.g. without "f" an account may not rename).
"""
import argparse
import os
import sys

try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
except ImportError as error:
    sys.stderr.write("ftp_server.py: pyftpdlib is not available to %s: %s\n" % (sys.executable, error))
    sys.exit(2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", nargs=2, action="append", default=[], metavar=("NAME", "PASSWORD"))
    parser.add_argument("--events")
    parser.add_argument("--no-overwrite-rename", action="store_true")
    parser.add_argument("--perm", default="elradfmwMT")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    for name, password in args.user:
        authorizer.add_user(name, password, args.root, perm=args.perm)

    events_path = args.events

    def record(line):
        if events_path:
            with open(events_path, "a", encoding="utf-8") as events:
                events.write(line + "\n")

    class NoOverwriteFS(AbstractedFS):
        def rename(self, src, dst):
            if os.path.lexists(dst):
                raise OSError(17, "File exists")
            return super().rename(src, dst)

    class Handler(FTPHandler):
        def on_connect(self):
            record("CONNECT")

        def on_disconnect(self):
            record("DISCONNECT")

        def pre_process_command(self, line, cmd, arg):
            record("CMD %s %s" % (cmd, "***" if cmd == "PASS" else arg))
            return super().pre_process_command(line, cmd, arg)

    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    if args.no_overwrite_rename:
        Handler.abstracted_fs = NoOverwriteFS

    server = FTPServer(("127.0.0.1", 0), Handler)
    port = server.socket.getsockname()[1]
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.ERROR)
    main()
