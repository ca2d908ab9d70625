#!/usr/bin/env python3
"""The plain way to read a request folder on an IMAP server, as a baseline for mailbox_bench
--imap: Python's imaplib signs in over TLS (the CA file's authorities trusted), selects the
folder, lists its messages with UID SEARCH and reads them with UID FETCH (BODY.PEEK[]) in batches
of the same size as the program's, one command at a time; nothing is changed. Prints the number
of messages and of bytes read.

Usage: imap_fetch_baseline.py HOST PORT CAFILE USER PASSWORD FOLDER BATCH"""
import imaplib
import ssl
import sys


def main():
    host, port, cafile, user, password, folder, batch = sys.argv[1:8]
    batch = int(batch)
    context = ssl.create_default_context(cafile=cafile)
    imap = imaplib.IMAP4_SSL(host, int(port), ssl_context=context)
    imap.login(user, password)
    imap.select(folder)
    typ, data = imap.uid("SEARCH", None, "ALL")
    uids = data[0].split()
    count = size = 0
    for start in range(0, len(uids), batch):
        chunk = b",".join(uids[start:start + batch]).decode()
        typ, data = imap.uid("FETCH", chunk, "(UID FLAGS BODY.PEEK[])")
        for item in data:
            if isinstance(item, tuple):
                count += 1
                size += len(item[1])
    imap.logout()
    print(count, size)


if __name__ == "__main__":
    sys.exit(main())
