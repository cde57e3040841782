"""The statistics that `summary` and `campaign` share.

A plain mean with its spread for a table of measurements; a weighted mean
(its standard error, from the covariance of results that share their
sources, is `campaign/pair_statistics`'); the median and a robust standard
deviation for finding what lies off.
"""

import numpy as np
from scipy import stats


def mean_and_spread(values):
    """Returns (mean, standard deviation, standard error of the mean) of the
    values; the spread is None for fewer than two values. Fails on none."""
    values = np.asarray(values, dtype=float)
    mean = float(np.mean(values))
    if len(values) < 2:
        return mean, None, None
    deviation = float(np.std(values, ddof=1))
    return mean, deviation, deviation / float(np.sqrt(len(values)))


def weighted_mean(values, weights):
    """Returns the mean of the values with the weights; fails when the
    weights add up to zero."""
    return float(np.average(np.asarray(values, dtype=float), weights=np.asarray(weights, dtype=float)))


def median(values):
    """Returns the median of the values; fails on none."""
    return float(np.median(np.asarray(values, dtype=float)))


def robust_sigma(values):
    """Returns the standard deviation that the median absolute deviation
    gives for normal errors (1.4826 times it); fails on none."""
    return float(stats.median_abs_deviation(np.asarray(values, dtype=float), scale="normal"))
