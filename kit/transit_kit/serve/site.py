"""The campaign's site as a Flask application: the observers' page and the
JSON API, the organiser's endpoints behind the organiser's token, the result
pages. Every answer that is not a page is JSON; every failure one line in
{"error"}, never a traceback.
"""

import collections
import hmac
import os
import secrets
import shutil
import threading
import time

from flask import Flask, Response, jsonify, request
from werkzeug.exceptions import HTTPException

from ..notes import note
from . import checks as workers, kit_runs, pages, submissions
from .store import token_hash

MAX_REQUEST_BYTES = 50 * 1024 * 1024      # twenty photographs of a good camera
RATE_LIMIT = 60                           # submissions a client may send in RATE_WINDOW_S
RATE_WINDOW_S = 60
CSRF_COOKIE = "csrf_token"
# Pictures measured at once: each measure may take its memory cap, so no more
# than the machine has cores; the others wait their turn.
MEASURES_AT_ONCE = os.cpu_count() or 1


class Site:
    """What the application's routes share: the store, the two workers, the
    campaign's transit, its folders and the organiser's token."""

    def __init__(self, store, body, date, folder, organiser_token, rate_limit=RATE_LIMIT, program=None):
        self.store, self.body, self.date, self.folder = store, body, date, folder
        self.organiser_token = organiser_token
        self.pictures = os.path.join(folder, "pictures")
        self.work = os.path.join(folder, "work")
        for path in (self.pictures, self.work, os.path.join(folder, "result")):
            os.makedirs(path, exist_ok=True)
        for name in os.listdir(self.work):   # what a killed server's runs left
            shutil.rmtree(os.path.join(self.work, name), ignore_errors=True)
        self.checker = workers.Checker(store, body, date, self.work, program)
        self.results = workers.Results(store, body, date, os.path.join(folder, "result"), program)
        self.measures = threading.BoundedSemaphore(MEASURES_AT_ONCE)
        self.rate_limit = rate_limit
        self.sent = collections.defaultdict(collections.deque)
        self.rate_lock = threading.Lock()


def failure(status, message, **more):
    """Returns the JSON answer {"error": message, ...} with the status."""
    answer = jsonify(dict(error=message, **more))
    answer.status_code = status
    return answer


