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
    assert sorted(os.listdir(target)) == [written_whole.MARK, "a"]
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


def tree(top):
    """Returns {relative path: bytes} of every file under top."""
    return {os.path.relpath(os.path.join(here, name), top): open(os.path.join(here, name), "rb").read()
            for here, _, files in os.walk(top) for name in files}


def build(target, names, known=()):
    """Writes the named files through folder() (a name with a slash in a subfolder)."""
    with written_whole.folder(str(target), known=known) as work:
        for name in names:
            os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
            open(os.path.join(work, name), "w").write(name)


@pytest.mark.parametrize("added, refused", [
    (None, None),                                   # the kit's own folder: replaced
    ("notes.txt", "notes.txt"),                     # a file of the user's beside the outputs
    ("pairs/mine.txt", "pairs/mine.txt"),           # or inside one of the kit's folders
    ("photos/notes.txt", "photos"),
])
def test_a_marked_folder_is_replaced_only_while_it_holds_the_kits_own(tmp_path, added, refused):
    target = tmp_path / "out"
    build(target, ["summary.txt", "pairs/a-b.txt"])
    if added:
        os.makedirs(os.path.dirname(target / added), exist_ok=True)
        (target / added).write_text("precious\n")
    before = tree(target)
    if refused is None:
        build(target, ["summary.txt"])
        assert sorted(tree(target)) == [written_whole.MARK, "summary.txt"]
        return
    with pytest.raises(UserError, match="holds %s, which transit-kit did not write" % refused):
        build(target, ["summary.txt"])
    assert tree(target) == before


@pytest.mark.parametrize("names, refused", [
    ([], None),                                                  # an empty folder
    (["summary.txt", "results.csv", "pairs/a-b.png"], None),     # an earlier version's outputs
    (["summary.txt", "tromso.csv"], "tromso.csv"),               # an input among them
    (["pairs/deep/x.txt"], "pairs/deep"),
])
def test_an_unmarked_folder_is_replaced_only_when_it_holds_the_commands_names(tmp_path, names, refused):
    target = tmp_path / "out"
    target.mkdir()
    for name in names:
        os.makedirs(os.path.dirname(target / name), exist_ok=True)
        (target / name).write_text("old")
    before = tree(target)
    known = ("summary.txt", "results.csv", "pairs")
    if refused is None:
        build(target, ["summary.txt"], known)
        assert sorted(tree(target)) == [written_whole.MARK, "summary.txt"]
    else:
        with pytest.raises(UserError, match="holds %s" % refused):
            build(target, ["summary.txt"], known)
        assert tree(target) == before


def test_what_a_killed_run_left_is_cleared_by_the_next(tmp_path):
    (tmp_path / ".out.k1ll3d.part").mkdir()
    (tmp_path / ".out.k1ll3d.part" / "summary.txt").write_text("half")
    (tmp_path / ".out.0ld.old").mkdir()
    (tmp_path / ".rows.csv.abc.part").write_text("half")
    (tmp_path / ".other.x.part").mkdir()
    build(tmp_path / "out", ["summary.txt"])
    with written_whole.file(str(tmp_path / "rows.csv")) as handle:
        handle.write("x\n")
    assert sorted(os.listdir(tmp_path)) == [".other.x.part", "out", "rows.csv"]


def test_a_campaign_into_a_folder_of_the_users_touches_nothing(program, kit, tmp_path):
    # The folder holds the campaign's own inputs and the user's notes.
    from test_campaign import GOOD
    folder = tmp_path / "d"
    (folder / "photos").mkdir(parents=True)
    (folder / "photos" / "notes.txt").write_text("precious\n")
    (folder / "positions.csv").write_text(GOOD)
    inputs = [folder / "positions.csv"]
    before = tree(folder)
    code, out, err = kit("campaign", *inputs, "--body", "venus", "--date", "2012-06-06", "-o", folder,
                         "--program", program)
    assert code == 2 and out == ""
    assert err.count("\n") == 1 and "which transit-kit did not write there" in err
    assert tree(folder) == before
