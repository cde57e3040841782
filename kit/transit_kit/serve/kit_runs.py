"""The kit's own commands run on the campaign's exported files, each in a
child process through transit-kit's command line: what the site shows is
then what `timings`, `campaign` and `measure` print on those files. A
submission's mistakes are read from the set-aside entries of their
summary.json (their kind or cause and reason), never judged here.
"""

import ctypes
import csv
import io
import json
import os
import re
import resource
import signal
import subprocess
import sys

# The kit's package folder's parent, put first on the child's path so that
# the child runs this very kit, from the source tree or installed.
KIT_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BOOT = ("import sys; sys.path.insert(0, sys.argv.pop(1)); from transit_kit.serve.kit_runs import child; "
        "child(int(sys.argv.pop(1)), int(sys.argv.pop(1))); from transit_kit.cli import main; sys.exit(main())")

# A timings or campaign run on a campaign of a few thousand sites takes
# seconds; one that has not ended in ten minutes will not.
RUN_SECONDS = 600
# measure's caps for pictures sent over the network: the time transit-kit
# gives one run of the program, and an address space that holds the largest
# picture measure takes (its 640 MB plane of pictures.MAX_PIXELS) with the
# libraries, so that a hostile file cannot take the server's memory.
MEASURE_SECONDS = 300
MEASURE_MEMORY_BYTES = 4 << 30

TIMINGS_COLUMNS = ("site", "latitude", "longitude", "height", "contact", "time", "uncertainty_s")

# The campaign's words for a mistake (its site check's causes), from the
# commands' own entries: timings' kinds of set-aside timing and campaign's
# causes of a site set aside. An entry of another kind (an outlier, a
# duplicate, a scatter) is told but names no mistake of the observer's.
CAUSE_OF_TIMING_KIND = {"wrong contact": "contact", "far": "clock", "not visible": "coordinates",
                        "coordinates": "coordinates"}
CAUSE_OF_SITE_CAUSE = {"mirror": "mirror", "clock": "clock", "swapped": "coordinates", "body": "body",
                       "date": "date", "contact": "contact", "coordinates": "coordinates"}
FIXES = {
    "contact": "check which contact each time is: T1 and T4 when the discs touch from outside, T2 and T3 from inside",
    "clock": "give the times in UTC (hours 24 to 47 for the next day): check the clock and its zone",
    "coordinates": "check the site's coordinates: latitude north and longitude east are positive, in degrees",
    "mirror": "say whether the pictures show east to the right (mirror)",
    "date": "check the date the pictures were taken",
    "body": "check which planet the pictures show",
}


# Linux's prctl option that sends the child a signal when its parent dies.
PR_SET_PDEATHSIG = 1


def child(parent, memory):
    """Sets up a child run of the kit: killed by the system when the server
    `parent` ends (a server killed outright leaves no run that holds an
    output's lock), ended at once if it already has; its address space
    capped at `memory` bytes when not 0."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass
    if os.getppid() != parent:
        os._exit(1)
    if memory:
        resource.setrlimit(resource.RLIMIT_AS, (memory, memory))


def run_kit(args, folder, seconds=RUN_SECONDS, memory=None):
    """Returns (exit code, stdout, stderr) of transit-kit with the arguments,
    run in `folder`; a run that does not end in `seconds` is killed and
    returns code None."""
    try:
        done = subprocess.run([sys.executable, "-c", BOOT, KIT_ROOT, str(os.getpid()), str(memory or 0)]
                              + list(args), cwd=folder, capture_output=True, timeout=seconds,
                              stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return None, "", "transit-kit: error: did not end within %d seconds" % seconds
    return (done.returncode, done.stdout.decode("utf-8", "replace"),
            done.stderr.decode("utf-8", "replace"))


def refusal_line(text):
    """Returns the last non-empty line of a run's standard error without the
    kit's prefix: the one line in which the kit refuses ("no message" for
    none)."""
    lines = [line for line in text.splitlines() if line.strip()]
    line = lines[-1] if lines else "no message"
    return re.sub(r"^transit-kit: (error: )?", "", line)


def names_of(submissions):
    """Returns each submission's site name in the exported files: its own,
    with " #ID" added when an earlier submission holds the name with other
    coordinates (the commands refuse one site at two places), and for
    pictures whenever an earlier one holds it (a campaign refuses two
    positions of one site at one instant, a picture sent twice)."""
    places, names = {}, {}
    for index, sub in enumerate(submissions):
        place = (sub.latitude, sub.longitude, sub.height)
        first = places.setdefault(sub.site, place)
        taken = sub.site in names.values()
        alone = first == place and not (sub.kind == "pictures" and taken)
        names[id(sub)] = sub.site if alone else "%s #%s" % (sub.site, sub.id or "new%d" % index)
    return names


def number(value):
    """Returns a float as the shortest text that reads back to it."""
    return repr(float(value))


def timings_csv(submissions):
    """Returns (the CSV text `timings` reads, {id(submission): [its rows'
    line numbers]}) of the submissions' timings in their order."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(TIMINGS_COLUMNS)
    names, lines, line = names_of(submissions), {}, 1
    for sub in submissions:
        for contact, time, uncertainty in sub.timings:
            line += 1
            writer.writerow([names[id(sub)], number(sub.latitude), number(sub.longitude), number(sub.height),
                             contact, time, uncertainty])
            lines.setdefault(id(sub), []).append(line)
    return out.getvalue(), lines


