#!/usr/bin/python3
"""The pace of a mailing over two mail accounts with per-minute limits: mailvane-cli send runs
for MINUTES against two local SMTP sinks (tests/platform/mail/smtp_sink.py), the first account
limited to A messages a minute, the second to B, and the messages each sink took are counted by
the minute from the first one. Printed next to the configured pace (A+B a minute) and, as the
same-run baseline, the pace of the same program with the limits taken out (what the sinks take
when nothing holds the run back).

    bench/send_pace.py CLI [--minutes 10] [--a 20] [--b 10]

CLI is the mailvane-cli to measure (build/release/mailvane-cli).
"""
import argparse
import glob
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SINK = os.path.join(HERE, "..", "tests", "platform", "mail", "smtp_sink.py")


class Sink:
    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        self.process = subprocess.Popen(["/usr/bin/python3", SINK, "--dir", folder], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def times(self):
        return sorted(os.path.getmtime(f) for f in glob.glob(os.path.join(self.folder, "msg*.json")))

    def stop(self):
        self.process.terminate()
        self.process.wait()


def run(cli, home, args, env, seconds=None):
    p = subprocess.Popen([cli, "--yes", "--db", os.path.join(home, "db")] + args, env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    try:
        p.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        p.terminate()
        p.wait()
    return p.returncode


def setup(home, recipients):
    env = dict(os.environ, MAILVANE_HOME=os.path.join(home, "program"), MAILVANE_CONFIG=os.path.join(home, "config"),
               QT_QPA_PLATFORM="offscreen")
    for d in ("program", "config", "db"):
        os.makedirs(os.path.join(home, d), exist_ok=True)
    with open(os.path.join(home, "config", "HKEY_LOCAL_MACHINE.ini"), "w") as f:
        f.write("[SOFTWARE\\Ombrix\\Mailvane]\nSendCount =1\nUseExternalMAPI=False\nAlwaysResolveAddresses=False\n")
    with open(os.path.join(home, "list.txt"), "w") as f:
        f.write("".join("member%d@example.org\n" % i for i in range(recipients)))
    return env


def profile(home, a_port, b_port, a_limit, b_limit):
    limit = lambda n: "MaxPerMinute=%d\n" % n if n else ""
    with open(os.path.join(home, "config", "MailProfile.ini"), "w") as f:
        f.write("[Identity]\nAddress=list@example.org\n"
                "[Transport]\nURL=smtp://127.0.0.1:%d\nTLS=none\n%s"
                "[Transport 2]\nURL=smtp://127.0.0.1:%d\nTLS=none\n%s" % (a_port, limit(a_limit), b_port, limit(b_limit)))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("cli")
    p.add_argument("--minutes", type=int, default=10)
    p.add_argument("--a", type=int, default=20)
    p.add_argument("--b", type=int, default=10)
    a = p.parse_args()
    per_minute = a.a + a.b
    recipients = per_minute * (a.minutes + 2)
    with tempfile.TemporaryDirectory() as home:
        env = setup(home, recipients)
        sinks = [Sink(os.path.join(home, "sink1")), Sink(os.path.join(home, "sink2"))]
        try:
            send = ["send", "--subject", "News", "--text", "Hello", "--to-file", os.path.join(home, "list.txt")]
            # Baseline: the same mailing without limits, for at most 20 seconds.
            profile(home, sinks[0].port, sinks[1].port, 0, 0)
            start = time.time()
            run(a.cli, home, send, env, seconds=20)
            base = sinks[0].times() + sinks[1].times()
            base_pace = len(base) / max(1e-9, (max(base) - start)) * 60 if base else 0
            for s in sinks:
                for f in glob.glob(os.path.join(s.folder, "msg*.json")):
                    os.remove(f)
            os.remove(os.path.join(home, "db", "sendrun.dat"))
            os.remove(os.path.join(home, "db", "sendcounts.dat"))

            profile(home, sinks[0].port, sinks[1].port, a.a, a.b)
            run(a.cli, home, send, env, seconds=a.minutes * 60 + 5)
            ta, tb = sinks[0].times(), sinks[1].times()
        finally:
            for s in sinks:
                s.stop()
    first = min(ta + tb)
    window = a.minutes * 60
    got_a = sum(1 for t in ta if t < first + window)
    got_b = sum(1 for t in tb if t < first + window)
    pace = (got_a + got_b) / a.minutes
    print("accounts: %d + %d a minute, %d minutes" % (a.a, a.b, a.minutes))
    print("messages: %d through the first, %d through the second" % (got_a, got_b))
    print("pace: %.2f a minute; limits %d a minute; ratio %.4f (deviation %.2f%%)"
          % (pace, per_minute, pace / per_minute, abs(pace / per_minute - 1) * 100))
    print("baseline without limits: %.0f a minute (%.1fx the limited pace)" % (base_pace, base_pace / max(pace, 1e-9)))


if __name__ == "__main__":
    sys.exit(main())
