"""Outputs that appear whole or not at all.

A command's file goes to a temporary file beside it and is renamed over the
old one at the end; a command's folder is built as a temporary folder beside
it and renamed into place, replacing an earlier run's folder whole. While a
folder is being built, a lock beside it refuses a second run into it.

A folder the kit writes carries a mark (MARK) listing what the kit put in
it. A run replaces a folder only when the folder holds nothing but what its
mark lists, or is empty, or (written before folders were marked) holds only
the names that command writes; any other folder is refused in one line
naming what is in it, and nothing in it is touched. The hidden
`.NAME.*.part` and `.NAME.*.old` left beside it by a run that was killed
are cleared by the next run into the same place.

    with written_whole.file("tromso.csv") as handle:
        handle.write(...)            # tromso.csv changes only if this ends well

    with written_whole.folder("campaign-2012") as work:
        open(os.path.join(work, "summary.txt"), "w").write(...)

Both raise UserError with one line for a place that cannot be written.
"""

import contextlib
import glob
import os
import shutil
import tempfile

from .errors import UserError


# The mark a folder of the kit's holds: its first line says whose it is, the
# others name every file and folder the run wrote, relative to the folder.
MARK = ".transit-kit-output"
MARK_TITLE = "written by transit-kit; a run replaces this folder only while it holds nothing else"
# An unmarked folder of an earlier version is taken as the kit's when its
# subfolders hold only files of these kinds (the pairs' tables and figures).
KIT_SUFFIXES = (".txt", ".out", ".csv", ".png", ".svg", ".html", ".json")


def _reason(error):
    """Returns the one-line reason of an OSError."""
    return error.strerror or str(error)


@contextlib.contextmanager
def file(path, encoding="utf-8"):
    """Yields a text handle (newline="") whose contents replace the file at
    `path` when the block ends without an exception; otherwise the file is left
    as it was. Setting `handle.keep = False` in the block also leaves it so
    (a run that measured nothing)."""
    directory = os.path.dirname(os.path.abspath(path))
    _clear_stale(directory, os.path.basename(path), (".part",), folders=False)
    try:
        fd, temporary = tempfile.mkstemp(prefix=".%s." % os.path.basename(path), suffix=".part", dir=directory)
    except OSError as error:
        raise UserError("cannot write %s: %s" % (path, _reason(error))) from None
    handle = os.fdopen(fd, "w", newline="", encoding=encoding)
    handle.keep = True
    try:
        yield handle
        handle.close()
        if handle.keep:
            if os.path.exists(path):
                shutil.copymode(path, temporary)
            else:
                os.chmod(temporary, 0o666 & ~_umask())
            os.replace(temporary, path)
    except OSError as error:
        raise UserError("cannot write %s: %s" % (path, _reason(error))) from None
    finally:
        if not handle.closed:
            handle.close()
        if os.path.exists(temporary):
            os.unlink(temporary)


def _umask():
    """Returns the process's umask."""
    mask = os.umask(0)
    os.umask(mask)
    return mask


@contextlib.contextmanager
def folder(path, known=()):
    """Yields a fresh temporary folder beside `path`; when the block ends
    without an exception it replaces `path` whole, and marks it. An earlier
    folder there is replaced only when it is the kit's (see the module's
    text; `known` are the names the command writes, for a folder of an
    earlier version without a mark); any other is refused before the work
    begins, and again before the swap. A second run into the same `path`
    while one runs is refused by a lock file `path.lock`; a stale lock of a
    process that is gone is taken over."""
    path = os.path.normpath(path)
    parent = os.path.dirname(os.path.abspath(path))
    if os.path.exists(path) and not os.path.isdir(path):
        raise UserError("cannot write the folder %s: a file of that name is there" % path)
    try:
        os.makedirs(parent, exist_ok=True)
    except OSError as error:
        raise UserError("cannot make the folder %s: %s" % (parent, _reason(error))) from None
    _refuse_foreign(path, known)
    lock = path + ".lock"
    _take_lock(lock, path)
    try:
        _clear_stale(parent, os.path.basename(path), (".part", ".old"), folders=True)
        try:
            work = tempfile.mkdtemp(prefix=".%s." % os.path.basename(path), suffix=".part", dir=parent)
            os.chmod(work, 0o777 & ~_umask())
        except OSError as error:
            raise UserError("cannot write the folder %s: %s" % (path, _reason(error))) from None
        try:
            yield work
            _mark(work)
            _refuse_foreign(path, known)
            _replace(work, path)
        finally:
            if os.path.isdir(work):
                shutil.rmtree(work, ignore_errors=True)
    finally:
        with contextlib.suppress(OSError):
            os.unlink(lock)


