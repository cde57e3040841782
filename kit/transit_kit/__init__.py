"""transit-kit: prepares, checks, summarizes and draws what `transit` evaluates.

The subcommands live in their own modules: `answers` (the answer file for a
date and two sites), `check` (which question took which line), `summary` (a
table of answer files with the mean astronomical unit), `plot` (the tracks on
the solar disc), `measure` (the planet's position in photographs) and
`campaign` (many sites combined into one astronomical unit). `cli.main` is
the command line.
"""

__version__ = "1.0"
