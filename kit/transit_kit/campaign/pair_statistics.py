"""The statistics of a campaign's pairs: their weights, the covariance of
their values and of their weighted mean, and the Birge ratio that says how
far they disagree beyond what that covariance allows.

A pair's value (the mean of its moments' printed AU) moves with the fitted
offsets and drifts of its two sites' tracks; a site's track coefficients have
the covariance sigma^2 (A^T A)^-1 of their least-squares fit. So the pairs'
covariance is a diagonal (the program's rounding) plus, over the sites, J_s
C_s J_s^T, where J_s holds how each pair moves with site s's coefficients:
a low-rank term per site. Everything here works on that form and never builds
the pairs-by-pairs matrix: the variances and the standard error of the mean
are sums over the pairs, the chi-square goes through the Woodbury identity on
a sparse matrix of the sites' coefficients.
"""

import math

import numpy as np
from scipy import sparse
from scipy.sparse import linalg as sparse_linalg

from .. import combine

# The program prints the AU to a whole Earth radius: a uniform rounding error.
ROUNDING_VARIANCE = 1 / 12
# Sites' coefficients (four a site) up to which the chi-square's system is
# factorised: its fill-in grows as their square (1,500 sites take 180 MB,
# 3,000 a gigabyte); beyond, it is solved by conjugate gradients to this
# relative residual, which gives the chi-square to about 1e-8.
DIRECT_UP_TO = 4000
ITERATIVE_TOLERANCE = 1e-12
# A site of three or four pictures has two to four residuals: its scatter
# alone may come out ten times too small and its pairs would take all the
# weight. Each site's scatter counts with the campaign's pooled one as if
# that had this many residuals of the site's own.
PRIOR_DEGREES = 4


def pooled_sigma(all_tracks):
    """Returns the residual rms pooled over the tracks that have residuals
    (by their degrees of freedom); None when none has."""
    with_residuals = [t for t in all_tracks if t.dof > 0]
    if not with_residuals:
        return None
    return math.sqrt(sum(t.dof * t.sigma ** 2 for t in with_residuals) / sum(t.dof for t in with_residuals))


def site_sigma(track, pooled):
    """Returns a track's scatter, drawn towards the pooled one by as much as
    PRIOR_DEGREES residuals would: the pooled one where it has none."""
    own = track.sigma ** 2 * track.dof if track.dof > 0 else 0
    return max(math.sqrt((own + PRIOR_DEGREES * pooled ** 2) / (track.dof + PRIOR_DEGREES)), 1e-9)


def track_covariance(track, sigma, common=0.0):
    """Returns the covariance of a track's coefficients (offset and drift of
    x, then of y) for the scatter sigma of its residuals and the standard
    uncertainty common of a bias shared by all its positions in x and in y:
    the fit takes that bias into its offsets whole, so it adds to their
    variance and no residual shows it."""
    shared = np.zeros_like(track.unit_covariance)
    shared[0, 0] = common ** 2
    return np.kron(np.eye(2), sigma ** 2 * track.unit_covariance + shared)


def sensitivities(pair, values):
    """Returns {site name: row} of how the pair's mean AU moves with each of
    its two tracks' coefficients (offset, drift of x, then of y): each
    moment's AU falls with its displacement beta, which moves with the two
    positions along their difference (site 1's position less site 2's)."""
    difference = pair.positions[:, 0] - pair.positions[:, 1]
    beta = np.hypot(difference[:, 0], difference[:, 1])
    along = difference / beta[:, None]
    scale = np.asarray(values, dtype=float) / beta / len(values)
    rows = {}
    for sign, track in ((-1.0, pair.first), (1.0, pair.second)):
        basis = track.basis(pair.moments)
        rows[track.site.name] = sign * np.concatenate(
            [(scale * along[:, c]) @ basis for c in range(2)])
    return rows


