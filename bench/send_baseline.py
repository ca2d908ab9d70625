#!/usr/bin/python3
"""The baseline of the bulk-send benchmark: a minimal sender with the standard smtplib over one
connection. Sends one message per batch of recipients (the same addresses and about the same
bytes as the program's messages) and prints the number of messages sent. With "verp" each
message's envelope sender names its one recipient (list+member1=example.org@example.org).

    send_baseline.py PORT RECIPIENTS BATCH BODY_BYTES [plain|verp]
"""
import smtplib
import sys
from email.message import EmailMessage


def main():
    port, recipients, batch, body_bytes = (int(a) for a in sys.argv[1:5])
    verp = len(sys.argv) > 5 and sys.argv[5] == "verp"
    text = ("Hello list members. " * (body_bytes // 20 + 1))[:body_bytes]
    sent = 0
    with smtplib.SMTP("127.0.0.1", port) as s:
        for start in range(0, recipients, batch):
            rcpts = ["member%d@example.org" % i for i in range(start, min(start + batch, recipients))]
            m = EmailMessage()
            m["From"] = "list@example.org"
            m["To"] = rcpts[0] if batch == 1 else "list@example.org"
            m["Subject"] = "News of the list"
            m.set_content(text)
            sender = "list@example.org"
            if verp:
                local, domain = rcpts[0].split("@")
                sender = "list+%s=%s@example.org" % (local, domain)
            s.send_message(m, sender, rcpts)
            sent += 1
    print(sent)


if __name__ == "__main__":
    main()
