#!/usr/bin/python3
"""A mailing larger than its accounts' day, run by the real mailvane-cli with time sped up: 2,000
recipients (one message each) over two mail accounts limited to 100 and 1,000 messages a day, on
two local SMTP sinks (tests/platform/mail/smtp_sink.py). The program runs under libfaketime
(Debian package faketime) at SPEEDUP times the real pace, so that its day passes in
86400/SPEEDUP real seconds; a restarted program goes on from where the time line is. Each message
is placed on the program's own clock by its Date header.

Two ways, each on a fresh database:
  waiting   one `send`, which waits at the limits and goes on by itself when the window opens;
  cron      `--yes send --no-wait` started again every program hour while it ends with status 4
            (every account at its limit), as a cron job would, until it ends with 0.

Printed for each: the messages per account and per day of the program's clock (day 1 from the
first message), each recipient reached once, and the real and program time the whole took. The
same-run baseline is the same mailing with the limits taken out (no waits at all).

    bench/quota_day_run.py CLI [--speedup 1440] [--recipients 2000] [--a 100] [--b 1000]

CLI is the mailvane-cli to run (build/release/mailvane-cli).
"""
import argparse
import base64
import datetime
import email
import email.utils
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import send_pace  # noqa: E402  (the sinks and the program's folders of the pace benchmark)

FAKETIME_LIBS = ["/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1"]
START = datetime.datetime(2026, 1, 1, 12, 0, 0)
DAY = 86400.0


class Sink(send_pace.Sink):
    def messages(self):
        """(program time, recipients) of every message taken, oldest first: the program's time is
        its message's Date (whole seconds of the program's own clock)."""
        out = []
        for f in glob.glob(os.path.join(self.folder, "msg*.json")):
            with open(f) as j:
                record = json.load(j)
            message = email.message_from_bytes(base64.b64decode(record["content"]))
            out.append((email.utils.parsedate_to_datetime(message["Date"]), record["rcpt_tos"]))
        return sorted(out)

    def clear(self):
        for f in glob.glob(os.path.join(self.folder, "msg*.json")):
            os.remove(f)


class Timeline:
    """The program's clock: START at the real moment `begin`, SPEEDUP times faster after it."""

    def __init__(self, speedup):
        self.speedup = speedup
        self.begin = time.time()

    def at(self, real):
        return START + datetime.timedelta(seconds=(real - self.begin) * self.speedup)

    def env(self, base, lib):
        # Each program starts at the time line's moment: libfaketime counts its speed-up from the
        # start of the process, so a restarted program goes on where the last one was.
        now = self.at(time.time()).strftime("%Y-%m-%d %H:%M:%S")
        return dict(base, LD_PRELOAD=lib, FAKETIME="@%s x%d" % (now, self.speedup), FAKETIME_NO_CACHE="1")


def profile(home, ports, limits):
    # A long Timeout: libcurl measures it on the sped-up clock too.
    text = "[Identity]\nAddress=list@example.org\n"
    for i, (port, limit) in enumerate(zip(ports, limits)):
        text += "[Transport%s]\nURL=smtp://127.0.0.1:%d\nTLS=none\nTimeout=86400\n%s" % (
            "" if i == 0 else " %d" % (i + 1), port, "MaxPerDay=%d\n" % limit if limit else "")
    with open(os.path.join(home, "config", "MailProfile.ini"), "w") as f:
        f.write(text)


def fresh(home, sinks):
    for s in sinks:
        s.clear()
    for f in ("sendrun.dat", "sendcounts.dat"):
        path = os.path.join(home, "db", f)
        if os.path.exists(path):
            os.remove(path)


def cli_run(cli, home, args, env, out):
    return subprocess.run([cli, "--yes", "--db", os.path.join(home, "db")] + args, env=env, stdout=out,
                          stderr=subprocess.STDOUT, timeout=3600).returncode


