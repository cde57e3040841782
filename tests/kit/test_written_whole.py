"""Outputs appear whole or not at all: a file replaced only when its run
ends well, a folder replaced whole, a second run into a folder refused."""

import os
import subprocess
import sys

import pytest

from transit_kit import written_whole
from transit_kit.errors import UserError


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
    with written_whole.folder(str(target)) as work:
        for name in ("a", "b", "c"):
            open(os.path.join(work, name), "w").close()
    with written_whole.folder(str(target)) as work:
        open(os.path.join(work, "a"), "w").close()
        with pytest.raises(UserError, match="another run is writing"):
            with written_whole.folder(str(target)):
                pass
    assert sorted(os.listdir(target)) == ["a"]
    assert sorted(os.listdir(tmp_path)) == ["campaign"]


def test_a_stale_lock_is_taken_over(tmp_path):
    gone = subprocess.run([sys.executable, "-c", "import os; print(os.getpid())"], capture_output=True, text=True)
    (tmp_path / "out.lock").write_text(gone.stdout)
    with written_whole.folder(str(tmp_path / "out")) as work:
        open(os.path.join(work, "x"), "w").close()
    assert sorted(os.listdir(tmp_path)) == ["out"]


def test_an_unwritable_place_is_one_line(tmp_path):
    blocker = tmp_path / "file"
    blocker.write_text("")
    with pytest.raises(UserError, match="cannot"):
        with written_whole.folder(str(blocker / "out")):
            pass
    with pytest.raises(UserError, match="a file of that name"):
        with written_whole.folder(str(blocker)):
            pass
    with pytest.raises(UserError, match="cannot write"):
        with written_whole.file(str(blocker / "rows.csv")):
            pass