class Covariance:
    """The covariance of P pair values: diag(diagonal) + U U^T, U sparse
    (pairs by the sites' coefficients), each pair's row holding its sites'
    sensitivities times the Cholesky factor of their coefficients'
    covariance."""

    def __init__(self, diagonal, factor):
        self.diagonal = np.asarray(diagonal, dtype=float)
        self.factor = sparse.csr_matrix(factor)

    @classmethod
    def of_sites(cls, diagonal, rows, site_covariances):
        """Returns the Covariance of pairs whose rows are lists of (site key,
        sensitivity row) and whose sites' coefficients have the covariances
        {site key: matrix}."""
        start, offsets, roots = 0, {}, {}
        for key, matrix in site_covariances.items():
            offsets[key] = start
            roots[key] = np.linalg.cholesky(matrix)
            start += len(matrix)
        data, columns, pointers = [], [], [0]
        for entries in rows:
            for key, row in entries:
                data.extend(np.asarray(row, dtype=float) @ roots[key])
                columns.extend(range(offsets[key], offsets[key] + len(row)))
            pointers.append(len(data))
        factor = sparse.csr_matrix((data, columns, pointers), shape=(len(rows), start))
        factor.sum_duplicates()
        return cls(diagonal, factor)

    def scaled(self, factors):
        """Returns the Covariance of the values each multiplied by its factor."""
        factors = np.asarray(factors, dtype=float)
        return Covariance(self.diagonal * factors ** 2, sparse.diags(factors) @ self.factor)

    def variances(self):
        """Returns each value's variance."""
        return self.diagonal + np.asarray(self.factor.multiply(self.factor).sum(axis=1)).ravel()

    def quadratic(self, weights):
        """Returns w^T V w."""
        weights = np.asarray(weights, dtype=float)
        through = self.factor.T @ weights
        return float(weights ** 2 @ self.diagonal + through @ through)

    def inverse_quadratic(self, residuals):
        """Returns r^T V^-1 r by the Woodbury identity: with D the diagonal,
        V^-1 = D^-1 - D^-1 U (I + U^T D^-1 U)^-1 U^T D^-1."""
        residuals = np.asarray(residuals, dtype=float)
        scaled = residuals / self.diagonal
        plain = float(residuals @ scaled)
        if self.factor.shape[1] == 0:
            return plain
        inner = (sparse.identity(self.factor.shape[1], format="csc")
                 + self.factor.T @ sparse.diags(1 / self.diagonal) @ self.factor).tocsc()
        projected = self.factor.T @ scaled
        if inner.shape[0] > DIRECT_UP_TO:
            # Each site's partners lie all over the campaign, so the
            # factorisation fills in to a dense square; conjugate gradients
            # need the sparse matrix alone.
            solved, failed = sparse_linalg.cg(inner, projected, tol=ITERATIVE_TOLERANCE, atol=0,
                                              maxiter=10 * inner.shape[0], M=sparse.diags(1 / inner.diagonal()))
            if not failed:
                return plain - float(projected @ solved)
        return plain - float(projected @ sparse_linalg.splu(inner).solve(projected))


def second_order(values, variances):
    """Returns each pair's variance of the second-order term of its AU's
    fall with the displacement: AU = K / beta with beta off by a relative
    epsilon of variance r (the first-order variance over AU^2) carries
    K / beta * epsilon^2, of variance 2 r^2 AU^2. It is small beside the
    first-order variance, but it lies off the sites' coefficients, where a
    campaign of many more pairs than coefficients leaves the rounding alone."""
    values = np.asarray(values, dtype=float)
    return 2 * np.asarray(variances, dtype=float) ** 2 / values ** 2


class Combined:
    """The weighted mean of values with its errors: `mean`, `weights`
    (inverse variances unless given), `errors` (each value's standard error),
    `propagated` (the mean's standard error from the covariance),
    `chi_square` about the mean, `birge` (None for one value) and `error`
    (the propagated one times the Birge ratio when that is above 1: the
    pairs share their sites, so the whole covariance grows, `combine`)."""

    def __init__(self, values, covariance, weights=None):
        values = np.asarray(values, dtype=float)
        variances = covariance.variances()
        self.values = values
        self.errors = np.sqrt(variances)
        self.weights = 1 / variances if weights is None else np.asarray(weights, dtype=float)
        total = float(np.sum(self.weights))
        self.mean = float(self.weights @ values / total)
        self.propagated = math.sqrt(covariance.quadratic(self.weights)) / total
        self.chi_square = covariance.inverse_quadratic(values - self.mean)
        self.birge = combine.birge_ratio(self.chi_square, len(values) - 1)
        self.error = combine.scaled_error(self.propagated, self.birge)


def covariance(combined, all_tracks, sigma_of, common_of=lambda track: 0.0):
    """Returns the Covariance of the combined pairs' mean AU values (each a
    site_pairs.Pair with its printed rows), each site's scatter from
    sigma_of(track) and the uncertainty of its positions' common bias from
    common_of(track); all_tracks is not needed and stays for callers."""
    rows, sites = [], {}
    for pair in combined:
        values = np.array([float(row["au"]) for row in pair.rows])
        rows.append(list(sensitivities(pair, values).items()))
        for track in (pair.first, pair.second):
            if track.site.name not in sites:
                sites[track.site.name] = track_covariance(track, sigma_of(track), common_of(track))
    diagonal = [ROUNDING_VARIANCE / len(pair.rows) for pair in combined]
    return Covariance.of_sites(diagonal, rows, sites)


def with_second_order(matrix, values):
    """Returns the Covariance with each pair's second-order term added to
    its own variance (second_order)."""
    return Covariance(matrix.diagonal + second_order(values, matrix.variances()), matrix.factor)
