"""Outputs appear whole or not at all: a file replaced only when its run
ends well, a folder replaced whole, a second run into a folder refused; a
folder holding anything the kit did not write is never replaced, and what
killed runs left beside a folder is cleared by the next."""

import errno
import os
import signal
import subprocess
import sys
import threading
from pathlib import Path

import pytest

from conftest import KIT, LAUNCHER
from test_campaign import GOOD
from test_timings import GOOD as TIMING, HEADER as TIMINGS_HEADER
from transit_kit import written_whole
from transit_kit.errors import UserError, WriteError

TIMINGS = TIMINGS_HEADER + TIMING
NAMES = ("report.html", "results.csv", "summary.txt")     # what the command of these tests writes


def folder(path):
    """The folder context of the command of these tests."""
    return written_whole.folder(str(path), "timings", NAMES)


def put(folder_path, relative, text="x\n"):
    """Writes a file at the relative path in the folder, its folders made."""
    path = folder_path / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def contents(top):
    """Returns every entry under `top` with the bytes of each file (None for a folder)."""
    found = {}
    for here, folders, files in os.walk(top):
        for name in folders:
            found[os.path.relpath(os.path.join(here, name), top)] = None
        for name in files:
            with open(os.path.join(here, name), "rb") as handle:
                found[os.path.relpath(os.path.join(here, name), top)] = handle.read()
    return found


def test_a_file_is_replaced_only_when_kept(tmp_path):
    target = tmp_path / "rows.csv"
    target.write_text("old\n")
    with written_whole.file(str(target)) as handle:
        handle.write("nothing measured\n")
        handle.keep = False
    assert target.read_text() == "old\n"
    with pytest.raises(RuntimeError):
        with written_whole.file(str(target)) as handle:
            handle.write("half")
            raise RuntimeError
    assert target.read_text() == "old\n"
    with written_whole.file(str(target)) as handle:
        handle.write("new\n")
    assert target.read_text() == "new\n"
    assert sorted(os.listdir(tmp_path)) == ["rows.csv"]


def test_a_folder_is_replaced_whole_and_locked_while_built(tmp_path):
    target = tmp_path / "campaign"
    with folder(target) as work:
        for name in ("a", "b", "c"):
            open(os.path.join(work, name), "w").close()
    with folder(target) as work:
        open(os.path.join(work, "a"), "w").close()
        with pytest.raises(UserError, match="another run is writing"):
            with folder(target):
                pass
    assert sorted(os.listdir(target)) == [written_whole.MARK, "a"]
    assert sorted(os.listdir(tmp_path)) == ["campaign"]


def test_a_stale_lock_is_taken_over(tmp_path):
    gone = subprocess.run([sys.executable, "-c", "import os; print(os.getpid())"], capture_output=True, text=True)
    (tmp_path / "out.lock").write_text(gone.stdout)
    with folder(tmp_path / "out") as work:
        open(os.path.join(work, "x"), "w").close()
    assert sorted(os.listdir(tmp_path)) == ["out"]


def test_an_unwritable_place_is_one_line(tmp_path):
    blocker = tmp_path / "file"
    blocker.write_text("")
    with pytest.raises(UserError, match="cannot"):
        with folder(blocker / "out"):
            pass
    with pytest.raises(UserError, match="a file of that name"):
        with folder(blocker):
            pass
    with pytest.raises(UserError, match="cannot write"):
        with written_whole.file(str(blocker / "rows.csv")):
            pass


