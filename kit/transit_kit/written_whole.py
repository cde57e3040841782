"""Outputs that appear whole or not at all, and never in place of a user's.

A command's file goes to a temporary file beside it and is renamed over the
old one at the end; a command's folder is built as a temporary folder beside
it and renamed into place, replacing an earlier run's folder whole. While a
folder is being built, a lock beside it refuses a second run into it.

A folder the kit writes carries a mark, the hidden file MARK listing every
entry it wrote. A run replaces only a folder that holds nothing the mark
does not list (or, without a mark, an earlier version's folder holding
exactly the names that command writes): anything else in it is the user's
and the run is refused before it starts, nothing in the folder touched.

    with written_whole.file("tromso.csv") as handle:
        handle.write(...)            # tromso.csv changes only if this ends well

    with written_whole.folder("campaign-2012", "campaign", ("summary.txt",)) as work:
        open(os.path.join(work, "summary.txt"), "w").write(...)

Both raise UserError with one line for a place that cannot be written, and
WriteError for a write that failed on the way (a full disc).
"""

import contextlib
import errno
import json
import os
import re
import shutil
import stat
import tempfile

from .errors import UserError, WriteError

MARK = ".transit-kit"           # the folder's mark: which command wrote it and its entries

# Failures of the medium rather than of the place named: a write that hits
# one of these ended a run that had started well.
MEDIUM_FAILURES = {errno.ENOSPC, errno.EDQUOT, errno.EIO, errno.EFBIG}


def _reason(error):
    """Returns the one-line reason of an OSError."""
    return error.strerror or str(error)


def _failure(path, error):
    """Returns the one-line error of an OSError met writing `path`: a
    WriteError when the medium failed (exit 1: the run ended without its
    output), else a UserError (the place named cannot be written)."""
    kind = WriteError if error.errno in MEDIUM_FAILURES else UserError
    return kind("cannot write %s: %s" % (path, _reason(error)))


@contextlib.contextmanager
def file(path, encoding="utf-8", binary=False):
    """Yields a text handle (newline="", or a binary one) whose contents
    replace the file at `path` when the block ends without an exception;
    otherwise the file is left as it was. Setting `handle.keep = False` in
    the block also leaves it so (a run that measured nothing). A device or
    FIFO at `path` (/dev/stdout) is written in place: no file can be put
    beside it. Fails with UserError when the place cannot be written,
    WriteError when a write fails on a full or broken medium."""
    if _special(path):
        with _in_place(path, encoding, binary) as handle:
            yield handle
        return
    directory = os.path.dirname(os.path.abspath(path))
    try:
        fd, temporary = tempfile.mkstemp(prefix=".%s." % os.path.basename(path), suffix=".part", dir=directory)
    except OSError as error:
        raise UserError("cannot write %s: %s" % (path, _reason(error))) from None
    handle = os.fdopen(fd, "wb") if binary else os.fdopen(fd, "w", newline="", encoding=encoding)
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
        raise _failure(path, error) from None
    finally:
        if not handle.closed:
            with contextlib.suppress(OSError):
                handle.close()
        if os.path.exists(temporary):
            os.unlink(temporary)


def _special(path):
    """Returns whether `path` is a device or a FIFO (followed through links),
    or lies in /dev or /proc (/dev/stdout on a redirected file), where no
    file may be put beside it."""
    place = os.path.realpath(os.path.dirname(os.path.abspath(path)))
    if place == "/dev" or place == "/proc" or place.startswith(("/dev/", "/proc/")):
        return True
    try:
        mode = os.stat(path).st_mode
    except OSError:
        return False
    return stat.S_ISCHR(mode) or stat.S_ISBLK(mode) or stat.S_ISFIFO(mode)


@contextlib.contextmanager
def _in_place(path, encoding, binary):
    """Yields a handle on the device or FIFO itself; what a block writes
    there cannot be taken back."""
    try:
        handle = open(path, "wb") if binary else open(path, "w", newline="", encoding=encoding)
    except OSError as error:
        raise UserError("cannot write %s: %s" % (path, _reason(error))) from None
    handle.keep = True
    try:
        yield handle
        handle.close()
    except OSError as error:
        raise _failure(path, error) from None
    finally:
        if not handle.closed:
            with contextlib.suppress(OSError):
                handle.close()


def _umask():
    """Returns the process's umask."""
    mask = os.umask(0)
    os.umask(mask)
    return mask


