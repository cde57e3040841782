"""The two workers of the site: the checker, which runs the kit on the
campaign with each new submission and says what it found, and the result,
which runs it on the campaign as stored after each change. Both run the
kit's commands in child processes (kit_runs); submissions that arrive while
a run is under way are checked together in the next, so that a thousand
observers in a minute cost a few runs, not a thousand.
"""

import csv
import json
import os
import shutil
import tempfile
import threading
import time

from ..notes import note
from . import kit_runs

ROUTES = (("timings", "timings"), ("campaign", "pictures"))


class Ticket:
    """One submission waiting for its checks; `exclude` is the id of the
    stored submission it replaces."""

    def __init__(self, sub, exclude):
        self.sub, self.exclude = sub, exclude
        self.checks = None
        self.done = threading.Event()


class Checker:
    """Checks submissions against the campaign kept in the store, in batches
    on a thread of its own."""

    def __init__(self, store, body, date, work, program=None):
        self.store, self.body, self.date, self.work, self.program = store, body, date, work, program
        self.waiting = []
        self.condition = threading.Condition()
        threading.Thread(target=self.loop, daemon=True, name="checker").start()

    def check(self, sub, exclude=None):
        """Returns the checks of the submission (see kit_runs.timing_checks
        and site_checks), after the next run of the kit."""
        ticket = Ticket(sub, exclude)
        with self.condition:
            self.waiting.append(ticket)
            self.condition.notify()
        ticket.done.wait()
        return ticket.checks

    def loop(self):
        while True:
            with self.condition:
                while not self.waiting:
                    self.condition.wait()
                batch, self.waiting = self.waiting, []
            try:
                self.run(batch)
            except Exception as error:  # the checks fail, the site stays up
                for ticket in batch:
                    ticket.checks = ticket.checks or {"checked": False, "mistakes": [], "set_aside": [],
                                                      "note": "the check failed: %s" % error}
            finally:
                for ticket in batch:
                    ticket.done.set()

    def run(self, batch):
        kept = self.store.all(kept_only=True)
        for route, kind in ROUTES:
            tickets = [t for t in batch if t.sub.kind == kind]
            if not tickets:
                continue
            excluded = {t.exclude for t in tickets}
            subs = [s for s in kept if s.kind == kind and s.id not in excluded] + [t.sub for t in tickets]
            folder = tempfile.mkdtemp(prefix="check-", dir=self.work)
            try:
                if kind == "timings":
                    text, lines = kit_runs.timings_csv(subs)
                    summary, refusal = kit_runs.run_route(route, text, folder, self.body, self.date, self.program)
                    if summary is None and len(tickets) > 1:
                        # One submission may make the whole file refused: each alone.
                        for ticket in tickets:
                            self.run([ticket])
                        continue
                    rows = kit_runs.results_rows(folder)
                    for ticket in tickets:
                        ticket.checks = kit_runs.timing_checks(summary, refusal, rows, lines[id(ticket.sub)])
                else:
                    text, names = kit_runs.positions_csv(subs)
                    summary, refusal = (kit_runs.run_route(route, text, folder, self.body, self.date, self.program)
                                        if text else (None, "no position measured"))
                    for ticket in tickets:
                        checks = kit_runs.site_checks(summary, refusal, names.get(id(ticket.sub), ""))
                        checks["positions"] = [{k: row.get(k, "") for k in ("file", "time", "x", "y", "note")}
                                               for row in ticket.sub.positions]
                        ticket.checks = checks
            finally:
                shutil.rmtree(folder, ignore_errors=True)


class Results:
    """The campaign's result: `timings` and `campaign` on the files the
    organiser exports, run again on a thread of its own after each change;
    the summaries kept for GET /api/result and the report pages in
    FOLDER/ROUTE."""

    def __init__(self, store, body, date, folder, program=None):
        self.store, self.body, self.date, self.folder, self.program = store, body, date, folder, program
        self.lock = threading.Lock()
        self.summaries = self.last_written()
        self.updated = 0.0
        self.dirty = threading.Event()
        self.dirty.set()
        threading.Thread(target=self.loop, daemon=True, name="result").start()

    def last_written(self):
        """Returns {route: summary} of the runs an earlier server left in
        FOLDER, shown until the first run of this one replaces them."""
        found = {}
        for route, _ in ROUTES:
            try:
                with open(os.path.join(self.folder, route, "summary.json"), encoding="utf-8") as handle:
                    found[route] = json.load(handle)
            except (OSError, ValueError):
                pass
        return found

    def changed(self):
        """Asks for the result to be made again from the store."""
        self.dirty.set()

    def current(self):
        """Returns ({route: summary}, the time the store was read for it)."""
        with self.lock:
            return dict(self.summaries), self.updated

    def loop(self):
        while True:
            self.dirty.wait()
            self.dirty.clear()
            try:
                self.update()
            except Exception as error:
                note("the result could not be made: %s" % error, label="serve")
                time.sleep(1)

    def update(self):
        read = time.time()
        subs = self.store.all(kept_only=True)
        found = {}
        for route, kind in ROUTES:
            mine = [s for s in subs if s.kind == kind]
            text = (kit_runs.timings_csv(mine)[0] if kind == "timings" else kit_runs.positions_csv(mine)[0])
            if not mine or text is None:
                continue
            summary, refusal = kit_runs.run_route(route, text, self.folder, self.body, self.date, self.program)
            found[route] = summary if summary is not None else {"error": refusal}
        with self.lock:
            self.summaries, self.updated = found, read

    def page(self, route):
        """Returns the report page of the route's last good run, None when
        there is none."""
        summaries, _ = self.current()
        path = os.path.join(self.folder, route, "report.html")
        if route not in summaries or "error" in summaries[route] or not os.path.exists(path):
            return None
        with open(path, "rb") as handle:
            return handle.read()


def measure(sub, files, pictures_folder, work, body):
    """Writes the pictures under their server-made names and measures them
    with `transit-kit measure` in a child process under measure's caps;
    returns (the positions rows, measure's refusal lines). A picture the
    prediction check would refuse is kept with its note, for the campaign's
    site check to name the mistake."""
    paths = []
    for name, data in files:
        path = os.path.join(pictures_folder, name)
        with open(path, "wb") as handle:
            handle.write(data)
            handle.flush()
            os.fsync(handle.fileno())
        paths.append(path)
    sub.pictures = [name for name, _ in files]
    folder = tempfile.mkdtemp(prefix="measure-", dir=work)
    try:
        site = "%s,%r,%r,%r" % (sub.site, sub.latitude, sub.longitude, sub.height)
        args = ["measure"] + paths + ["--body", body, "--site", site, "--orient", sub.options["orient"],
                                      "--no-check", "-o", "positions.csv"]
        if sub.options["utc_offset"] is not None:
            args += ["--utc-offset", repr(sub.options["utc_offset"])]
        if sub.options["mirror"]:
            args.append("--mirror")
        code, _, err = kit_runs.run_kit(args, folder, kit_runs.MEASURE_SECONDS, kit_runs.MEASURE_MEMORY_BYTES)
        refusals = [kit_runs.refusal_line(line).replace(pictures_folder + os.sep, "")
                    for line in err.splitlines() if line.strip()]
        path = os.path.join(folder, "positions.csv")
        rows = []
        if os.path.exists(path):
            with open(path, encoding="utf-8", newline="") as handle:
                rows = [dict(row) for row in csv.DictReader(handle)]
            for row in rows:
                row["file"] = os.path.basename(row.get("file", ""))
        return rows, refusals
    finally:
        shutil.rmtree(folder, ignore_errors=True)

