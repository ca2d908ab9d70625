#!/usr/bin/python3
"""A small IMAP server for the client's tests of what a real server cannot be made to do.

It offers the capabilities given (--caps), speaks TLS from the start with --cert and --key (and
notes the server name of the handshake), takes LOGIN of --user with --password and AUTHENTICATE
XOAUTH2 of --user with --token (a wrong token gets the error challenge, then NO), answers SELECT,
lists the --folders given and two messages (UID SEARCH), takes CREATE and UID STORE without
doing anything, and on UID FETCH sends the --messages given (each a text with "\\n" for a line
end, as UIDs 1, 2, ...) or, without them, part of a message and closes the connection. Every
command line it receives (and the decoded XOAUTH2 string) goes into LOG. Prints the port it
listens on (127.0.0.1) as its first output line, then serves until it is terminated. Standard
library only.
"""
import argparse
import base64
import json
import re
import socketserver
import ssl
import sys
import threading

args = None
lock = threading.Lock()


def log(line):
    with lock, open(args.log, "a", encoding="utf-8") as f:
        f.write(line + "\n")


class Handler(socketserver.StreamRequestHandler):
    def send(self, text):
        self.wfile.write(text.encode() + b"\r\n")
        self.wfile.flush()

    def strings(self, line):
        """The arguments of a command: atoms, quoted strings and literals (read on demand)."""
        out = []
        while line:
            line = line.lstrip(" ")
            m = re.match(r'"((?:[^"\\]|\\.)*)"', line)
            if m:
                out.append(re.sub(r"\\(.)", r"\1", m.group(1)))
                line = line[m.end():]
                continue
            m = re.match(r"\{(\d+)\}$", line)
            if m:
                self.send("+ go on")
                out.append(self.rfile.read(int(m.group(1))).decode())
                line = self.rfile.readline().decode().rstrip("\r\n")
                log(line)
                continue
            word, _, line = line.partition(" ")
            out.append(word)
        return out

    def handle(self):
        caps = args.caps
        self.send("* OK [CAPABILITY %s] fake server ready" % caps)
        while True:
            raw = self.rfile.readline()
            if not raw:
                return
            line = raw.decode(errors="replace").rstrip("\r\n")
            log(line)
            tag, _, rest = line.partition(" ")
            verb, _, rest = rest.partition(" ")
            verb = verb.upper()
            if verb == "CAPABILITY":
                self.send("* CAPABILITY " + caps)
                self.send(tag + " OK done")
            elif verb == "LOGIN":
                user, password = (self.strings(rest) + ["", ""])[:2]
                ok = user == args.user and password == args.password
                self.send(tag + (" OK logged in" if ok else " NO [AUTHENTICATIONFAILED] wrong password"))
            elif verb == "AUTHENTICATE" and rest.upper().startswith("XOAUTH2"):
                initial = rest[len("XOAUTH2"):].strip()
                if not initial:
                    self.send("+ ")
                    initial = self.rfile.readline().decode().strip()
                sasl = base64.b64decode(initial).decode()
                log("XOAUTH2 " + json.dumps(sasl))
                if sasl == "user=%s\x01auth=Bearer %s\x01\x01" % (args.user, args.token):
                    self.send(tag + " OK [CAPABILITY %s] signed in" % caps)
                else:
                    error = json.dumps({"status": "401", "schemes": "bearer"}).encode()
                    self.send("+ " + base64.b64encode(error).decode())
                    log("after challenge " + json.dumps(self.rfile.readline().decode()))
                    self.send(tag + " NO [AUTHENTICATIONFAILED] Invalid credentials")
            elif verb == "SELECT":
                self.send("* 2 EXISTS")
                self.send("* OK [UIDVALIDITY 7] UIDs valid")
                self.send(tag + " OK [READ-WRITE] selected")
            elif verb == "UID" and rest.upper().startswith("SEARCH"):
                self.send("* SEARCH 1 2")
                self.send(tag + " OK searched")
            elif verb == "UID" and rest.upper().startswith("STORE"):
                self.send(tag + " OK stored")
            elif verb == "LIST":
                for name in args.folders:
                    self.send('* LIST (\\HasNoChildren) "/" "%s"' % name)
                self.send(tag + " OK listed")
            elif verb == "CREATE":
                self.send(tag + " OK done")
            elif verb == "UID" and rest.upper().startswith("FETCH") and args.messages:
                for uid, text in enumerate(args.messages, 1):
                    body = text.replace("\\n", "\r\n").encode()
                    self.wfile.write(b"* %d FETCH (UID %d FLAGS () BODY[] {%d}\r\n" % (uid, uid, len(body)) + body + b")\r\n")
                self.send(tag + " OK fetched")
            elif verb == "UID" and rest.upper().startswith("FETCH"):
                self.wfile.write(b"* 1 FETCH (UID 1 BODY[] {1000}\r\nFrom: someone\r\nSubj")
                self.wfile.flush()
                return
            elif verb == "LOGOUT":
                self.send("* BYE bye")
                self.send(tag + " OK done")
                return
            else:
                self.send(tag + " BAD unknown command")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def get_request(self):
        sock, addr = super().get_request()
        if self.context:
            sock = self.context.wrap_socket(sock, server_side=True)
        return sock, addr


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--log", required=True)
    p.add_argument("--caps", default="IMAP4rev1")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--token", default="")
    p.add_argument("--folders", nargs="*", default=[])
    p.add_argument("--messages", nargs="*", default=[])
    args = p.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.context = None
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        ctx.sni_callback = lambda sock, name, c: log("SNI %s" % name)
        server.context = ctx
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
