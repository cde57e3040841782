"""The one kind of failure that the user caused and can mend."""


class UserError(Exception):
    """A bad argument, a missing file or program, or a missing library.

    The command line shows its text as one line and exits with code 2.
    """


class ImageError(Exception):
    """A photograph that cannot be read or measured: its text names the file
    and says why in one line."""


class WriteError(UserError):
    """An output that a run could not write whole (a full disc, standard
    output closed or full): one line as a UserError, exit code 1, as the run
    ended without its result."""
