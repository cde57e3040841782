"""Outputs that appear whole or not at all.

A command's file goes to a temporary file beside it and is renamed over the
old one at the end; a command's folder is built as a temporary folder beside
it and renamed into place, replacing an earlier run's folder whole. While a
folder is being built, a lock beside it refuses a second run into it.

    with written_whole.file("tromso.csv") as handle:
        handle.write(...)            # tromso.csv changes only if this ends well

    with written_whole.folder("campaign-2012") as work:
        open(os.path.join(work, "summary.txt"), "w").write(...)

Both raise UserError with one line for a place that cannot be written.
"""

import contextlib
import os
import shutil
import tempfile

from .errors import UserError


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
def folder(path):
    """Yields a fresh temporary folder beside `path`; when the block ends
    without an exception it replaces `path` whole (an earlier folder there and
    everything in it is removed). A second run into the same `path` while one
    runs is refused by a lock file `path.lock`; a stale lock of a process that
    is gone is taken over."""
    path = os.path.normpath(path)
    parent = os.path.dirname(os.path.abspath(path))
    if os.path.exists(path) and not os.path.isdir(path):
        raise UserError("cannot write the folder %s: a file of that name is there" % path)
    try:
        os.makedirs(parent, exist_ok=True)
    except OSError as error:
        raise UserError("cannot make the folder %s: %s" % (parent, _reason(error))) from None
    lock = path + ".lock"
    _take_lock(lock, path)
    try:
        try:
            work = tempfile.mkdtemp(prefix=".%s." % os.path.basename(path), suffix=".part", dir=parent)
            os.chmod(work, 0o777 & ~_umask())
        except OSError as error:
            raise UserError("cannot write the folder %s: %s" % (path, _reason(error))) from None
        try:
            yield work
            _replace(work, path)
        finally:
            if os.path.isdir(work):
                shutil.rmtree(work, ignore_errors=True)
    finally:
        with contextlib.suppress(OSError):
            os.unlink(lock)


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