@pytest.mark.parametrize("command, rows, date", [
    ("campaign", GOOD, "2012-06-06"),
    ("timings", TIMINGS, "2012-06-05"),      # refused before the fit
])
def test_a_run_into_the_folder_of_its_inputs_is_refused_and_touches_nothing(tmp_path, command, rows, date):
    d = tmp_path / "d"
    for name in ("perth.csv", "tromso.csv"):
        put(d, name, rows)
    put(d, "photos/notes.txt", "precious\n")
    before = contents(tmp_path)
    done = subprocess.run([LAUNCHER, command, str(d / "perth.csv"), str(d / "tromso.csv"), "--body", "venus",
                           "--date", date, "-o", str(d)], capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == ("transit-kit: error: will not replace the folder %s: it holds %s, which transit-kit did "
                           "not write there; give -o a new or empty folder\n" % (d, d / "perth.csv"))
    assert contents(tmp_path) == before


# The folder before a run: made by an earlier run (marked) or not, the files
# put in it then, and the entry a refusal names (None: the run replaces it).
@pytest.mark.parametrize("marked, files, foreign", [
    (False, [], None),
    (True, [], None),
    (True, ["notes.txt"], "notes.txt"),
    (True, ["pairs/notes.txt"], "pairs/notes.txt"),
    (False, NAMES, None),                                  # an earlier version's folder
    (False, NAMES + ("input.csv",), "input.csv"),
    (False, NAMES[:2], "lacks summary.txt"),
    (False, NAMES + (written_whole.MARK,), written_whole.MARK),  # a mark that does not read as one
])
def test_only_a_folder_of_the_kits_own_entries_is_replaced(tmp_path, marked, files, foreign):
    target = tmp_path / "out"
    target.mkdir()
    if marked:
        with folder(target) as work:
            put(Path(work), "report.html")
            put(Path(work), "pairs/A+B.txt")
    for name in files:
        put(target, name)
    before = contents(tmp_path)
    if foreign is None:
        with folder(target) as work:
            put(Path(work), "results.csv", "new\n")
        assert sorted(os.listdir(target)) == [written_whole.MARK, "results.csv"]
        assert (target / "results.csv").read_text() == "new\n"
    else:
        with pytest.raises(UserError) as refused:
            with folder(target):
                pytest.fail("the run went ahead")
        message = str(refused.value)
        assert message.startswith("will not replace the folder %s: " % target) and foreign in message, message
        assert contents(tmp_path) == before


def test_a_foreign_file_that_comes_during_the_run_is_not_replaced(tmp_path):
    target = tmp_path / "out"
    with folder(target) as work:
        put(Path(work), "results.csv", "first\n")
    with pytest.raises(UserError, match="notes.txt"):
        with folder(target) as work:
            put(Path(work), "results.csv", "second\n")
            put(target, "notes.txt")
    assert (target / "results.csv").read_text() == "first\n"
    assert sorted(os.listdir(tmp_path)) == ["out"]


KILLED_RUN = """
import sys, time
sys.path.insert(0, %r)
from transit_kit import written_whole
with written_whole.folder(%r, "timings", ()) as work:
    open(work + "/results.csv", "w").write("half")
    print("writing", flush=True)
    time.sleep(120)
"""


def test_the_leftovers_of_killed_runs_are_cleared_by_the_next(tmp_path):
    target = tmp_path / "out"
    child = subprocess.Popen([sys.executable, "-c", KILLED_RUN % (KIT, str(target))], stdout=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "writing\n"
    os.kill(child.pid, signal.SIGKILL)
    child.wait()
    left = sorted(os.listdir(tmp_path))
    assert left[0].startswith(".out.") and left[0].endswith(".part") and left[1:] == ["out.lock"], left
    # An .old a run killed while swapping the folders left, and what is not a
    # leftover of this folder: another folder's, and a file.
    (tmp_path / ".out.abcdefgh.old").mkdir()
    put(tmp_path, ".outer.abcdefgh.part/keep")
    put(tmp_path, ".out.abcdefg1.part")
    with folder(target) as work:
        put(Path(work), "results.csv")
    assert sorted(os.listdir(tmp_path)) == [".out.abcdefg1.part", ".outer.abcdefgh.part", "out"]


def test_a_full_disc_while_writing_leaves_the_earlier_folder(tmp_path):
    target = tmp_path / "out"
    with folder(target) as work:
        put(Path(work), "results.csv", "earlier\n")
    with pytest.raises(WriteError, match="cannot write the folder .*: No space left on device"):
        with folder(target):
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
    assert (target / "results.csv").read_text() == "earlier\n"
    assert sorted(os.listdir(tmp_path)) == ["out"]
    # An error that is not the folder's own stays what it is (a fault of the kit).
    with pytest.raises(FileNotFoundError):
        with folder(target):
            open(tmp_path / "elsewhere" / "x")


def test_a_fifo_or_device_is_written_in_place(tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(open(fifo).read()))
    reader.start()
    with written_whole.file(str(fifo)) as handle:
        handle.write("rows\n")
    reader.join(10)
    assert got == ["rows\n"] and sorted(os.listdir(tmp_path)) == ["pipe"]
    with pytest.raises(WriteError, match="cannot write /dev/full: No space left on device"):
        with written_whole.file("/dev/full") as handle:
            handle.write("rows\n")
    # /dev/stdout on a redirected file: nothing put in /dev beside it.
    with open(tmp_path / "answers.txt", "w") as out:
        done = subprocess.run([LAUNCHER, "answers", "--body", "venus", "--date", "2004-06-08", "--site",
                               "Hammerfest,70.663,23.682,0", "--site", "Cape Town,-33.925,18.424,0", "--time",
                               "08:00:00", "--predict", "-o", "/dev/stdout"], stdout=out, stderr=subprocess.PIPE,
                              timeout=120)
    assert done.returncode == 0 and (tmp_path / "answers.txt").read_text().startswith("76.805260\n")
    assert os.path.islink("/dev/stdout") and not [n for n in os.listdir("/dev") if n.endswith(".part")]
