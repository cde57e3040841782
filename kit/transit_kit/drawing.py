"""matplotlib set up once for pictures written to files.

The Agg backend draws without a display, and a fixed salt for the ids in an
SVG makes the same picture the same file on every run. The modules that draw
take pyplot from here.
"""

import matplotlib
from matplotlib import pyplot as plt

matplotlib.use("Agg")
plt.rcParams["svg.hashsalt"] = "transit-kit"

__all__ = ["plt"]
