"""The site's two pages: the observers' form, which sends to the JSON API
and shows what the kit found, and the result page, which leads to the
report pages of `timings` and `campaign`. Every value is escaped.
"""

import html
import time

STYLE = """
body{font-family:sans-serif;margin:0;background:#f6f6f2;color:#222}
main{max-width:46rem;margin:auto;padding:1rem}
h1{font-size:1.4rem;margin:.2rem 0 .8rem}
fieldset{border:1px solid #bbb;border-radius:6px;margin:0 0 1rem;padding:.6rem .8rem;background:#fff}
legend{font-weight:bold}
label{display:block;margin:.35rem 0 .1rem;font-size:.9rem}
input,select{font-size:1rem;padding:.35rem;box-sizing:border-box;width:100%}
.row{display:grid;grid-template-columns:repeat(auto-fit,minmax(8.5rem,1fr));gap:.5rem}
.check{display:flex;gap:.4rem;align-items:center}.check input{width:auto}
button{font-size:1rem;padding:.55rem 1.1rem;margin:.2rem .4rem .2rem 0;border-radius:5px;border:1px solid #355;
background:#2d6a6a;color:#fff}
button.second{background:#fff;color:#2d6a6a}
#answer{white-space:pre-wrap;border-radius:6px;padding:.7rem;margin:1rem 0}
.ok{background:#e3f4e1;border:1px solid #6a6}.bad{background:#fbe9e4;border:1px solid #c65}
.note{font-size:.85rem;color:#555}
table{border-collapse:collapse;font-size:.9rem}td,th{padding:.2rem .5rem;border-bottom:1px solid #ddd;text-align:left}
"""

SCRIPT = """
const form = document.getElementById('form');
const answer = document.getElementById('answer');
const confirmButton = document.getElementById('confirm');
function route() { return document.querySelector('input[name=route]:checked').value; }
function show() {
  document.getElementById('timings').hidden = route() !== 'timings';
  document.getElementById('pictures').hidden = route() !== 'pictures';
}
document.querySelectorAll('input[name=route]').forEach(r => r.addEventListener('change', show));
show();
function field(name) { return form.elements[name].value.trim(); }
function told(checks) {
  let lines = [];
  (checks.mistakes || []).forEach(m => lines.push('Mistake (' + m.cause + '): ' + m.what + ' ' + m.kind + ': ' +
    m.reason + '\\nFix: ' + m.fix));
  (checks.set_aside || []).forEach(e => lines.push('Set aside: ' + (e.what || (e.contact + ' ' + e.time)) + ' ' +
    e.kind + ': ' + e.reason));
  (checks.timings || []).forEach(t => lines.push(t.contact + ' observed ' + t.observed + ', predicted ' +
    t.predicted + ', residual ' + t.residual_s + ' s' + (t.set_aside ? ' (set aside: ' + t.set_aside + ')' : '')));
  (checks.positions || []).forEach(p => lines.push('picture at ' + p.time + ': x ' + p.x + ', y ' + p.y +
    (p.note ? ' (' + p.note + ')' : '')));
  (checks.refused || []).forEach(r => lines.push('Not measured: ' + r));
  if (checks.note) lines.push('Not checked against the other sites yet: ' + checks.note);
  return lines.join('\\n');
}
async function send(confirmed) {
  const token = form.elements['csrf_token'].value;
  let options = {method: 'POST', headers: {'X-CSRF-Token': token}, credentials: 'same-origin'};
  let url;
  if (route() === 'timings') {
    url = '/api/timings';
    let timings = [];
    for (let n = 1; n <= 4; n++) {
      const time = field('time' + n);
      if (time) timings.push({contact: 'T' + n, time: time, uncertainty_s: field('uncertainty' + n) || null});
    }
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify({site: field('site'), latitude: field('latitude'), longitude: field('longitude'),
      height: field('height'), zone: field('zone'), observer: field('observer'), timings: timings,
      confirm: confirmed});
  } else {
    url = '/api/pictures';
    const data = new FormData(form);
    data.delete('route');
    data.set('confirm', confirmed ? 'true' : 'false');
    data.set('mirror', form.elements['mirror'].checked ? 'true' : 'false');
    options.body = data;
  }
  answer.hidden = false; answer.className = ''; answer.textContent = 'Sent: the kit is checking it...';
  confirmButton.hidden = true;
  let reply, body;
  try { reply = await fetch(url, options); body = await reply.json(); }
  catch (e) { answer.className = 'bad'; answer.textContent = 'No answer from the site: ' + e; return; }
  if (reply.status === 201) {
    answer.className = 'ok';
    answer.textContent = 'Taken, number ' + body.id + '. Keep this token to change or withdraw it: ' +
      body.edit_token + '\\n\\n' + told(body.checks);
  } else {
    answer.className = 'bad';
    answer.textContent = 'Not taken (' + reply.status + '): ' + body.error +
      (body.checks ? '\\n\\n' + told(body.checks) : '');
    confirmButton.hidden = reply.status !== 422;
  }
}
form.addEventListener('submit', e => { e.preventDefault(); send(false); });
confirmButton.addEventListener('click', () => send(true));
"""


