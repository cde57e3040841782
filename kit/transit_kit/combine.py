"""The statistics that `summary`, `measure`, `campaign` and `timings` share.

A plain mean with its spread for a table of measurements; a weighted mean
(its standard error, from the covariance of results that share their
sources, is `campaign/pair_statistics`'); the median and a robust standard
deviation for finding what lies off; the Birge ratio and what it does to a
standard error.

Values that scatter beyond their stated uncertainties are met in two ways,
each right for its values. Results that share their sources (the campaign's
pairs, which share their sites) have their standard error multiplied by the
Birge ratio (`scaled_error`): the unexplained scatter lies in the shared
sources, so the covariance keeps its shape and grows as a whole.
Independent observations (the timings) take one scatter beyond the stated
added to each in quadrature (`excess_scatter`): each observer's unstated
error is his own, and multiplying every uncertainty would weigh the most
confident observers by what they least account for. Either way the error
is then scaled by `error_scale`, which the added scatter leaves at 1.
"""

import math

import numpy as np
from scipy import optimize, stats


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


def robust_sigma(values, about=None):
    """Returns the standard deviation that the median absolute deviation
    gives for normal errors (1.4826 times it) of the values (flattened),
    about their median, or about a value given (0 for the residuals of a
    fit, which lie about it by construction); fails on none."""
    values = np.asarray(values, dtype=float).ravel()
    center = np.median if about is None else (lambda _, axis: about)
    return float(stats.median_abs_deviation(values, center=center, scale="normal"))


def birge_ratio(chi_square, dof):
    """Returns sqrt(chi2 / dof): how far values scatter beyond their stated
    uncertainties (near 1 when they scatter as stated); None without a
    degree of freedom."""
    if dof < 1:
        return None
    return math.sqrt(max(chi_square, 0.0) / dof)


def error_scale(ratio, stated=True):
    """Returns what a standard error propagated from the uncertainties is
    multiplied by, given the Birge ratio (None without a degree of
    freedom). With stated uncertainties the ratio when above 1, else 1: a
    scatter beyond them shows in the error, but a scatter below them, which
    few values show by chance, does not shrink it. Without (each taken as
    1) the ratio itself, the values' own scatter, and None without one."""
    if not stated:
        return ratio
    return max(ratio or 1.0, 1.0)


def scaled_error(propagated, ratio):
    """Returns a standard error propagated from stated uncertainties,
    scaled by the Birge ratio as `error_scale` says."""
    return propagated * error_scale(ratio)


def excess_scatter(residuals, stated, dof):
    """Returns the scatter that, added in quadrature to the stated
    uncertainties, makes the sum of the squared normalised residuals dof
    (in the residuals' unit); 0 when they scatter no more than stated or
    there is no degree of freedom."""
    residuals, stated = np.asarray(residuals, dtype=float), np.asarray(stated, dtype=float)
    if dof <= 0 or np.sum(np.square(residuals / stated)) <= dof:
        return 0.0
    return float(math.sqrt(optimize.brentq(lambda v: np.sum(np.square(residuals) / (np.square(stated) + v)) - dof,
                                           0.0, float(np.sum(np.square(residuals))))))
