"""`transit-kit check FILE`: which question took each line of an answer file.

Everything comes from the program's own run (see runner), so the listing
shows what the program did, not what the file meant to say.
"""

import sys

from . import arguments, runner

RESULT_NAMES = [("parallax", 'piS %s"'), ("au", "AU %s RE")]


# Shown answers are cut so that a row or a problem stays one line of about
# 200 characters at most, whatever a file holds (a line of a million zeros).
ANSWER_LIMIT = 60
MEASUREMENT_LIMIT = 26


def shown(text, limit=ANSWER_LIMIT):
    """Returns text with control characters written as \\xNN, quoted when it
    has blanks at an end, and shortened to about limit characters."""
    quoted = text != text.strip()
    escaped = "".join(c if ord(c) >= 32 and c != "\x7f" else "\\x%02x" % ord(c) for c in text[:limit + 1])
    if len(text) <= limit and len(escaped) <= limit:
        return '"%s"' % escaped if quoted else escaped
    # The length counts the characters of the answer, not of its escapes.
    return ('"%s"' if quoted else "%s") % runner.shortened(escaped, limit, len(text))


def measurement_line(measurement):
    """Returns one line with a measurement's answers and printed results."""
    answers = ", ".join("%s %s" % (key, shown(measurement.answers[key], MEASUREMENT_LIMIT))
                        for key in ["time"] + runner.COORDINATES if key in measurement.answers)
    results = ", ".join(form % shown(measurement.results[key], MEASUREMENT_LIMIT)
                        for key, form in RESULT_NAMES if key in measurement.results)
    return "measurement %d: %s -> %s" % (measurement.number, answers, results or "no results")


def describe(question, ends):
    """Returns what happened to the question's line; ends tells that the
    program ended at this question."""
    if ends:
        text = "(input ended: the program ends)"
    elif question.line == 0:
        text = "(input ended: keeps %s)" % shown(question.default) if question.default else "(input ended)"
    elif question.answer == "":
        text = "(empty line: keeps %s)" % shown(question.default)
    else:
        text = shown(question.answer)
    if question.refused:
        text += "   REFUSED (%s)" % ("asked again" if question.key in runner.CLOCK_KEYS else "bell")
    return text


def report(run, out):
    """Writes the listing of one run; returns the problems found, one line each."""
    out.write("%s: %d lines\n" % (run.path, len(run.lines)))
    out.write("line  %-48s answer\n" % "question")
    printed = set()
    for index, question in enumerate(run.questions):
        number = "%4d" % question.line if question.line else "   -"
        next_one = run.questions[index + 1] if index + 1 < len(run.questions) else None
        ends = next_one is None and question.key == "time" and question.line == 0 and not run.fault
        out.write("%s  %-48s %s\n" % (number, runner.question_name(question), describe(question, ends)))
        done = question.key == "y2" and not question.refused
        if done or (next_one is None and question.measurement):
            measurement = run.measurements[question.measurement - 1] if question.measurement <= len(run.measurements) else None
            if measurement and measurement.answers and measurement.number not in printed:
                printed.add(measurement.number)
                out.write("      %s\n" % measurement_line(measurement))
    problems = []
    for question in run.refused:
        problems.append("line %d (%s) was refused and the question took the next line" % (
            question.line, runner.question_name(question)) if question.line else
            "%s refused its remembered answer" % runner.question_name(question))
    problems += runner.input_gaps(run)
    if run.fault:
        where = ("while %s was asked" % runner.question_name(run.fault_at)) if run.fault_at else \
            ("in measurement %d" % run.measurements[-1].number if run.measurements else "")
        problem = "the program stopped %s: %s" % (where, run.fault.describe())
        if run.fault_at and run.fault_at.line == 0:
            problem += "; the input had ended and the remembered answer %s does not convert" % shown(
                run.fault_at.default)
        problems.append(problem)
        if run.lines_read < len(run.lines):
            problems.append("lines %d to %d were not read" % (run.lines_read + 1, len(run.lines)))
    count = len(run.measurements)
    out.write("%d measurement%s; %s\n" % (count, "" if count == 1 else "s",
              "the program ended at the end of the input (exit code 0)" if not run.fault
              else "the program ended with exit code %d" % run.status))
    for problem in problems:
        out.write("problem: %s\n" % problem)
    return problems


def add_parser(commands, help):
    """Adds the check subcommand with its help line and returns its parser."""
    check = commands.add_parser(
        "check", help=help,
        description="Runs transit on each answer file and shows, line by line, which question took the line "
                    "and whether it was refused, the measurements the file makes, and where it ends inside one. "
                    "Exit code 1 when an answer was refused, a file ends too early or the program "
                    "stopped with a fault. - is standard input.")
    arguments.add_files(check)
    return check


def main(args):
    """Checks each file, the listing on standard output; returns 1 when any
    answer was refused, a file ends inside a measurement or a run ended in a
    fault, else 0."""
    out = sys.stdout
    program = runner.find_program(args.program)
    runs = runner.run_files(program, args.files)
    problems = []
    for index, run in enumerate(runs):
        if index:
            out.write("\n")
        problems += report(run, out)
    return 1 if problems else 0
