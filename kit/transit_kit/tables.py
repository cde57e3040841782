"""The kit's one reader of CSV tables (positions and timings files).

It opens only a regular file (a FIFO would hang the run, a device never
end, a folder is no table), checked before anything is read; it reads it as
a stream, so that memory grows with the rows kept and not with the text,
and refuses in one line naming the file (and the line) what is no table: a
file larger than SIZE_LIMIT, a NUL byte, a line longer than LINE_LIMIT, a
cell longer than CELL_LIMIT, a quoting the csv module cannot read, a missing
column or one given twice. Rows are split only where CSV splits them (a
form feed or U+2028 inside a name is part of the name). The text is UTF-8
(a byte-order mark allowed); where a file's bytes are not, they are read as
Windows-1252, the program's own text encoding and what an old spreadsheet
writes, with one note naming the file, so that no undecodable byte reaches
a writer.
"""

import csv
import io
import os
import re
import stat
import sys
from dataclasses import dataclass

from . import inputs
from .errors import UserError
from .notes import note

MB = 1024 * 1024
# The largest file read: four million timing rows of some sixty bytes, far
# more than any campaign, and little enough to hold as rows in memory.
SIZE_LIMIT = 256 * MB
# The longest line: a row of the kit's files is a few hundred characters;
# a line a thousand times longer is no row (a file without line ends, a
# binary file) and would cost memory as cells before it is refused.
LINE_LIMIT = 1 * MB
# The longest cell: a name, a number or a note is far shorter; the csv
# module's own default, set here so that no other setting changes it.
CELL_LIMIT = 131072

PROBE = 65536    # bytes looked at for a NUL before the text is read
STANDARD_INPUT = "-"
KINDS = ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO (named pipe)"), (stat.S_ISCHR, "a device"),
         (stat.S_ISBLK, "a device"), (stat.S_ISSOCK, "a socket"))
# The bytes that are not UTF-8, as surrogateescape keeps them.
ESCAPED = re.compile("[\udc80-\udcff]+")


@dataclass(frozen=True)
class Table:
    """A CSV file as read: its header (names stripped, in lower case) and
    its rows that are not blank as (the line it begins on, {column:
    stripped cell}), the line its header is on and the last line read."""
    path: str
    header: list
    rows: list
    header_line: int
    last_line: int


class Refusal(Exception):
    """A file that is no table, before the caller words it: the line (0 for
    the whole file) and the reason in two phrasings, after "FILE line N:"
    and after "FILE is not KIND:" (with its line where it needs one)."""

    def __init__(self, line, plain, labelled):
        super().__init__(plain)
        self.line, self.plain, self.labelled = line, plain, labelled


def message(path, kind, labelled, refusal):
    """Returns the one line of a refusal: "FILE is not KIND: it ..." when
    labelled, else "FILE line N: ..." (or "FILE: ..." for the whole file)."""
    if labelled:
        return "%s is not %s: %s" % (path, kind, refusal.labelled)
    return "%s%s: %s" % (path, " line %d" % refusal.line if refusal.line else "", refusal.plain)


def kind_of(mode):
    """Returns the words for what a file mode that is no regular file names
    ("a folder", "a FIFO (named pipe)", "a device", ...)."""
    return next((name for test, name in KINDS if test(mode)), "not a regular file")


def open_regular(path, kind):
    """Returns the file at path opened for reading in binary; fails with a
    Refusal for one that is not a regular file (a FIFO, a device, a folder,
    or a link to one), found before it is opened for reading, or one larger
    than SIZE_LIMIT, and with UserError when it cannot be read."""
    try:
        mode = os.stat(path).st_mode
        if stat.S_ISREG(mode):
            # Opened without blocking: a FIFO put in its place meanwhile
            # is found by fstat, not waited on.
            fd = os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_CLOEXEC", 0))
            status = os.fstat(fd)
            mode = status.st_mode
            if stat.S_ISREG(mode):
                if status.st_size > SIZE_LIMIT:
                    os.close(fd)
                    raise too_large(kind)
                return os.fdopen(fd, "rb")
            os.close(fd)
    except OSError as error:
        raise UserError("cannot read %s: %s" % (path, error.strerror or error)) from None
    what = kind_of(mode)
    raise Refusal(0, "%s, not a file of %s; not opened" % (what, kind), "it is %s; not opened" % what)


