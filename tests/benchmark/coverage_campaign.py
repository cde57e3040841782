#!/usr/bin/python3
"""How honest the campaign's two standard errors are: over many noise draws,
the share of campaigns whose value lies within one and within two of its
standard errors of its truth, and the largest |z|.

Each draw writes made-up positions (tools/make_campaign.py): the true
positions of each site, a shift in x and in y common to the site's
positions and an independent error on each, the two parts splitting the
stated position_error (written in the files' column) by the campaign's own
common share. Three campaigns: two sites (Tromso and Perth, the worked
schools), five (the first five of them) and twenty over the Pacific. The
measured AU `au_re` is judged against what the program gives on the true
positions of the same moments with the same weights; the method-corrected
`au_re_method_corrected` against the ephemeris's AU.

    tests/benchmark/coverage_campaign.py
    tests/benchmark/coverage_campaign.py --program build/default/transit --draws 40
    tests/benchmark/coverage_campaign.py --draws 3 --sites 2     # a quick check
"""

import argparse
import os
import sys
import tempfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "kit"))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import make_campaign  # noqa: E402

from transit_kit import position_errors  # noqa: E402
from transit_kit.campaign import campaign  # noqa: E402

# The stated standard uncertainty of x and of y of each position: measure's
# stated accuracy.
POSITION_ERROR = position_errors.DEFAULT_POSITION_ERROR
# The bar the errors are held to: within one standard error in 55 % to 82 %
# of the draws (68 % expected; above 82 % the errors are inflated), within
# two in at least 90 %, and no draw beyond 4.
WITHIN_ONE, WITHIN_TWO, LARGEST = (0.55, 0.82), 0.90, 4.0


def plan_of(count):
    """Returns the make_campaign plan of a campaign of count sites."""
    if count == 2:
        schools = make_campaign.schedule(None)
        return [entry for entry in schools if entry[0].name in ("Tromso", "Perth")]
    if count <= len(make_campaign.SCHOOLS):
        return make_campaign.schedule(None)[:count]
    return make_campaign.schedule(count)


def pair_values(result):
    """Returns {pair name: mean printed AU} of the combined pairs."""
    return {pair.name: np.mean([float(row["au"]) for row in pair.rows]) for pair in result.combined}


def draws(program, count, number, folder):
    """Returns [(z of au_re, z of au_re_method_corrected)] over number draws
    of a campaign of count sites."""
    plan = plan_of(count)
    truth = make_campaign.true_positions(plan)
    exact_folder = os.path.join(folder, "exact")
    exact = campaign.run_campaign(make_campaign.write(exact_folder, plan, truth, 0, 0, 0), "venus",
                                  program=program, folder=exact_folder)
    true_values = pair_values(exact)
    common = position_errors.SiteError(POSITION_ERROR, "").common
    independent = (POSITION_ERROR ** 2 - common ** 2) ** 0.5
    found = []
    for seed in range(number):
        noisy = os.path.join(folder, "draw")
        files = make_campaign.write(noisy, plan, truth, independent, 0, 1000 + seed, common, POSITION_ERROR)
        result = campaign.run_campaign(files, "venus", program=program, folder=noisy)
        target = np.average([true_values[pair.name] for pair in result.combined], weights=result.weights)
        found.append(((result.au - target) / result.error,
                      (result.corrected - campaign.EPHEMERIS_AU_RE) / result.corrected_error))
    return found


def row(label, count, z):
    """Returns the table's line of one campaign's z values."""
    z = np.abs(np.asarray(z))
    one, two, largest = float(np.mean(z <= 1)), float(np.mean(z <= 2)), float(z.max())
    held = WITHIN_ONE[0] <= one <= WITHIN_ONE[1] and two >= WITHIN_TWO and largest <= LARGEST
    return "%-26s %5d  %6.0f %%  %6.0f %%  %8.2f  %s" % (label, count, 100 * one, 100 * two, largest,
                                                        "yes" if held else "no")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "default", "transit"))
    parser.add_argument("--sites", type=int, nargs="+", default=[2, 5, 20])
    parser.add_argument("--draws", type=int, default=40)
    args = parser.parse_args()
    print("position error %g solar radii in x and y each, %.0f %% of its variance a shift common to a site; "
          "%d draws a campaign" % (POSITION_ERROR, 100 * position_errors.COMMON_SHARE, args.draws))
    print("%-26s %5s  %8s  %8s  %8s  %s" % ("value, against", "sites", "within 1", "within 2", "largest |z|",
                                            "held"))
    for count in args.sites:
        with tempfile.TemporaryDirectory() as folder:
            found = draws(args.program, count, args.draws, folder)
        print(row("au_re, program on truth", count, [z for z, _ in found]))
        print(row("method-corrected, true AU", count, [z for _, z in found]))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
