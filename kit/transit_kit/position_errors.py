"""The uncertainty of measured positions, site by site: what a campaign's
error and an answer file's note take for each site's positions.

A row's `position_error` (measure writes it) is the standard uncertainty of
its x and of its y, each, in solar radii; a file without the column takes
--position-error, else DEFAULT_POSITION_ERROR. Of that uncertainty a share
(COMMON_SHARE of the variance) is common to all of a site's pictures and
the rest independent from picture to picture.
"""

from dataclasses import dataclass

# The standard uncertainty of x and of y of a position whose file has no
# position_error column, when no --position-error is given: measure's stated
# accuracy, within which its positions of the test pictures fall.
DEFAULT_POSITION_ERROR = 0.0002
# A site's pictures share one camera, mount and limb model: this share of a
# position's variance is common to all of them (a constant bias in x and y,
# which a track's fitted offset takes in and no residual shows), the rest
# independent from picture to picture. The worked schools' pictures lie
# 3e-5 to 2e-4 solar radii off the truth and 1e-5 about their tracks, so
# the common part is no smaller than the independent one; half keeps the
# error honest when either dominates (tests/benchmark/coverage_campaign.py).
COMMON_SHARE = 0.5


@dataclass(frozen=True)
class SiteError:
    """A site's position error and where it came from."""
    error: float          # standard uncertainty of x and of y, each (solar radii)
    source: str           # "the position_error column", "--position-error" or "the default"

    @property
    def common(self):
        """The standard uncertainty of the bias common to the site's
        positions, in x and in y each (solar radii)."""
        return self.error * COMMON_SHARE ** 0.5

    @property
    def independent(self):
        """The standard uncertainty of the part of each position's error
        its own, in x and in y each (solar radii)."""
        return self.error * (1 - COMMON_SHARE) ** 0.5


def site_errors(found, given=None):
    """Returns {site name: SiteError}: the rms of the site's positions'
    position_error where its rows have one; else the given --position-error,
    else DEFAULT_POSITION_ERROR."""
    columns = {}
    for p in found:
        if p.position_error is not None:
            columns.setdefault(p.site.name, []).append(p.position_error)
    errors = {}
    for p in found:
        name = p.site.name
        if name in errors:
            continue
        if name in columns:
            values = columns[name]
            errors[name] = SiteError((sum(v * v for v in values) / len(values)) ** 0.5, "the position_error column")
        elif given is not None:
            errors[name] = SiteError(given, "--position-error")
        else:
            errors[name] = SiteError(DEFAULT_POSITION_ERROR, "the default")
    return errors


def note(errors):
    """Returns one line saying which position error each site's AU error
    takes and how much of it is common to the site's pictures."""
    groups = {}
    for name, site in errors.items():
        groups.setdefault((site.source, site.error if site.source != "the position_error column" else None),
                          []).append(name)
    parts = []
    for (source, value), names in groups.items():
        if source == "the position_error column":
            parts.append("%s from the position_error column" % ", ".join(names))
        elif source == "--position-error":
            parts.append("%s from --position-error %g" % (", ".join(names), value))
        else:
            parts.append("%s %g by default (measure's stated accuracy; --position-error R for another)"
                         % (", ".join(names), value))
    return ("the positions' standard uncertainty (solar radii, x and y each): %s; %d %% of its variance common to a "
            "site's pictures"
            % ("; ".join(parts), round(100 * COMMON_SHARE)))
