"""Runs `transit` on an answer file and reads back what it did.

The program asks every question with a prompt that has no line end, reads one
line per prompt, rings the bell (byte 7) after a number it refuses and asks a
clock time it refuses again without a word. So the n-th prompt on standard
output took the n-th line of the input, and from the prompts alone this module
learns which question took each line, which answers were refused, where the
input ended and which measurement each results block belongs to. It never
interprets an answer itself; it only cuts the input into lines the way the
program reads them.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

from .errors import UserError

TIMEOUT_SECONDS = 300

# The questions in the order the program asks them: key and the prompts it
# may show (a site beyond 1.1 Earth radii is asked for declination and right
# ascension).
ONE_TIME_ORDER = [
    ("ra", ["                         Right ascension in deg: "]),
    ("dec", ["                             Declination in deg: "]),
    ("radius", ["        Angular radius of the Sun in arcminutes: "]),
    ("sidereal", ["Sideral time in Greenwich at 0.00 UT (hh:mm:ss): "]),
    ("distance", ["                      Distance of the Sun in AU: "]),
    ("ratio", ["                                  rMercury/rEarth: "]),
] + [("site%d.%s" % (site, part), prompts) for site in (1, 2) for part, prompts in (
    ("distance", ["                  distance from geocentre in RE: "]),
    ("latitude", ["                         geogr. latitude in deg: ", "                             declination in deg: "]),
    ("longitude", ["                        geogr. longitude in deg: ", "                         right ascension in deg: "]),
)]
COORDINATES = ["x1", "y1", "x2", "y2"]
MEASUREMENT_ORDER = [("time", ["                          Time (UT in hh:mm:ss): "])] + [
    (key, ["                                             %s: " % key]) for key in COORDINATES]
CLOCK_KEYS = ("sidereal", "time")
MEASUREMENT_KEYS = {key for key, _ in MEASUREMENT_ORDER}

ALL_PROMPTS = sorted({p for _, prompts in ONE_TIME_ORDER + MEASUREMENT_ORDER for p in prompts},
                     key=len, reverse=True)
_PROMPT_ALTERNATIVES = "|".join(re.escape(p) for p in ALL_PROMPTS)
# A prompt, then its remembered answer when it has one; the answer ends at the
# first ") " that a bell, a line end, another prompt or the end follows.
PROMPT_PATTERN = re.compile(r"(%s)(?: \((.*?)\) (?=\x07|\r\n|%s|\Z))?" % (_PROMPT_ALTERNATIVES, _PROMPT_ALTERNATIVES),
                            re.S)

RESULT_LINES = [
    ("displacement", re.compile(r"Parallactic displacement beta :(.*?)\"\r\n")),
    ("distance", re.compile(r"Linear distance of the two observers Delta :(.*?) RE\r\n")),
    ("projected", re.compile(r"Projected distance Delta\*sin\(w\) :(.*?) RE\r\n")),
    ("parallax", re.compile(r"Parallax of the Sun piS :(.*?)\"\r\n")),
    ("au", re.compile(r"1 Astronomical Unit \(AU\) :(.*?) RE\r\n")),
]
FAULT_PATTERN = re.compile(r"Exception (\w+) in Modul (.*?) bei ([0-9A-F]{8})\.\n(.*?)\r?\n?\Z", re.S)

FAULT_MEANINGS = {
    "ArithmeticInvalidOperation": "invalid floating-point operation",
    "ArithmeticDivideByZero": "floating-point division by zero",
    "ArithmeticOverflow": "floating-point overflow",
    "MemoryExhausted": "memory exhausted",
    "InputOutputFailure": "input/output error",
}


@dataclass
class Question:
    """One prompt as the program showed it, and the line it took."""
    key: str                 # "ra" ... "site2.longitude", "time", "x1" ... "y2"
    prompt: str              # the prompt without its leading blanks
    default: str             # the remembered answer it showed ("" when none)
    line: int = 0            # the 1-based line it took; 0 when the input had ended
    answer: str = ""         # that line as the program reads it
    refused: bool = False    # the bell, or a clock time asked again
    measurement: int = 0     # the measurement it belongs to; 0 for a one-time question

    @property
    def taken(self):
        """The text the question holds after this answer."""
        return self.answer if self.answer else self.default


@dataclass
class Measurement:
    """One measurement: the answers it took and the results it printed."""
    number: int
    answers: dict = field(default_factory=dict)   # key -> text taken, for time and x1..y2
    results: dict = field(default_factory=dict)   # key -> field as printed, stripped
    at_end: list = field(default_factory=list)    # keys that found the input at its end

    @property
    def complete(self):
        """True when the whole results block was printed."""
        return "au" in self.results


@dataclass
class Fault:
    """The fault report on standard error."""
    kind: str
    address: str
    message: str

    def describe(self):
        """Returns the report as one line with its meaning."""
        meaning = FAULT_MEANINGS.get(self.kind, "fault")
        return "%s (Exception %s, \"%s\")" % (meaning, self.kind, self.message)


@dataclass
class Run:
    """What the program did with one answer file."""
    path: str
    lines: list                      # the input's lines as the program reads them
    questions: list
    measurements: list
    status: int
    fault: Fault = None
    fault_at: Question = None        # the question being asked when the fault came
    one_time: dict = field(default_factory=dict)  # key -> text taken

    @property
    def refused(self):
        """The questions that refused their line."""
        return [q for q in self.questions if q.refused]

    @property
    def lines_read(self):
        """How many lines of the input the program read."""
        return max([q.line for q in self.questions] + [0])


def question_name(question):
    """Returns the question as the listing names it."""
    if question.key.startswith("site"):
        return "site %s: %s" % (question.key[4], question.prompt.rstrip(": "))
    if question.measurement:
        return "measurement %d: %s" % (question.measurement, question.prompt.rstrip(": "))
    return question.prompt.rstrip(": ")


def input_gaps(run):
    """Returns one line for each place where the file left answers to the
    remembered ones: no lines at all, an end inside the one-time answers,
    before the first measurement or inside a measurement."""
    if not run.lines:
        return ["the file has no lines: every question took its remembered answer"]
    gaps = []
    one_time = [q for q in run.questions if q.line == 0 and not q.measurement]
    if one_time:
        gaps.append("the file ends before the one-time answers are complete: %s kept the remembered answers"
                    % ", ".join(question_name(q) for q in one_time))
    for measurement in run.measurements:
        if len(measurement.at_end) == len(MEASUREMENT_ORDER) and not one_time:
            gaps.append("the file ends before measurement %d: it ran on the remembered answers" % measurement.number)
        elif measurement.at_end and len(measurement.at_end) < len(MEASUREMENT_ORDER):
            gaps.append("the file ends in the middle of measurement %d: %s kept the remembered answers"
                        % (measurement.number, ", ".join(measurement.at_end)))
    return gaps


def find_program(program=None):
    """Returns the path of `transit`: the given one, or the one on PATH.
    Fails when it is missing or cannot be run."""
    if program:
        if os.path.isdir(program) or not os.access(program, os.X_OK):
            raise UserError("program %s is missing or cannot be run" % program)
        return os.path.abspath(program)
    found = shutil.which("transit")
    if not found:
        raise UserError("transit is not on PATH: install it or give it with --program")
    return os.path.abspath(found)   # the program runs in a folder of its own


def split_lines(data):
    """Returns the lines of the input bytes as the program reads them: up to
    each LF, without CR, and cut at a Ctrl+Z."""
    if not data:
        return []
    pieces = data.split(b"\n")
    if pieces[-1] == b"":
        pieces.pop()
    lines = []
    for piece in pieces:
        piece = piece.split(b"\x1a", 1)[0].replace(b"\r", b"")
        lines.append(piece.decode("cp1252", errors="replace"))
    return lines


# A million measurements take about 50 MB; more is no answer file (a device
# such as /dev/zero would be read without end).
INPUT_LIMIT = 256 * 1024 * 1024


STANDARD_INPUT = "-"


def file_name(path):
    """Returns the name that messages give the answer file at path."""
    return "standard input" if path == STANDARD_INPUT else path


def read_input(path):
    """Returns the bytes of an answer file, or of standard input for "-";
    fails on a missing or unreadable one and on one larger than INPUT_LIMIT."""
    try:
        if path == STANDARD_INPUT:
            data = sys.stdin.buffer.read(INPUT_LIMIT + 1)
        else:
            with open(path, "rb") as handle:
                data = handle.read(INPUT_LIMIT + 1)
    except OSError as error:
        raise UserError("cannot read %s: %s" % (file_name(path), error.strerror)) from None
    if len(data) > INPUT_LIMIT:
        raise UserError("%s is larger than %d MB: no answer file" % (file_name(path), INPUT_LIMIT // (1024 * 1024)))
    return data


def run_files(program, paths):
    """Runs the program on each answer file ("-": standard input, once);
    returns the Runs in order."""
    if paths.count(STANDARD_INPUT) > 1:
        raise UserError("standard input (-) can be given once only")
    return [run_file(program, path) for path in paths]


def run_file(program, path):
    """Runs the program on the answer file at path; returns the Run."""
    return run_bytes(program, read_input(path), file_name(path))


def shortened(text, limit, length=None):
    """Returns text as it is when it has at most limit characters, else its
    start, an ellipsis and its length (by default its own) in limit
    characters or a few more."""
    if len(text) <= limit and length is None:
        return text
    tail = "... (%d characters)" % (len(text) if length is None else length)
    return text[:max(limit - len(tail), 1)] + tail


class NotEnded(UserError):
    """The program did not end within TIMEOUT_SECONDS on one answer file: a
    command of one run fails with it, one of many runs keeps it to that run
    (`reason`)."""

    def __init__(self, program, path):
        super().__init__("%s did not end within %d seconds on %s" % (program, TIMEOUT_SECONDS, path))
        self.reason = "the program did not end within %d seconds" % TIMEOUT_SECONDS


def execute(program, data, path="-"):
    """Runs the program with data on standard input, in an empty folder of
    its own so that no start text (travolen.txt) is shown, whatever the
    caller's folder holds; returns the CompletedProcess with its output.
    Fails with NotEnded when it does not end in time, with one line when it
    cannot be started. Every command runs the program through here."""
    try:
        with tempfile.TemporaryDirectory() as folder:
            return subprocess.run([program], input=data, cwd=folder, capture_output=True,
                                  timeout=TIMEOUT_SECONDS, check=False)
    except subprocess.TimeoutExpired:
        raise NotEnded(program, path) from None
    except OSError as error:
        raise UserError("cannot run %s: %s" % (program, error.strerror)) from None


def run_bytes(program, data, path="-"):
    """Runs the program with data on standard input (see execute); returns
    the Run. Fails when the program cannot be started, does not end, or
    writes what it would never write."""
    result = execute(program, data, path)
    return parse_run(path, split_lines(data), result.stdout, result.stderr, result.returncode, program)


def parse_run(path, lines, stdout, stderr, status, program="transit"):
    """Returns the Run that the program's output describes; fails when the
    output is not the transit program's."""
    text = stdout.decode("latin-1")
    matches = list(PROMPT_PATTERN.finditer(text))
    if not matches:
        raise UserError("%s does not answer like the transit program (no question asked; exit code %d)"
                        % (program, status))
    run = Run(path, lines, [], [], status)
    read_questions(run, text, matches, program)
    drop_closing_time(run)
    read_fault(run, stderr, matches[-1].end() == len(text), program)
    return run


