#!/usr/bin/python3
"""Loads `transit-kit serve` over loopback with made-up observers of the
Venus transit of 2012, each sending their timings once from an address of
their own, and kills it with SIGKILL in the middle of a second load.

Prints: the observers sent and answered 201, how long they took, the
answers' median and longest time, the seconds from the last answer until
GET /api/result holds every timing, and whether the result equals
`timings` on the site's export; then for the kill, how many answered 201
and how many of those the restarted server holds.

    tests/benchmark/serve_load.py                       # 1,000 observers
    tests/benchmark/serve_load.py --observers 200 --clients 50
    tests/benchmark/serve_load.py --database "postgresql://postgres@/postgres?host=/var/run/postgresql"
"""

import argparse
import concurrent.futures
import os
import signal
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "kit"))

import serving  # noqa: E402
import test_serve_load  # noqa: E402


def load(address, bodies, clients):
    """Sends the bodies from clients threads; returns ([(status, answer,
    seconds)], the wall time)."""
    def send(numbered):
        number, body = numbered
        start = time.monotonic()
        try:
            status, answer = serving.call(address, "POST", "/api/timings", dict(body, confirm=True), number=number)
        except OSError as error:
            status, answer = None, str(error)
        return status, answer, time.monotonic() - start
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(clients) as pool:
        answers = list(pool.map(send, enumerate(bodies)))
    return answers, time.monotonic() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--observers", type=int, default=1000)
    parser.add_argument("--clients", type=int, default=200, help="observers sending at once")
    parser.add_argument("--database", help="a PostgreSQL URL (default SQLite in the folder); its tables are "
                                           "made in a fresh schema")
    args = parser.parse_args()
    database = []
    if args.database:
        os.environ["TRANSIT_KIT_POSTGRESQL"] = args.database
        database = ["--database", serving.database("postgresql")]
    with tempfile.TemporaryDirectory() as temporary:
        folder = Path(temporary)
        bodies = serving.observers(folder, args.observers, seed=1)
        timings = sum(len(b["timings"]) for b in bodies)
        process, address, token = serving.start(folder / "site", *database)
        try:
            answers, wall = load(address, bodies, args.clients)
            last = time.monotonic()
            taken = [a for a in answers if a[0] == 201]
            result = test_serve_load.result_of(address, timings)
            current = time.monotonic() - last
            stored = len(test_serve_load.stored(address, token))
            same = bool(result) and result["timings"] == test_serve_load.kit_result(address, token, folder)
        finally:
            process.kill()
            process.wait()
        seconds = sorted(a[2] for a in answers)
        print("store: %s" % ("PostgreSQL" if args.database else "SQLite"))
        print("load: %d observers (%d timings) from %d clients at once: %d answered 201, %d stored, in %.1f s"
              % (len(bodies), timings, args.clients, len(taken), stored, wall))
        print("  answers: median %.2f s, longest %.2f s; other statuses: %s"
              % (statistics.median(seconds), seconds[-1], sorted({str(a[0]) for a in answers} - {"201"}) or "none"))
        print("  the result held every timing %.1f s after the last answer; equal to timings on the export: %s"
              % (current, "yes" if same else "NO"))
        if result:
            print("  AU %.1f RE, standard error %.1f RE, %d sites" % (result["timings"]["au_re"],
                                                                    result["timings"]["au_re_standard_error"],
                                                                    result["timings"]["sites"]))
        site = folder / "crash"
        if args.database:
            database = ["--database", serving.database("postgresql")]
        process, address, token = serving.start(site, *database)
        with concurrent.futures.ThreadPoolExecutor(1) as killer:
            def kill_after_some():
                serving.wait_for(lambda: len(test_serve_load.stored(address, token)) >= len(bodies) // 3, 300, 0.05)
                os.kill(process.pid, signal.SIGKILL)
            killed = killer.submit(kill_after_some)
            answers, _ = load(address, bodies, args.clients)
            killed.result()
        process.wait()
        taken = {a[1]["id"] for a in answers if a[0] == 201}
        process, address, token = serving.start(site, *database)
        try:
            held = {s["id"] for s in test_serve_load.stored(address, token)}
        finally:
            process.kill()
            process.wait()
        print("kill -9 during a load: %d answered 201 before it, %d of them held after the restart, %d lost"
              % (len(taken), len(taken & held), len(taken - held)))
        # The figures are for reading; a submission lost or a result not the
        # kit's is a fault.
        return 0 if same and stored == len(bodies) and not taken - held else 1


if __name__ == "__main__":
    sys.exit(main())
