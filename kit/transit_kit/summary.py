"""`transit-kit summary FILE...`: a campaign's measurements in one table.

For each file: one row a measurement with the answers the program took and
the results it printed; then the mean astronomical unit with its spread, and
the parallax that the mean gives. Several files (a class's site pairs) get a
table each and a line over all of their measurements.
"""

import csv
import math
import sys

from . import arguments, combine, runner
from .constants import ARCSEC_PER_RADIAN, EARTH_RADIUS_KM, IAU_PARALLAX

COLUMNS = ["time", "x1", "y1", "x2", "y2", "displacement", "projected", "parallax", "au"]
# A cell holds at most this many characters, so that a huge answer (a line of
# a million digits) does not widen the whole table.
CELL_LIMIT = 30
HEADINGS = ["time", "x1", "y1", "x2", "y2", "beta \"", "Delta*sin(w) RE", "piS \"", "AU RE"]


def refusal(question):
    """Returns where a refused answer was: its line, or its question when the
    input had ended."""
    if question.line:
        return "line %d (%s)" % (question.line, runner.question_name(question))
    return "the remembered answer of %s" % runner.question_name(question)


def left_out(run):
    """Returns {measurement number: why} for the measurements that the mean
    leaves out: those of a file that gives no full set of one-time answers,
    those from the first refused answer on (every later line went to the next
    question), those that ended the file early, and those without a readable
    astronomical unit."""
    reasons = {}
    first_refused = run.refused[0] if run.refused else None
    one_time_gap = [q for q in run.questions if q.line == 0 and not q.measurement]
    for measurement in run.measurements:
        if not run.lines:
            why = "the file has no lines: these are the program's own start answers"
        elif one_time_gap:
            why = "the file ends before the one-time answers are complete"
        elif first_refused is not None and first_refused.measurement == measurement.number:
            why = "%s was refused" % refusal(first_refused)
        elif first_refused is not None and first_refused.measurement < measurement.number:
            why = "it comes after the refused %s: its lines may be shifted" % refusal(first_refused)
        elif len(measurement.at_end) == len(runner.MEASUREMENT_ORDER):
            why = "the file ends before it: it ran on the remembered answers"
        elif measurement.at_end:
            why = "the file ended: %s kept the remembered answers" % ", ".join(measurement.at_end)
        elif not measurement.complete:
            why = "fault: %s" % run.fault.describe() if run.fault else "its results give no astronomical unit"
        else:
            try:
                readable = math.isfinite(float(measurement.results["au"]))
            except ValueError:
                readable = False
            if readable:
                continue
            why = "its astronomical unit \"%s\" is not a finite number" % runner.shortened(measurement.results["au"], CELL_LIMIT)
        reasons[measurement.number] = why
    return reasons


def au_values(run):
    """Returns the printed astronomical units of the measurements that the
    mean takes (see left_out)."""
    excluded = left_out(run)
    return [float(m.results["au"]) for m in run.measurements if m.number not in excluded]


def statistics(values):
    """Returns (mean, standard deviation, standard error of the mean) in Earth
    radii; the spread is None for fewer than two values."""
    return combine.mean_and_spread(values)


# What summary's spread is not: the moments of one pair of sites share
# their sites' cameras and the program's method, which no scatter shows.
SCATTER_ONLY = ("that is the scatter of these answer files' moments, not the uncertainty of the AU: "
                "transit-kit campaign on the positions files gives the AU with its error")


def statistics_lines(values):
    """Returns the lines of the mean, its spread and the parallax it gives."""
    if not values:
        return ["no measurement to average: no mean"]
    mean, deviation, error = statistics(values)
    count = len(values)
    lines = ["%d measurement%s: mean AU %.1f RE = %s km" % (count, "" if count == 1 else "s", mean,
                                                          "{:,.0f}".format(mean * EARTH_RADIUS_KM))]
    if deviation is None:
        lines.append("  standard deviation and standard error need two measurements or more")
    else:
        lines.append("  standard deviation %.1f RE = %s km, standard error of the mean %.1f RE = %s km" % (
            deviation, "{:,.0f}".format(deviation * EARTH_RADIUS_KM), error,
            "{:,.0f}".format(error * EARTH_RADIUS_KM)))
        lines.append("  " + SCATTER_ONLY)
    if mean > 0:
        parallax = ARCSEC_PER_RADIAN / mean
        lines.append("  parallax from the mean AU: %.3f\"; the IAU value %.6f\": difference %+.3f\" (%+.2f %%)" % (
            parallax, IAU_PARALLAX, parallax - IAU_PARALLAX, 100 * (parallax / IAU_PARALLAX - 1)))
    return lines


