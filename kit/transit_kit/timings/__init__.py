"""The contact route: the four contact times predicted at many sites
(contacts, `transit-kit contacts`), the fit of the astronomical unit to
observers' timings (timings, `transit-kit timings`) and its HTML page
(timings_report). Importing the folder loads none of them.
"""