def too_large(kind):
    """Returns the Refusal of a file beyond SIZE_LIMIT."""
    text = "larger than %d MB, more than a %s file holds" % (SIZE_LIMIT // MB, kind)
    return Refusal(0, "it is " + text, "it is " + text)


def windows_1252(match):
    """Returns the bytes that are not UTF-8 read as Windows-1252; its five
    unassigned bytes are the C1 controls of the same number, as Latin-1
    reads them."""
    raw = match.group().encode("utf-8", "surrogateescape")
    return "".join(raw[i:i + 1].decode("cp1252", "ignore") or chr(raw[i]) for i in range(len(raw)))


def checked_lines(handle, kind, recode):
    """Yields the lines of the open text handle (line ends kept, as csv
    wants them), the bytes that are not UTF-8 read as Windows-1252 when
    recode; fails with a Refusal on a NUL byte, a line longer than
    LINE_LIMIT or more than SIZE_LIMIT characters in all (standard input)."""
    total = 0
    for number, line in enumerate(handle, 1):
        if "\0" in line:
            raise Refusal(number, "the file is not a text file (a NUL byte)",
                          "it is not a text file (a NUL byte on line %d)" % number)
        if len(line) > LINE_LIMIT:
            text = "a line of %d characters, longer than %d MB: no row of a table" % (len(line), LINE_LIMIT // MB)
            raise Refusal(number, text, "line %d: %s" % (number, text))
        total += len(line)
        if total > SIZE_LIMIT:
            raise too_large(kind)
        yield ESCAPED.sub(windows_1252, line) if recode else line


def parse(handle, kind, required, optional, recode, convert):
    """Returns (header, header line, rows, last line) of the open binary
    handle, each row converted by convert(line number, row) when given;
    fails with a Refusal, what convert raises, or UnicodeDecodeError when
    not recode and the text is not UTF-8."""
    # A binary file has its NUL bytes near its start, most often before a
    # line that would be read as a header.
    if b"\0" in handle.read(PROBE):
        raise Refusal(0, "the file is not a text file (a NUL byte)", "it is not a text file")
    handle.seek(0)
    text = io.TextIOWrapper(handle, encoding="utf-8-sig", errors="surrogateescape" if recode else "strict",
                            newline="")
    try:
        return _rows(text, kind, required, optional, recode, convert)
    finally:
        # The handle is the caller's to close; the wrapper lets go of it.
        text.detach()


def _rows(text, kind, required, optional, recode, convert):
    """The body of parse, on the text wrapper."""
    reader = csv.reader(checked_lines(text, kind, recode))
    try:
        header = inputs.csv_header(reader)
        if header is None:
            raise Refusal(reader.line_num or 1, "the file is empty: no header and no row", "it is empty")
        header_line = reader.line_num
        wanted = columns(header, header_line, required, optional)
        rows = []
        # A row is numbered by the line it begins on (a quoted cell may
        # hold line ends).
        first = reader.line_num + 1
        for cells in reader:
            count = len(cells)
            row = {name: (cells[i].strip() if i < count else "") for name, i in wanted}
            if any(row.values()) or any(cell.strip() for cell in cells):
                rows.append((first, row) if convert is None else convert(first, row))
            first = reader.line_num + 1
    except csv.Error as error:
        raise Refusal(reader.line_num, "not CSV: %s" % error, "line %d: %s" % (reader.line_num, error)) from None
    return header, header_line, rows, reader.line_num


def columns(header, line, required, optional):
    """Returns [(name, index)] of the columns read: the required, and the
    optional ones present (every column when optional is None); fails with
    a Refusal on a required one missing or one read given twice."""
    missing = [name for name in required if name not in header]
    if missing:
        needed = "a header row with %s is needed%s" % (",".join(required),
                                                       "; optional: %s" % ",".join(optional) if optional else "")
        raise Refusal(line, "no column %s (%s)" % (", ".join(missing), needed),
                      "it has no column %s (%s)" % (", ".join(missing), needed))
    read = set(header if optional is None else list(required) + list(optional)) - {""}
    seen = {}
    for index, name in enumerate(header):
        if name in read and seen.setdefault(name, index) != index:
            text = "column %s is given twice (columns %d and %d): which one is meant?" % (name, seen[name] + 1,
                                                                                         index + 1)
            raise Refusal(line, text, "its " + text)
    return [(name, index) for name, index in seen.items()]


def read(path, kind, required, optional=None, labelled=False, standard_input=False, convert=None):
    """Returns the Table of the CSV file at path ("-": standard input, where
    standard_input); kind names the file in messages ("positions"). Columns
    are found by name in any case; a row keeps the required columns and the
    optional ones the header has (all when optional is None), "" for a cell
    the row lacks. With convert, a row is kept as convert(line number, row)
    returns, so that the cells are not all held at once (a file that is not
    UTF-8 is converted twice). Fails with one line naming the file (and the line): not
    a regular file, too large, no text, no CSV, a cell beyond CELL_LIMIT, a
    missing column or one given twice, worded "FILE is not KIND: it ..."
    when labelled, else "FILE line N: ..."."""
    piped = standard_input and path == STANDARD_INPUT
    name = "standard input" if piped else path
    limit = csv.field_size_limit(CELL_LIMIT)
    try:
        # Standard input is read whole (within the bound) so that it can be
        # read a second time when it is not UTF-8.
        data = sys.stdin.buffer.read(SIZE_LIMIT + 1) if piped else None
        if data is not None and len(data) > SIZE_LIMIT:
            raise too_large(kind)
        for recode in (False, True):
            try:
                with (io.BytesIO(data) if piped else open_regular(path, kind)) as handle:
                    header, header_line, rows, last = parse(handle, kind, required, optional, recode, convert)
                break
            except UnicodeDecodeError:
                continue
    except Refusal as refusal:
        raise UserError(message(name, kind, labelled, refusal)) from None
    finally:
        csv.field_size_limit(limit)
    if recode:
        note("%s is not all UTF-8: the bytes that are not were read as Windows-1252" % name)
    return Table(name, header, rows, header_line, last)