@contextlib.contextmanager
def folder(path, command, names):
    """Yields a fresh temporary folder beside `path`; when the block ends
    without an exception it puts the mark in it (naming `command`, the
    subcommand, and every entry the block wrote) and replaces `path` whole.
    An earlier folder there is replaced only when `replaceable` allows it
    (`names`: what the command writes, for a folder without a mark); it is
    checked before the block runs and again before it is replaced. A second
    run into the same `path` while one runs is refused by a lock file
    `path.lock`; a stale lock of a process that is gone is taken over, and
    the temporary folders its run left beside `path` are removed. Fails with
    UserError before the block for a folder refused or a place that cannot
    be written, WriteError when writing the folder failed."""
    path = os.path.normpath(path)
    parent = os.path.dirname(os.path.abspath(path))
    if os.path.exists(path) and not os.path.isdir(path):
        raise UserError("cannot write the folder %s: a file of that name is there" % path)
    replaceable(path, command, names)
    try:
        os.makedirs(parent, exist_ok=True)
    except OSError as error:
        raise UserError("cannot make the folder %s: %s" % (parent, _reason(error))) from None
    lock = path + ".lock"
    _take_lock(lock, path)
    try:
        _clear_leftovers(path)
        try:
            work = tempfile.mkdtemp(prefix=".%s." % os.path.basename(path), suffix=".part", dir=parent)
            os.chmod(work, 0o777 & ~_umask())
        except OSError as error:
            raise UserError("cannot write the folder %s: %s" % (path, _reason(error))) from None
        try:
            try:
                yield work
                _write_mark(work, command)
            except OSError as error:
                if error.errno not in MEDIUM_FAILURES and not _inside(error.filename, work):
                    raise
                raise WriteError("cannot write the folder %s: %s" % (path, _reason(error))) from None
            replaceable(path, command, names)
            _replace(work, path)
        finally:
            if os.path.isdir(work):
                shutil.rmtree(work, ignore_errors=True)
    finally:
        with contextlib.suppress(OSError):
            os.unlink(lock)


def replaceable(path, command, names):
    """Returns nothing when a run of `command` may replace the folder at
    `path`: there is none, it is empty, it holds only what its mark lists,
    or it bears no mark and holds exactly `names` (an earlier version's
    output). Fails with UserError naming the folder and the first entry
    that is not the kit's otherwise; nothing in the folder is touched."""
    if not os.path.isdir(path):
        return
    try:
        present = _entries(path)
    except OSError as error:
        raise UserError("cannot read the folder %s: %s" % (path, _reason(error))) from None
    listed = _marked(path)
    if listed is not None:
        foreign = sorted(present - listed - {MARK})
    elif {entry.split("/")[0] for entry in present} == set(names) or not present:
        return
    else:
        foreign = sorted(entry for entry in present if entry.split("/")[0] not in names)
        if not foreign:
            raise UserError("will not replace the folder %s: it bears no mark of transit-kit and lacks %s of what "
                            "transit-kit %s writes; give -o a new or empty folder"
                            % (path, ", ".join(sorted(set(names) - present)), command))
    if foreign:
        raise UserError("will not replace the folder %s: it holds %s, which transit-kit did not write there; "
                        "give -o a new or empty folder" % (path, os.path.join(path, foreign[0])))


def _entries(path):
    """Returns the set of every entry under `path` (folders, files, links),
    as relative paths with "/" between their parts."""
    found = set()
    for top, folders, files in os.walk(path, onerror=_raise):
        relative = os.path.relpath(top, path)
        for name in folders + files:
            found.add(name if relative == "." else "%s/%s" % (relative.replace(os.sep, "/"), name))
    return found


def _raise(error):
    """Raises the error os.walk met (it would pass over it)."""
    raise error


def _marked(path):
    """Returns the set of entries that the mark in `path` lists; None when
    it has no mark that reads as one."""
    mark = os.path.join(path, MARK)
    try:
        if not stat.S_ISREG(os.lstat(mark).st_mode):
            return None
        with open(mark, encoding="utf-8", errors="surrogateescape") as handle:
            record = json.load(handle)
        return {entry for entry in record["entries"] if isinstance(entry, str)}
    except (OSError, ValueError, TypeError, KeyError):
        return None


def _write_mark(work, command):
    """Writes the mark into the finished folder: the command and every entry
    in it."""
    record = {"written by": "transit-kit " + command, "entries": sorted(_entries(work))}
    with open(os.path.join(work, MARK), "w", encoding="utf-8", errors="surrogateescape") as handle:
        json.dump(record, handle, indent=0)
        handle.write("\n")


def _inside(filename, folder):
    """Returns whether the file an OSError names lies in `folder`."""
    if not isinstance(filename, str):
        return False
    return os.path.abspath(filename).startswith(os.path.abspath(folder) + os.sep)


def _clear_leftovers(path):
    """Removes the temporary folders (.NAME.xxxxxxxx.part and .old) that
    killed runs into `path` left beside it. Only the holder of the lock
    calls it, so none of them belongs to a live run."""
    parent = os.path.dirname(os.path.abspath(path))
    leftover = re.compile(r"\.%s\.[a-z0-9_]{8}\.(?:part|old)" % re.escape(os.path.basename(path)))
    try:
        names = os.listdir(parent)
    except OSError:
        return
    for name in names:
        candidate = os.path.join(parent, name)
        if leftover.fullmatch(name) and os.path.isdir(candidate) and not os.path.islink(candidate):
            shutil.rmtree(candidate, ignore_errors=True)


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