def question_order():
    """Yields (key, prompts) of the questions in the order the program asks
    them: the one-time questions, then a measurement's over and over."""
    yield from ONE_TIME_ORDER
    while True:
        yield from MEASUREMENT_ORDER


def read_questions(run, text, matches, program):
    """Adds to the run a Question for each prompt, with the line it took and
    whether it refused it, and the answers and results of each measurement;
    fails on a prompt out of the program's order."""
    order = question_order()
    key, prompts = next(order)
    for index, match in enumerate(matches):
        after = text[match.end():matches[index + 1].start() if index + 1 < len(matches) else len(text)]
        following = matches[index + 1].group(1) if index + 1 < len(matches) else None
        if match.group(1) not in prompts:
            raise UserError("%s does not answer like the transit program (%r where %s was due)"
                            % (program, match.group(1).strip(), key))
        question = ask(run, key, match)
        question.refused = refused(question, match.group(1), after, following)
        run.questions.append(question)
        if question.refused:
            continue
        take_answer(run, question)
        if question.key == "y2":
            read_results(run.measurements[-1], after)
        key, prompts = next(order)


def ask(run, key, match):
    """Returns the Question of a prompt, with the next line of the input, and
    the measurement it belongs to (a time question that is not asked again
    after a refusal starts one)."""
    number = 0
    if key == "time" and not (run.questions and run.questions[-1].key == "time" and run.questions[-1].refused):
        run.measurements.append(Measurement(len(run.measurements) + 1))
    if key in MEASUREMENT_KEYS:
        number = run.measurements[-1].number
    question = Question(key, match.group(1).strip(), match.group(2) or "", measurement=number)
    if len(run.questions) < len(run.lines):
        question.line = len(run.questions) + 1
        question.answer = run.lines[question.line - 1]
    return question


