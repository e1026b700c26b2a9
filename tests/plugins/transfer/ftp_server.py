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

Faults of the line and the server: --rate BYTES makes every data connection
a slow line: the server takes (and gives) at most BYTES a second, in pieces
of an eighth of that evenly apart. --stall-after BYTES stops every data
connection for good after that many bytes. With either, data connections
have a small receive buffer, so that the bytes of an upload wait on the
sender's side as they do behind a slow line (not in a large buffer of the
server), and the server's window opens in small steps although loopback's
segments are large. --mute COMMAND never answers that command.
"""
import argparse
import os
import socket
import sys

try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import ActiveDTP, DTPHandler, FTPHandler, PassiveDTP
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
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--stall-after", type=int, default=0)
    parser.add_argument("--mute")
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
            if cmd == args.mute:
                return None
            return super().pre_process_command(line, cmd, arg)

    class Line(DTPHandler):
        piece = max(512, args.rate // 8) if args.rate else 65536

        def __init__(self, sock, cmd_channel):
            super().__init__(sock, cmd_channel)
            self.ac_in_buffer_size = self.ac_out_buffer_size = self.piece
            self.moved = 0
            self.pause = None

        def use_sendfile(self):
            return False

        def recv(self, buffer_size):
            chunk = super().recv(buffer_size)
            self.moved_by(len(chunk))
            return chunk

        def send(self, data):
            sent = super().send(data)
            self.moved_by(sent)
            return sent

        def moved_by(self, count):
            if count <= 0:
                return
            self.moved += count
            if args.stall_after and self.moved >= args.stall_after:
                self.del_channel()
            elif args.rate:
                self.del_channel()
                self.pause = self.ioloop.call_later(count / args.rate, self.wake, _errback=self.handle_error)

        def wake(self):
            self.add_channel(events=self.ioloop.READ if self.receive else self.ioloop.WRITE)

        def close(self):
            if self.pause is not None and not self.pause.cancelled:
                self.pause.cancel()
            super().close()

    # The data sockets get their small receive buffer before they connect
    # (a buffer made smaller later keeps the window it granted).
    def small_buffers(dtp):
        class SmallBuffers(dtp):
            def create_socket(self, family, type):
                super().create_socket(family, type)
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)

        return SmallBuffers

    if args.rate or args.stall_after:
        Handler.dtp_handler = Line
        Handler.passive_dtp = small_buffers(PassiveDTP)
        Handler.active_dtp = small_buffers(ActiveDTP)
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
