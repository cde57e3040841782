"""transit-kit serve: the campaign's own site, where observers send their
timings and pictures and see the result of the kit's commands grow."""
