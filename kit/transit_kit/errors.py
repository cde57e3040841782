"""The one kind of failure that the user caused and can mend."""


class UserError(Exception):
    """A bad argument, a missing file or program, or a missing library.

    The command line shows its text as one line and exits with code 2.
    """


class ImageError(Exception):
    """A photograph that cannot be read or measured: its text names the file
    and says why in one line."""
