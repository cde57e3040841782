"""`serve` as a real server over loopback: many observers at once, every one
answered 201 stored and in the result; killed with SIGKILL in the middle of
such a load and started again, it has lost nothing it answered 201 and
gives the kit's result on its export. (The full thousand observers in a
minute: tests/benchmark/serve_load.py.)"""

import concurrent.futures
import json
import os
import signal
import subprocess
import sys

import pytest

import serving
from conftest import LAUNCHER

OBSERVERS = 120
CLIENTS = 60


@pytest.fixture(scope="module")
def observers(tmp_path_factory):
    return serving.observers(tmp_path_factory.mktemp("observers"), OBSERVERS, seed=11)


def send_all(address, bodies, first=0):
    """Sends each body from its observer's address; returns [(status, answer)]
    in their order, a request that failed as (None, its error)."""
    def send(numbered):
        number, body = numbered
        try:
            return serving.call(address, "POST", "/api/timings", dict(body, confirm=True), number=first + number)
        except OSError as error:
            return None, str(error)
    with concurrent.futures.ThreadPoolExecutor(CLIENTS) as pool:
        return list(pool.map(send, enumerate(bodies)))


def stored(address, token):
    status, listed = serving.call(address, "GET", "/api/submissions", headers={"Authorization": "Bearer " + token})
    assert status == 200
    return listed


def result_of(address, timings):
    """Returns the result once it holds that many timings; None if it never does."""
    def made():
        status, summaries = serving.call(address, "GET", "/api/result")
        return summaries if summaries.get("timings", {}).get("timings") == timings else None
    return serving.wait_for(made, 120, step=0.5)


def kit_result(address, token, folder):
    """Returns timings' summary.json on the site's export."""
    status, text = serving.call(address, "GET", "/api/export/timings.csv",
                                headers={"Authorization": "Bearer " + token})
    (folder / "timings.csv").write_text(text, encoding="utf-8")
    subprocess.run([sys.executable, LAUNCHER, "timings", "timings.csv", "--body", serving.BODY, "--date",
                    serving.DATE, "-o", "out"], cwd=folder, check=True, capture_output=True)
    return json.loads((folder / "out" / "summary.json").read_text())


@pytest.fixture(params=["sqlite", "postgresql"])
def database(request):
    """Returns the --database options of the store under test."""
    url = serving.database(request.param)
    return ["--database", url] if url else []


def test_many_observers_at_once_are_all_stored(observers, database, tmp_path):
    process, address, token = serving.start(tmp_path / "site", *database)
    try:
        answers = send_all(address, observers)
        assert [status for status, _ in answers] == [201] * len(observers), \
            [a for a in answers if a[0] != 201][:3]
        assert len(stored(address, token)) == len(observers)
        result = result_of(address, sum(len(b["timings"]) for b in observers))
        assert result and result["timings"]["sites"] == len(observers)
        assert result["timings"] == kit_result(address, token, tmp_path)
    finally:
        process.kill()
        process.wait()


def test_nothing_answered_201_is_lost_to_a_kill(observers, database, tmp_path):
    folder = tmp_path / "site"
    process, address, token = serving.start(folder, *database)
    with concurrent.futures.ThreadPoolExecutor(1) as killer:
        def kill_after_some():
            serving.wait_for(lambda: len(stored(address, token)) >= OBSERVERS // 3, 120, step=0.05)
            os.kill(process.pid, signal.SIGKILL)
        killed = killer.submit(kill_after_some)
        answers = send_all(address, observers)
        killed.result()
    process.wait()
    taken = {answer["id"]: body["site"] for (status, answer), body in zip(answers, observers) if status == 201}
    assert 0 < len(taken) < len(observers), "the kill fell outside the load"
    process, address, again = serving.start(folder, *database)
    try:
        assert again == token
        listed = {s["id"]: s["site"] for s in stored(address, token)}
        assert {number: listed.get(number) for number in taken} == taken
        result = result_of(address, sum(len(s["timings"]) for s in stored(address, token)))
        assert result and result["timings"] == kit_result(address, token, tmp_path)
    finally:
        process.kill()
        process.wait()


def test_the_server_says_its_address_and_token_and_refuses_a_huge_body(tmp_path):
    process, address, token = serving.start(tmp_path / "site")
    try:
        assert address.startswith("127.0.0.1:")
        assert (tmp_path / "site" / "organiser-token").read_text() == token + "\n"
        host, port = address.split(":")
        import socket
        with socket.create_connection((host, int(port)), timeout=30) as connection:
            connection.sendall(b"POST /api/timings HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                               b"Content-Length: %d\r\n\r\n{" % (200 << 20))
            assert connection.recv(200).startswith(b"HTTP/1.1 413")
    finally:
        process.kill()
        process.wait()
