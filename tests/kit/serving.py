"""Helpers of the site's tests and its load benchmark: observers made up by
tools/make_timings.py, a real server started on a folder, requests over
loopback from an address of the observer's own."""

import csv
import http.client
import json
import os
import subprocess
import sys
import time

from conftest import LAUNCHER, ROOT

BODY, DATE = "venus", "2012-06-05"
# Observers connect from 127.0.0.2 onwards, each from its own loopback
# address, as they would from their own machines.
FIRST_SOURCE = 2


def observers(folder, sites, seed):
    """Returns the JSON bodies of made-up observers, one a site, from
    tools/make_timings.py's campaign of that many sites."""
    path = os.path.join(str(folder), "observers-%d-%d.csv" % (sites, seed))
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_timings.py"), "--sites", str(sites),
                        "--seed", str(seed), "-o", path], check=True, capture_output=True)
    bodies = {}
    with open(path, encoding="utf-8", newline="") as handle:
        for row in csv.DictReader(handle):
            body = bodies.setdefault(row["site"], {"site": row["site"], "latitude": row["latitude"],
                                                   "longitude": row["longitude"], "height": row["height"],
                                                   "timings": []})
            body["timings"].append({"contact": row["contact"], "time": row["time"],
                                    "uncertainty_s": row["uncertainty_s"]})
    return list(bodies.values())


def source(number):
    """Returns the loopback address of observer `number`."""
    number += FIRST_SOURCE
    return "127.%d.%d.%d" % (number >> 16 & 255, number >> 8 & 255, number & 255)


def database(kind):
    """Returns the --database URL of a fresh, empty schema for "postgresql"
    (on the server that TRANSIT_KIT_POSTGRESQL names, which .ci/run starts),
    None for "sqlite"; skips the test when no PostgreSQL server is reachable."""
    if kind == "sqlite":
        return None
    import pytest
    base = os.environ.get("TRANSIT_KIT_POSTGRESQL")
    if not base:
        pytest.skip("no PostgreSQL server: TRANSIT_KIT_POSTGRESQL is not set")
    psycopg2 = pytest.importorskip("psycopg2", reason="python3-psycopg2 is not installed")
    try:
        connection = psycopg2.connect(base, connect_timeout=5)
    except psycopg2.Error as error:
        pytest.skip("no PostgreSQL server at %s: %s" % (base, str(error).strip()))
    schema = "serve_%d_%d" % (os.getpid(), time.monotonic_ns())
    with connection, connection.cursor() as cursor:
        cursor.execute("CREATE SCHEMA " + schema)
    connection.close()
    return base + ("&" if "?" in base else "?") + "options=-csearch_path%3D" + schema


def program():
    """Returns the --program option of the program under test, [] for the
    one on PATH."""
    path = os.environ.get("TRANSIT_PROGRAM")
    return ["--program", path] if path else []


def start(folder, *options):
    """Starts `transit-kit serve` on the folder (any free port); returns
    (the process, the address "host:port", the organiser's token)."""
    process = subprocess.Popen([sys.executable, LAUNCHER, "serve", str(folder), "--body", BODY, "--date", DATE,
                                "--port", "0"] + program() + list(options), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    first = process.stdout.readline()
    second = process.stdout.readline()
    if not first.startswith("transit-kit serve:"):
        process.kill()
        raise AssertionError("the server did not start: %r %r" % (first, process.stderr.read()))
    address = first.split("http://")[1].strip().rstrip("/")
    return process, address, second.split(":", 1)[1].split()[0]


def call(address, method, path, body=None, headers=None, number=None, timeout=120):
    """Returns (status, decoded JSON or text) of one request over loopback,
    from observer `number`'s own address when given."""
    host, port = address.rsplit(":", 1)
    connection = http.client.HTTPConnection(host, int(port), timeout=timeout,
                                            source_address=(source(number), 0) if number is not None else None)
    try:
        data = json.dumps(body).encode() if isinstance(body, (dict, list)) else body
        sent = dict(headers or {})
        if isinstance(body, (dict, list)):
            sent["Content-Type"] = "application/json"
        connection.request(method, path, data, sent)
        answer = connection.getresponse()
        text = answer.read().decode("utf-8")
        kind = answer.getheader("Content-Type", "")
        return answer.status, json.loads(text) if kind.startswith("application/json") else text
    finally:
        connection.close()


def wait_for(test, seconds, step=0.2):
    """Returns test()'s first true value within `seconds`; None if none."""
    end = time.monotonic() + seconds
    while True:
        value = test()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)