def head(title):
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            "<title>%s</title><style>%s</style></head><body><main>\n" % (html.escape(title), STYLE))


def entry(name, label, value="", kind="text", hint=""):
    return ("<div><label for=\"%s\">%s</label><input id=\"%s\" name=\"%s\" type=\"%s\" value=\"%s\"%s></div>"
            % (name, html.escape(label), name, name, kind, html.escape(value),
               " placeholder=\"%s\"" % html.escape(hint) if hint else ""))


def observer_page(body, date, csrf):
    """Returns the observers' page for the transit, carrying the CSRF token."""
    title = "Transit of %s, %s: send your observation" % (body.capitalize(), date)
    contacts = "".join(
        "<div class=\"row\">%s%s</div>" % (entry("time%d" % n, "T%d (UTC, hh:mm:ss)" % n, hint="hh:mm:ss.s"),
                                            entry("uncertainty%d" % n, "T%d uncertainty (s)" % n, hint="seconds"))
        for n in range(1, 5))
    return head(title) + """<h1>%s</h1>
<p class="note">Your site and either your contact times or your pictures. The kit checks them against the
prediction and the other sites at once, and says what it finds.</p>
<form id="form" autocomplete="on">
<input type="hidden" name="csrf_token" value="%s">
<fieldset><legend>Your site</legend>
%s
<div class="row">%s%s%s</div>
<p class="note">Degrees with a point or a comma: latitude north positive, longitude east positive; height in
metres above sea level.</p>
<div class="row">%s%s</div>
</fieldset>
<fieldset><legend>What you send</legend>
<div class="check"><input type="radio" id="route-timings" name="route" value="timings" checked>
<label for="route-timings">Contact times</label>
<input type="radio" id="route-pictures" name="route" value="pictures">
<label for="route-pictures">Pictures</label></div>
<div id="timings"><p class="note">UTC; hours 24 to 47 for the next day. Leave out the contacts you did not see.</p>
%s</div>
<div id="pictures" hidden>
<label for="files">Pictures (PNG, JPEG, TIFF or FITS, up to 20)</label>
<input id="files" name="pictures" type="file" multiple accept=".png,.jpg,.jpeg,.tif,.tiff,.fits,.fit">
<div class="row"><div><label for="orient">Image up</label><select id="orient" name="orient">
<option value="north">north</option><option value="zenith">zenith</option><option value="track">fitted to the track</option>
</select></div>%s%s</div>
<div class="check"><input type="checkbox" id="mirror" name="mirror"><label for="mirror">Mirrored (east to the
right)</label></div>
</div>
</fieldset>
<button type="submit" id="send">Send</button>
<button type="button" id="confirm" class="second" hidden>Send it as it is</button>
</form>
<div id="answer" hidden></div>
<p><a href="/result">The campaign's result so far</a></p>
<script>%s</script>
</main></body></html>
""" % (html.escape(title), html.escape(csrf),
       entry("site", "Site name"),
       entry("latitude", "Latitude", hint="69.649"), entry("longitude", "Longitude", hint="18.956"),
       entry("height", "Height (m)", hint="20"),
       entry("zone", "Time zone (optional)", hint="Europe/Oslo"), entry("observer", "Your name (optional)"),
       contacts,
       entry("utc_offset", "Camera clock ahead of UTC (h)", hint="the picture's own zone"),
       entry("time_correction", "Seconds to add to the camera clock", hint="0"),
       SCRIPT)


def result_page(body, date, summaries, updated):
    """Returns the result page: each route's AU and its standard error, a
    link to its report page, or the kit's line where it refused."""
    title = "Transit of %s, %s: the campaign's result" % (body.capitalize(), date)
    parts = []
    names = {"timings": "Contact times (transit-kit timings)", "campaign": "Positions (transit-kit campaign)"}
    for route in ("timings", "campaign"):
        if route not in summaries:
            continue
        summary = summaries[route]
        if "error" in summary:
            parts.append("<h2>%s</h2><p>Not yet: %s</p>" % (names[route], html.escape(summary["error"])))
            continue
        count = summary.get("timings") if route == "timings" else summary.get("pairs")
        parts.append("<h2>%s</h2><p><b>%.1f RE</b>, standard error %.1f RE, from %s sites (%s %s); "
                     "<a href=\"/result/%s\">the report page</a></p>"
                     % (names[route], summary["au_re"], summary["au_re_standard_error"], summary.get("sites"),
                        count, "timings" if route == "timings" else "pairs", route))
    if not parts:
        parts.append("<p>Nothing has been sent yet.</p>")
    stamp = time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(updated)) if updated else "not yet"
    return head(title) + "<h1>%s</h1>\n%s\n<p class=\"note\">Made from the submissions as stored at %s.</p>" \
        "<p><a href=\"/\">Send an observation</a></p></main></body></html>\n" % (
            html.escape(title), "\n".join(parts), stamp)
