#!/usr/bin/python3
"""An SMTP sink for the mail layer's tests: stores every accepted message as JSON in a folder.

Recipients containing "reject550" are refused with 550, those containing "defer450" with 450;
a message whose content contains "fail451" is refused after DATA with 451. With --throttle N every
Nth MAIL FROM is answered 421 (too many messages); with --drop N the connection is closed without
a reply at every Nth MAIL FROM; with --full-after N every MAIL FROM after the Nth accepted message
is answered 421 (a provider's limit reached). With --xoauth2 user:token it signs in only with that OAuth2
access token (SASL XOAUTH2) and notes each attempt in auth.log as --auth does. With --hang it is a server that has hung: it accepts connections
and never says a word, counting them in the file "connections". Prints the port it
listens on (127.0.0.1) as its first output line, then serves until it is terminated.
"""
import argparse
import base64
import json
import os
import signal
import socket
import ssl
import sys
import threading
import logging
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Sink:
    def __init__(self, folder, throttle=0, drop=0, full_after=0):
        self.folder = folder
        self.full_after = full_after
        self.count = 0
        self.mails = 0
        self.throttle, self.drop = throttle, drop
        self.lock = threading.Lock()

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        with self.lock:
            self.mails += 1
            n = self.mails
        if self.full_after and self.count >= self.full_after:
            return "421 4.7.0 Sending limit reached, try again later"
        if self.throttle and n % self.throttle == 0:
            return "421 4.7.0 Too many messages, try again later"
        if self.drop and n % self.drop == 0:
            server.transport.close()
            return "250 OK"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if "reject550" in address:
            return "550 5.1.1 User unknown"
        if "defer450" in address:
            return "450 4.2.1 Mailbox busy, try later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        content = envelope.original_content or envelope.content
        if b"fail451" in content:
            return "451 4.3.0 Temporary failure, try again"
        with self.lock:
            self.count += 1
            n = self.count
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "auth_user": (session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else None),
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "content": base64.b64encode(content).decode(),
        }
        tmp = os.path.join(self.folder, ".msg%05d.json" % n)
        with open(tmp, "w") as f:
            json.dump(record, f)
        os.rename(tmp, os.path.join(self.folder, "msg%05d.json" % n))
        return "250 Message accepted"


class OAuthSink(Sink):
    """A sink that signs in one user with one access token through AUTH XOAUTH2."""

    def __init__(self, folder, user, token, log, **kwargs):
        super().__init__(folder, **kwargs)
        self.expected = b"user=%s\x01auth=Bearer %s\x01\x01" % (user.encode(), token.encode())
        self.user, self.log = user, log

    async def auth_XOAUTH2(self, server, args):
        if len(args) > 1:
            try:
                response = base64.b64decode(args[1], validate=True)
            except ValueError:
                response = None
        else:
            response = await server.challenge_auth("")
        ok = response == self.expected
        with open(self.log, "a") as f:
            f.write("XOAUTH2 %s tls=%s\n" % ("ok" if ok else "denied", server.session.ssl is not None))
        return AuthResult(success=ok, handled=False,
                          auth_data=LoginPassword(self.user.encode(), b"") if ok else None)


class Authenticator:
    def __init__(self, user, password, log):
        self.user, self.password, self.log = user, password, log

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == self.user
              and auth_data.password.decode() == self.password)
        with open(self.log, "a") as f:
            f.write("%s %s tls=%s\n" % (mechanism, "ok" if ok else "denied", session.ssl is not None))
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)


def hang(folder):
    """Accepts connections, keeps them open and never answers."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print(server.getsockname()[1], flush=True)
    held = []
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        connection, _ = server.accept()
        held.append(connection)
        with open(os.path.join(folder, "connections"), "w") as f:
            f.write("%d\n" % len(held))


def main():
    # Refused handshakes are part of the tests; keep the test output quiet.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    warnings.simplefilter("ignore")
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--mode", choices=["plain", "starttls", "smtps"], default="plain")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--auth", help="user:password required before MAIL")
    p.add_argument("--throttle", type=int, default=0)
    p.add_argument("--drop", type=int, default=0)
    p.add_argument("--full-after", type=int, default=0)
    p.add_argument("--xoauth2", help="user:token, the only sign-in accepted")
    p.add_argument("--hang", action="store_true")
    a = p.parse_args()
    if a.hang:
        return hang(a.dir)

    kwargs = {}
    context = None
    if a.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(a.cert, a.key)

        def note_server_name(ssl_object, name, ctx):
            with open(os.path.join(a.dir, "sni.log"), "a") as f:
                f.write("%s\n" % name)

        context.sni_callback = note_server_name
    if a.mode == "starttls":
        kwargs.update(tls_context=context, require_starttls=True)
    if a.mode == "smtps":
        kwargs.update(ssl_context=context)
    if a.auth:
        user, password = a.auth.split(":", 1)
        kwargs.update(authenticator=Authenticator(user, password, os.path.join(a.dir, "auth.log")),
                      auth_required=True, auth_require_tls=False)
    sink = Sink(a.dir, a.throttle, a.drop, a.full_after)
    if a.xoauth2:
        user, token = a.xoauth2.split(":", 1)
        sink = OAuthSink(a.dir, user, token, os.path.join(a.dir, "auth.log"), throttle=a.throttle, drop=a.drop)
        kwargs.update(auth_required=True, auth_require_tls=False)
    port = free_port()
    controller = Controller(sink, hostname="127.0.0.1", port=port, server_hostname="localhost",
                            data_size_limit=0, **kwargs)
    controller.start()
    print(port, flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    sys.exit(main())