def _entries(top):
    """Returns the relative paths of every file and folder under top, sorted."""
    found = []
    for here, folders, files in os.walk(top):
        for name in folders + files:
            found.append(os.path.relpath(os.path.join(here, name), top).replace(os.sep, "/"))
    return sorted(found)


def _mark(work):
    """Writes the mark listing what the run put in the folder."""
    listed = [entry for entry in _entries(work) if entry != MARK]
    try:
        with open(os.path.join(work, MARK), "w", encoding="utf-8", errors="surrogateescape") as handle:
            handle.write("".join(line + "\n" for line in [MARK_TITLE] + listed))
    except OSError as error:
        raise UserError("cannot write the folder %s: %s" % (work, _reason(error))) from None


def _listed(path):
    """Returns the set of entries the folder's mark lists; None without a mark."""
    try:
        with open(os.path.join(path, MARK), encoding="utf-8", errors="surrogateescape") as handle:
            lines = handle.read().split("\n")
    except FileNotFoundError:
        return None
    except OSError as error:
        raise UserError("cannot read the folder %s: %s" % (path, _reason(error))) from None
    if not lines or lines[0] != MARK_TITLE:
        return set()
    return {line for line in lines[1:] if line}


def _foreign(path, known):
    """Returns the first entry of the folder that the kit did not write, or
    None when the folder is the kit's to replace."""
    entries = [entry for entry in _entries(path) if entry != MARK]
    listed = _listed(path)
    if listed is None:
        # No mark: an empty folder, or one of an earlier version holding only
        # the command's own names, their subfolders only files of its kinds.
        for entry in entries:
            top, _, rest = entry.partition("/")
            inside = os.path.join(path, entry)
            if top not in known or (rest and (os.path.isdir(inside) or not entry.endswith(KIT_SUFFIXES))):
                return entry
        return None
    return next((entry for entry in entries if entry not in listed), None)


def _refuse_foreign(path, known):
    """Fails in one line when the folder at path holds anything the kit did
    not write there."""
    if not os.path.isdir(path) or os.path.islink(path):
        if os.path.islink(path):
            raise UserError("cannot write the folder %s: it is a link; give a folder of its own" % path)
        return
    try:
        entry = _foreign(path, known)
    except OSError as error:
        raise UserError("cannot read the folder %s: %s" % (path, _reason(error))) from None
    if entry is not None:
        raise UserError("the folder %s holds %s, which transit-kit did not write there: give -o a new or empty "
                        "folder (nothing in it was touched)" % (path, entry))


def _clear_stale(parent, base, suffixes, folders):
    """Removes the hidden temporary files or folders that a killed run left
    beside `base` in parent (the caller holds the lock, so no live run of
    the same place owns them)."""
    for suffix in suffixes:
        for stale in glob.glob(os.path.join(glob.escape(parent), ".%s.*%s" % (glob.escape(base), suffix))):
            with contextlib.suppress(OSError):
                if folders and os.path.isdir(stale) and not os.path.islink(stale):
                    shutil.rmtree(stale)
                elif not folders and os.path.isfile(stale):
                    os.unlink(stale)


def _take_lock(lock, path):
    """Creates the lock file holding this process's id; refuses when a live
    process holds it."""
    for _ in range(2):
        try:
            fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        except FileExistsError:
            if _holder_alive(lock):
                raise UserError("another run is writing %s (its lock %s is held): wait for it, or remove the lock "
                                "if no run is going" % (path, lock)) from None
            with contextlib.suppress(OSError):
                os.unlink(lock)
            continue
        except OSError as error:
            raise UserError("cannot write the folder %s: %s" % (path, _reason(error))) from None
        with os.fdopen(fd, "w") as handle:
            handle.write("%d\n" % os.getpid())
        return
    raise UserError("cannot take the lock %s for %s" % (lock, path))


def _holder_alive(lock):
    """Returns whether the process whose id the lock file holds still runs."""
    try:
        with open(lock) as handle:
            pid = int(handle.read().strip() or "0")
    except (OSError, ValueError):
        return True
    if pid <= 0:
        return True
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except OSError:
        return True
    return True


def _replace(work, path):
    """Puts the finished folder `work` at `path`, replacing what is there."""
    old = None
    try:
        if os.path.isdir(path):
            old = tempfile.mkdtemp(prefix=".%s." % os.path.basename(path), suffix=".old",
                                   dir=os.path.dirname(os.path.abspath(path)))
            os.rmdir(old)
            os.rename(path, old)
        os.rename(work, path)
    except OSError as error:
        if old and not os.path.exists(path) and os.path.isdir(old):
            os.rename(old, path)
        raise UserError("cannot write the folder %s: %s" % (path, _reason(error))) from None
    if old:
        shutil.rmtree(old, ignore_errors=True)
