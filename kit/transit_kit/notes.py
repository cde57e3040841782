"""The lines the kit writes on standard error beside a result: a note the
user should read, a figure measured on the way, or a picture's or a site's
own error in a run that goes on. Each starts with the kit's name, so that it
stands apart from the program's output and the shell's."""

import sys

PREFIX = "transit-kit"


def note(text, label="note"):
    """Writes "transit-kit: LABEL: TEXT" as one line on standard error (no
    label: "transit-kit: TEXT"); returns nothing, and fails only as the
    stream does."""
    sys.stderr.write("%s: %s%s\n" % (PREFIX, label + ": " if label else "", text))