def row(measurement):
    """Returns the table cells of one measurement."""
    cells = [measurement.answers.get(key, "") for key in COLUMNS[:5]]
    cells += [measurement.results.get(key, "") for key in COLUMNS[5:]]
    return [runner.shortened(cell, CELL_LIMIT) for cell in cells]


def fault_line(run):
    """Returns the line that names the fault and the measurement it came in."""
    if run.fault_at is not None:
        return "the program stopped while %s was asked: %s" % (
            runner.question_name(run.fault_at), run.fault.describe())
    measurement = run.measurements[-1]
    answers = ", ".join("%s %s" % (key, runner.shortened(measurement.answers[key], CELL_LIMIT))
                        for key in COLUMNS[:5] if key in measurement.answers)
    hint = ""
    if measurement.results.get("displacement") in ("0.0", "-0.0") and run.fault.kind == "ArithmeticDivideByZero":
        hint = "; the two disc positions are equal, so the parallax is 0"
    return "measurement %d (%s) stopped the program: %s%s" % (measurement.number, answers, run.fault.describe(), hint)


def write_table(run, out):
    """Writes one file's table and its statistics."""
    out.write("%s\n" % run.path)
    rows = [[str(m.number)] + row(m) for m in run.measurements if m.answers]
    table = [["#"] + HEADINGS] + rows
    widths = [max(len(r[i]) for r in table) for i in range(len(table[0]))]
    for cells in table if rows else []:
        out.write("  ".join(c.rjust(w) for c, w in zip(cells, widths)).rstrip() + "\n")
    for question in run.refused:
        out.write("note: %s was refused; see transit-kit check\n" % refusal(question))
    for gap in runner.input_gaps(run):
        out.write("note: %s; see transit-kit check\n" % gap)
    if run.fault:
        out.write("fault: %s\n" % fault_line(run))
    for number, why in left_out(run).items():
        out.write("left out of the mean: measurement %d: %s\n" % (number, why))
    for line in statistics_lines(au_values(run)):
        out.write(line + "\n")


def write_csv(runs, out):
    """Writes every measurement of every run as one CSV row."""
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(["file", "measurement"] + ["time", "x1", "y1", "x2", "y2", "displacement_arcsec",
                                                "projected_distance_re", "parallax_arcsec", "au_re", "note"])
    for run in runs:
        excluded = left_out(run)
        for measurement in run.measurements:
            if not measurement.answers:
                continue
            writer.writerow([run.path, measurement.number] + row(measurement) + [excluded.get(measurement.number, "")])


def add_parser(commands, help):
    """Adds the summary subcommand with its help line and returns its parser."""
    summary = commands.add_parser(
        "summary", help=help,
        description="Runs transit on each answer file and prints a table, one row a measurement (the answers "
                    "taken and the results printed), then the mean AU with its standard deviation and the "
                    "standard error of the mean in Earth radii (%s km) and km, the parallax that the mean "
                    "gives and its difference from the IAU value %.6f\". A measurement with a refused answer "
                    "or after one (its lines may be shifted), one that the file ends before or inside, and one "
                    "without a readable result are listed, with why, and left out of the mean. Several files "
                    "give one table each and a line over all of them; - is standard input. Exit code 1 when a "
                    "measurement is left out or a run stopped with a fault." % (EARTH_RADIUS_KM, IAU_PARALLAX))
    summary.add_argument("--csv", action="store_true", help="write one CSV row a measurement instead")
    arguments.add_files(summary)
    return summary


def main(args):
    """Summarizes the files on standard output; returns 1 when a run ended in
    a fault or the mean leaves a measurement out, else 0."""
    out = sys.stdout
    program = runner.find_program(args.program)
    runs = runner.run_files(program, args.files)
    if args.csv:
        write_csv(runs, out)
    else:
        for index, run in enumerate(runs):
            if index:
                out.write("\n")
            write_table(run, out)
        if len(runs) > 1:
            out.write("\nall %d files:\n" % len(runs))
            for line in statistics_lines([v for run in runs for v in au_values(run)]):
                out.write(line + "\n")
    return 1 if any(run.fault or left_out(run) for run in runs) else 0