def positions_csv(submissions):
    """Returns (the positions CSV `campaign` reads, {id(submission): its
    exported site name}) of the submissions' rows as measure wrote them, each
    row's site and coordinates the submission's; None as text when there are
    no rows."""
    rows = [(sub, row) for sub in submissions for row in sub.positions]
    if not rows:
        return None, {}
    columns = []
    for _, row in rows:
        columns += [key for key in row if key not in columns]
    names = names_of(submissions)
    out = io.StringIO()
    writer = csv.DictWriter(out, columns, lineterminator="\n", restval="")
    writer.writeheader()
    for sub, row in rows:
        writer.writerow(dict(row, site=names[id(sub)], latitude=number(sub.latitude),
                             longitude=number(sub.longitude), height=number(sub.height)))
    return out.getvalue(), {id(sub): names[id(sub)] for sub in submissions}


def run_route(route, text, folder, body, date, program=None):
    """Writes the exported file of a route ("timings" or "campaign") into
    `folder`, runs the command on it there (its output in folder/ROUTE) and
    returns (summary.json as a dict or None, the line of a refusal or "")."""
    name = "timings.csv" if route == "timings" else "positions.csv"
    with open(os.path.join(folder, name), "w", encoding="utf-8", newline="") as handle:
        handle.write(text)
    args = [route, name, "--body", body, "--date", date, "-o", route]
    if route == "campaign" and program:
        args += ["--program", program]
    code, _, err = run_kit(args, folder)
    path = os.path.join(folder, route, "summary.json")
    if code == 0 and os.path.exists(path):
        with open(path, encoding="utf-8") as handle:
            return json.load(handle), ""
    return None, refusal_line(err)


def results_rows(folder):
    """Returns the rows of timings' results.csv in a run's folder (one a
    timing, in the files' order), [] when there is none."""
    path = os.path.join(folder, "timings", "results.csv")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8", newline="") as handle:
        return list(csv.DictReader(handle))


def line_of(source):
    """Returns the line number at the end of a set-aside entry's source
    ("timings.csv line 35"); None without one."""
    match = re.search(r"line (\d+)", source or "")
    return int(match.group(1)) if match else None


def mistake(cause, entry):
    """Returns the checks' record of a named mistake: the campaign's cause,
    the kit's own kind and reason, and the fix."""
    return {"cause": cause, "kind": entry.get("kind", ""), "reason": entry.get("reason", ""),
            "what": entry.get("what") or " ".join(str(entry.get(k, "")) for k in ("contact", "time")).strip(),
            "fix": FIXES[cause]}


def timing_checks(summary, refusal, rows, lines):
    """Returns the checks of one submission from a timings run over the
    campaign with it: its mistakes (set-aside entries that name one), the
    other entries, and its timings against the prediction."""
    if summary is None:
        return {"checked": False, "note": refusal, "mistakes": [], "set_aside": [], "timings": []}
    mine = set(lines)
    entries = [entry for entry in summary.get("set_aside", []) if line_of(entry.get("source")) in mine]
    mistakes, others = [], []
    for entry in entries:
        cause = CAUSE_OF_SITE_CAUSE.get(entry.get("cause")) or CAUSE_OF_TIMING_KIND.get(entry.get("kind"))
        (mistakes.append(mistake(cause, entry)) if cause else others.append(entry))
    own = [rows[line - 2] for line in lines if 0 <= line - 2 < len(rows)]
    timings = [{key: row.get(key, "") for key in ("contact", "observed", "predicted", "residual_s", "set_aside")}
               for row in own]
    return {"checked": True, "note": "", "mistakes": mistakes, "set_aside": others, "timings": timings}


def site_checks(summary, refusal, name):
    """Returns the checks of one submission of pictures from a campaign run
    over the campaign with it: the site's entry when it was set aside, and
    its positions' entries."""
    if summary is None:
        return {"checked": False, "note": refusal, "mistakes": [], "set_aside": []}
    mistakes, others = [], []
    for entry in summary.get("sites_set_aside", []) + summary.get("set_aside", []):
        if entry.get("site") != name and (" %s " % name) not in " %s " % entry.get("what", ""):
            continue
        cause = CAUSE_OF_SITE_CAUSE.get(entry.get("cause"))
        (mistakes.append(mistake(cause, entry)) if cause else others.append(entry))
    return {"checked": True, "note": "", "mistakes": mistakes, "set_aside": others}