def refused(question, prompt, after, following):
    """Returns whether the question refused its answer: the bell after a
    number, the same clock question asked again at once after a time."""
    if question.key in CLOCK_KEYS:
        return after == "" and following == prompt
    return after.startswith("\x07")


def take_answer(run, question):
    """Records the text that an accepted answer leaves in its question, and a
    measurement's question that found the input at its end."""
    if question.measurement:
        measurement = run.measurements[-1]
        measurement.answers[question.key] = question.taken
        if question.line == 0:
            measurement.at_end.append(question.key)
    else:
        run.one_time[question.key] = question.taken


def read_results(measurement, text):
    """Records the fields of the results block that text holds."""
    for name, pattern in RESULT_LINES:
        found = pattern.search(text)
        if found:
            measurement.results[name] = found.group(1).strip()


def drop_closing_time(run):
    """Drops the last measurement when it is only a time question that found
    the input at its end after a results block: that ends the program and
    starts no measurement."""
    last = run.measurements[-1] if run.measurements else None
    if last and run.status == 0 and list(last.answers) == ["time"] and last.at_end == ["time"] \
            and len(run.measurements) > 1:
        run.measurements.pop()


def read_fault(run, stderr, ended_at_prompt, program):
    """Records the fault that standard error reports, and the question asked
    when it came; fails on an exit code or a report the program would not
    give. ended_at_prompt: nothing followed the last prompt."""
    report = stderr.decode("cp850", errors="replace")
    found = FAULT_PATTERN.search(report)
    if not found:
        if run.status != 0 or report:
            raise UserError("%s ended with exit code %d and an unknown report: %s"
                            % (program, run.status, report.strip().splitlines()[0] if report.strip() else "none"))
        return
    run.fault = Fault(found.group(1), found.group(3), found.group(4).strip())
    if ended_at_prompt and not run.fault.kind.startswith("Arithmetic"):
        # The fault came while the last question was asked (an arithmetic
        # fault comes only after a measurement's answers): it took nothing.
        question = run.fault_at = run.questions[-1]
        if question.measurement:
            for measurement in run.measurements:
                if measurement.number == question.measurement:
                    measurement.answers.pop(question.key, None)
                    if question.key in measurement.at_end:
                        measurement.at_end.remove(question.key)
        else:
            run.one_time.pop(question.key, None)
