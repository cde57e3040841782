"""The pieces of a report page that stands alone: its style, its figures as
PNG inside the page, its tables, its head, the result box and its end with
the set-aside entries and the summary, which the campaign's page
(report_page) and the timings' page (timings_report) share.
"""

import base64
import html
import io

from .drawing import plt

DPI = 100
STYLE = """
body { font-family: sans-serif; max-width: 1100px; margin: 1em auto; padding: 0 1em; color: #222; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; margin: 0.5em 0; font-size: 0.9em; }
td, th { border: 1px solid #ccc; padding: 2px 8px; text-align: right; }
td:first-child, th:first-child { text-align: left; }
.result { font-size: 1.15em; background: #f3f6fb; padding: 0.6em 1em; border-left: 4px solid #1f4e9c; }
img { max-width: 100%; height: auto; display: block; margin: 0.5em 0; }
.note { color: #555; font-size: 0.9em; }
table.text td, table.text th { text-align: left; }
pre { white-space: pre-wrap; font-size: 0.85em; }
"""


def png(figure):
    """Returns the figure as an <img> with the PNG inside the page."""
    buffer = io.BytesIO()
    figure.savefig(buffer, format="png", dpi=DPI)
    plt.close(figure)
    data = base64.b64encode(buffer.getvalue()).decode("ascii")
    return '<img alt="" src="data:image/png;base64,%s">' % data


def table(headings, rows, kind=""):
    """Returns an HTML table; kind "text" sets every cell to the left."""
    head = "".join("<th>%s</th>" % html.escape(h) for h in headings)
    body = "".join("<tr>%s</tr>" % "".join("<td>%s</td>" % html.escape(str(c)) for c in row) for row in rows)
    return '<table class="%s"><tr>%s</tr>%s</table>' % (kind, head, body)


def opening(title):
    """Returns the page's first parts: the HTML head with the style and the
    title as the page's heading."""
    return ["<!DOCTYPE html>", '<html lang="en"><head><meta charset="utf-8">',
            "<title>%s</title><style>%s</style></head><body>" % (html.escape(title), STYLE),
            "<h1>%s</h1>" % html.escape(title)]


def result_box(lines, starts, extra=()):
    """Returns the box of the summary's lines that begin with one of the
    starts, and the extra lines, at the page's top."""
    chosen = [line for line in lines if line.startswith(starts)] + list(extra)
    return '<div class="result">%s</div>' % "<br>".join(html.escape(line.strip()) for line in chosen)


def ending(headings, set_aside, lines, note, preface="", notes=()):
    """Returns the page's last parts: the set-aside table (its headings and
    rows, after the preface (HTML) when there are rows; a line when there
    are none) and the notes (HTML paragraphs) after it, the summary's lines
    and the note (HTML) about the files beside the page."""
    parts = ["<h2>Set aside</h2>"]
    if set_aside:
        parts += [preface] if preface else []
        parts.append(table(headings, set_aside, "text"))
    else:
        parts.append("<p>Nothing was set aside.</p>")
    parts += list(notes)
    parts.append("<h2>The summary</h2><pre>%s</pre>" % html.escape("\n".join(lines)))
    parts.append('<p class="note">%s</p>' % note)
    parts.append("</body></html>")
    return parts