def create_app(site):
    """Returns the Flask application of the site."""
    app = Flask(__name__)
    app.config["MAX_CONTENT_LENGTH"] = MAX_REQUEST_BYTES
    app.json.ensure_ascii = False
    app.json.sort_keys = False

    @app.before_request
    def too_large():
        # Refused on its length before any of it is read; a body sent in
        # chunks is cut at the same length by Flask's own limit.
        if (request.content_length or 0) > MAX_REQUEST_BYTES:
            return failure(413, "the request is larger than %d MB" % (MAX_REQUEST_BYTES >> 20))
        return None

    @app.errorhandler(HTTPException)
    def http_error(error):
        text = {413: "the request is larger than %d MB" % (MAX_REQUEST_BYTES >> 20),
                404: "no such page", 405: "that method is not taken here"}.get(error.code)
        return failure(error.code, text or " ".join((error.description or error.name).split()))

    @app.errorhandler(Exception)
    def fault(error):
        note("internal error in %s %s: %s: %s" % (request.method, request.path, type(error).__name__,
                                                   " ".join(str(error).split())), label="serve")
        return failure(500, "internal error of the site (%s): please tell the organiser" % type(error).__name__)

    def limited():
        """Returns a 429 answer when the client has sent RATE_LIMIT
        submissions within RATE_WINDOW_S, else None (and counts this one)."""
        now = time.monotonic()
        with site.rate_lock:
            sent = site.sent[request.remote_addr]
            while sent and sent[0] < now - RATE_WINDOW_S:
                sent.popleft()
            if len(sent) >= site.rate_limit:
                return failure(429, "more than %d submissions a minute from one client: wait a minute"
                               % site.rate_limit)
            sent.append(now)
        return None

    def forged():
        """Returns a 403 answer when a browser's request lacks the page's
        CSRF token (a request with the cookie, an Origin or a Referer is a
        browser's), else None. Scripts send neither and need no token."""
        cookie = request.cookies.get(CSRF_COOKIE)
        if not (cookie or request.headers.get("Origin") or request.headers.get("Referer")):
            return None
        given = request.headers.get("X-CSRF-Token") or request.form.get(CSRF_COOKIE) or ""
        if cookie and given and hmac.compare_digest(cookie.encode(), given.encode()):
            return None
        return failure(403, "the form's CSRF token is missing or wrong: load the page again")

    def organiser():
        """Returns a 401/403 answer unless the request carries the
        organiser's token as Authorization: Bearer TOKEN; else None."""
        header = request.headers.get("Authorization", "")
        if not header.startswith("Bearer "):
            return failure(401, "give the organiser's token: Authorization: Bearer TOKEN")
        if not hmac.compare_digest(header[7:].strip().encode(), site.organiser_token.encode()):
            return failure(403, "wrong organiser's token")
        return None

    def refused_or_taken(sub, data_confirm, exclude=None):
        """Returns (checks, a 422 answer or None) for a submission read."""
        checks = site.checker.check(sub, exclude)
        mistakes = checks.get("mistakes", [])
        if mistakes and not data_confirm:
            first = mistakes[0]
            return checks, failure(422, "%s%s: %s: %s (send it again with confirm to keep it as it is)"
                                   % (first["what"] + ": " if first["what"] else "", first["kind"],
                                      first["reason"], first["fix"]), cause=first["cause"], checks=checks)
        return checks, None

    def take(sub, checks):
        token = secrets.token_urlsafe(24)
        sub.checks = checks
        number = site.store.add(sub, token)
        site.results.changed()
        return jsonify(id=number, edit_token=token, checks=checks), 201

    def json_body():
        data = request.get_json(silent=True, force=True)
        if data is None:
            raise submissions.Refused("the body is no JSON")
        return data

    def read(reader):
        """Returns reader() or the 400/413 answer of what it refuses."""
        try:
            return reader(), None
        except submissions.Refused as error:
            return None, failure(400, str(error))
        except submissions.TooLarge as error:
            return None, failure(413, str(error))

    def timings_and_confirm(data):
        """Returns (the timings submission, confirm) that the JSON data
        hold, or (None, the 400/413 answer)."""
        sub, answer = read(lambda: submissions.timings_submission(data, request.remote_addr or ""))
        if answer:
            return None, answer
        confirm, answer = read(lambda: submissions.yes(data, "confirm"))
        return (None, answer) if answer else ((sub, confirm), None)

    @app.get("/")
    def observer_page():
        token = request.cookies.get(CSRF_COOKIE) or secrets.token_urlsafe(24)
        answer = Response(pages.observer_page(site.body, site.date, token), mimetype="text/html")
        answer.set_cookie(CSRF_COOKIE, token, httponly=True, samesite="Strict")
        answer.headers["Content-Security-Policy"] = "default-src 'self'; style-src 'unsafe-inline'; " \
                                                    "script-src 'unsafe-inline'"
        return answer

    @app.post("/api/timings")
    def post_timings():
        answer = forged() or limited()
        if answer:
            return answer
        data, answer = read(json_body)
        if answer:
            return answer
        given, answer = timings_and_confirm(data)
        if answer:
            return answer
        sub, confirm = given
        checks, answer = refused_or_taken(sub, confirm)
        return answer or take(sub, checks)

    @app.post("/api/pictures")
    def post_pictures():
        answer = forged() or limited()
        if answer:
            return answer
        uploads = [f for key in request.files for f in request.files.getlist(key)]
        if len(uploads) > submissions.MAX_PICTURES:
            return failure(413, "pictures: %d sent, at most %d a submission"
                           % (len(uploads), submissions.MAX_PICTURES))
        files = [f.read() for f in uploads]
        result, answer = read(lambda: submissions.pictures_submission(request.form, files,
                                                                      request.remote_addr or ""))
        if answer:
            return answer
        sub, stored = result
        confirm, answer = read(lambda: submissions.yes(request.form, "confirm"))
        if answer:
            return answer
        with site.measures:
            rows, refusals = workers.measure(sub, stored, site.pictures, site.work, site.body)
        sub.positions = rows
        if not rows:
            remove(site, sub.pictures)
            return failure(422, "no picture could be measured: %s" % ("; ".join(refusals) or "no message"),
                           cause="pictures", checks={"refused": refusals})
        checks, answer = refused_or_taken(sub, confirm)
        checks["refused"] = refusals
        if answer:
            remove(site, sub.pictures)
            return answer
        return take(sub, checks)

    @app.get("/api/result")
    def result():
        summaries, _ = site.results.current()
        return jsonify(summaries)

    @app.get("/result")
    def result_page():
        summaries, updated = site.results.current()
        return Response(pages.result_page(site.body, site.date, summaries, updated), mimetype="text/html")

    @app.get("/result/<route>")
    def report(route):
        page = site.results.page(route) if route in ("timings", "campaign") else None
        if page is None:
            return failure(404, "no report of %s yet" % route)
        return Response(page, mimetype="text/html")

    @app.get("/api/submissions")
    def listing():
        answer = organiser()
        if answer:
            return answer
        return jsonify([described(sub) for sub in site.store.all()])

    @app.post("/api/submissions/<int:number>/<any('set-aside', 'keep'):what>")
    def judge(number, what):
        answer = organiser()
        if answer:
            return answer
        if not site.store.set_aside(number, what == "set-aside"):
            return failure(404, "no submission %d" % number)
        site.results.changed()
        return jsonify(id=number, set_aside=what == "set-aside")

    @app.get("/api/export/<any('timings.csv', 'positions.csv'):name>")
    def export(name):
        answer = organiser()
        if answer:
            return answer
        kind = "timings" if name == "timings.csv" else "pictures"
        subs = site.store.all(kept_only=True, kind=kind)
        text = kit_runs.timings_csv(subs)[0] if kind == "timings" else (kit_runs.positions_csv(subs)[0] or "")
        return Response(text, mimetype="text/csv")

    def owner(number):
        """Returns a 403/404 answer unless the request carries submission
        `number`'s edit token (X-Edit-Token, or edit_token in the JSON body
        or the query)."""
        stored = site.store.edit_hash(number)
        if stored is None:
            return failure(404, "no submission %d" % number)
        data = request.get_json(silent=True, force=True) if request.data else None
        token = request.headers.get("X-Edit-Token") or request.args.get("edit_token") or ""
        if not token and isinstance(data, dict):
            token = data.get("edit_token") or ""
        if not isinstance(token, str) or not hmac.compare_digest(token_hash(token), stored):
            return failure(403, "wrong or missing edit_token of submission %d" % number)
        return None

    @app.put("/api/submissions/<int:number>")
    def change(number):
        answer = forged() or limited() or owner(number)
        if answer:
            return answer
        data, answer = read(json_body)
        if answer:
            return answer
        if site.store.kind_of(number) != "timings":
            return failure(400, "a submission of pictures is changed by withdrawing it and sending it again")
        given, answer = timings_and_confirm(data)
        if answer:
            return answer
        sub, confirm = given
        checks, answer = refused_or_taken(sub, confirm, exclude=number)
        if answer:
            return answer
        sub.checks = checks
        site.store.replace(number, sub)
        site.results.changed()
        return jsonify(id=number, checks=checks)

    @app.delete("/api/submissions/<int:number>")
    def withdraw(number):
        answer = forged() or owner(number)
        if answer:
            return answer
        remove(site, site.store.delete(number))
        site.results.changed()
        return jsonify(id=number, withdrawn=True)

    return app


def remove(site, names):
    """Removes the pictures of those server-made names."""
    for name in names:
        try:
            os.remove(os.path.join(site.pictures, os.path.basename(name)))
        except OSError:
            pass


def described(sub):
    """Returns the organiser's view of a stored submission."""
    return {"id": sub.id, "kind": sub.kind, "site": sub.site, "latitude": sub.latitude,
            "longitude": sub.longitude, "height": sub.height, "zone": sub.zone, "observer": sub.observer,
            "set_aside": sub.set_aside, "created": sub.created, "client": sub.client,
            "timings": [{"contact": c, "time": t, "uncertainty_s": u} for c, t, u in sub.timings],
            "pictures": sub.pictures, "positions": len(sub.positions), "options": sub.options,
            "checks": sub.checks}