def report(name, sinks, real_seconds, recipients, starts=None):
    per = [s.messages() for s in sinks]
    first = min(m[0] for p in per for m in p)
    last = max(m[0] for p in per for m in p)
    day_of = lambda t: int((t - first).total_seconds() // DAY) + 1
    print("%s:" % name)
    for i, p in enumerate(per):
        counts = {}
        for t, _ in p:
            counts[day_of(t)] = counts.get(day_of(t), 0) + 1
        print("  account %d: %s" % (i + 1, ", ".join("day %d: %d" % (d, counts[d]) for d in sorted(counts))))
    everyone = [r for p in per for _, rs in p for r in rs]
    print("  recipients reached: %d of %d, %d more than once" % (len(set(everyone)), recipients,
                                                              len(everyone) - len(set(everyone))))
    for d in range(1, day_of(last) + 1):
        times = [t for p in per for t, _ in p if day_of(t) == d]
        if times:
            print("  day %d: %d messages, program time %s to %s" % (
                d, len(times), min(times).strftime("%d %H:%M:%S"), max(times).strftime("%d %H:%M:%S")))
    print("  elapsed: %.1f s real; first message to last %s of program time" % (real_seconds, last - first))
    if starts is not None:
        print("  programs started: %d" % starts)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("cli")
    p.add_argument("--speedup", type=int, default=1440)
    p.add_argument("--recipients", type=int, default=2000)
    p.add_argument("--a", type=int, default=100)
    p.add_argument("--b", type=int, default=1000)
    a = p.parse_args()
    lib = next((l for l in FAKETIME_LIBS if os.path.exists(l)), None)
    if lib is None:
        print("libfaketime is not installed (scripts/install-deps installs the faketime package)", file=sys.stderr)
        return 1
    home = tempfile.mkdtemp(prefix="quota_day_")
    log = open(os.path.join(home, "cli.log"), "w")
    sinks = [Sink(os.path.join(home, "sink1")), Sink(os.path.join(home, "sink2"))]
    try:
        env = send_pace.setup(home, a.recipients)
        send = ["send", "--subject", "News", "--text", "Hello", "--to-file", os.path.join(home, "list.txt")]
        print("%d recipients, one message each; account 1 at most %d a day, account 2 at most %d a day; "
              "program time %dx real" % (a.recipients, a.a, a.b, a.speedup))

        # Baseline: no limits, real time.
        profile(home, [s.port for s in sinks], [0, 0])
        start = time.time()
        rc = cli_run(a.cli, home, send, env, log)
        base = time.time() - start
        print("baseline without limits: %.1f s real (status %d, %d messages)" % (
            base, rc, sum(len(s.messages()) for s in sinks)))

        # One program that waits at the limits.
        fresh(home, sinks)
        profile(home, [s.port for s in sinks], [a.a, a.b])
        timeline = Timeline(a.speedup)
        start = time.time()
        rc = cli_run(a.cli, home, send, timeline.env(env, lib), log)
        end = time.time()
        print("waiting: status %d" % rc)
        report("waiting", sinks, end - start, a.recipients)

        # Started again every program hour with --no-wait while the accounts are full.
        fresh(home, sinks)
        timeline = Timeline(a.speedup)
        start = time.time()
        starts, codes = 0, {}
        hour = 3600.0 / a.speedup
        while True:
            began = time.time()
            rc = cli_run(a.cli, home, send + ["--no-wait"], timeline.env(env, lib), log)
            starts += 1
            codes[rc] = codes.get(rc, 0) + 1
            if rc != 4 or starts > 24 * 4:
                break
            time.sleep(max(0.0, hour - (time.time() - began)))
        end = time.time()
        print("cron: statuses %s" % ", ".join("%d x%d" % (c, n) for c, n in sorted(codes.items())))
        report("cron (--no-wait, started every program hour)", sinks, end - start, a.recipients, starts)
    finally:
        for s in sinks:
            s.stop()
        log.close()
    shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
