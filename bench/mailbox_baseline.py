#!/usr/bin/env python3
"""The straightforward way to run a request folder, as a baseline for mailbox_bench: the standard
email and sqlite3 modules parse each message, apply subscribe and unsubscribe lines to the
entry table, count one bounce per address named by a failure notice, and delete the handled
files. Usage: mailbox_baseline.py MAILDIR DBFILE"""
import email
import email.policy
import os
import re
import sqlite3
import sys

ADDRESS = re.compile(r"[^\s<>()\[\],;:\"'!&=]+@[^\s<>()\[\],;:\"'!&=]+")
FAILED = ("UNDELIVERABLE", "RETURNED MAIL", "DELIVERY FAILURE", "FAILURE NOTICE", "MAIL DELIVERY FAILED")


def body_text(msg):
    part = msg.get_body(preferencelist=("plain", "html"))
    return part.get_content() if part is not None else ""


def main():
    folder, dbfile = sys.argv[1], sys.argv[2]
    db = sqlite3.connect(dbfile)
    bounces = set()
    handled = 0
    names = []
    for sub in ("new", "cur"):
        d = os.path.join(folder, sub)
        names += [os.path.join(d, n) for n in os.listdir(d)]
    for path in names:
        with open(path, "rb") as f:
            msg = email.message_from_binary_file(f, policy=email.policy.default)
        subject = str(msg.get("subject", ""))
        sender = email.utils.parseaddr(str(msg.get("from", "")))[1]
        lines = [subject] + body_text(msg).splitlines()
        if any(m in subject.upper() for m in FAILED):
            for line in lines:
                bounces.update(a.lower() for a in ADDRESS.findall(line))
            os.unlink(path)
            handled += 1
            continue
        for line in lines[:2]:
            words = line.split(" ")
            if not words or words[0].upper() not in ("SUBSCRIBE", "UNSUBSCRIBE", "JOIN", "REMOVE"):
                continue
            category = words[1] if len(words) > 1 else "Default"
            if words[0].upper() in ("SUBSCRIBE", "JOIN"):
                if db.execute("SELECT 1 FROM mailist WHERE Item = ? COLLATE NOCASE AND Category = ? COLLATE NOCASE",
                              (sender, category)).fetchone() is None:
                    db.execute("INSERT INTO mailist (Item, Category, Bounces, Comments) VALUES (?, ?, 0, ?)",
                               (sender, category, "by e-mail"))
            else:
                db.execute("DELETE FROM mailist WHERE Item = ? COLLATE NOCASE", (sender,))
            db.commit()
            os.unlink(path)
            handled += 1
            break
    for address in sorted(bounces):
        db.execute("UPDATE mailist SET Bounces = Bounces + 1 WHERE Item = ? COLLATE NOCASE", (address,))
    db.commit()
    print(handled)


if __name__ == "__main__":
    main()
