"""`serve`: the campaign's site through Flask's test client: the result is
the kit's own on the exported files, mistakes are refused in the kit's
words with their cause, hostile requests get their status and one line, an
observer changes only their own submission, the organiser's endpoints need
the token, and the folder holds one server."""

import concurrent.futures
import io
import json
import os
import re
import stat
import subprocess
import sys

import pytest

import serving
from conftest import LAUNCHER

from transit_kit.errors import UserError  # noqa: E402
from transit_kit.serve import serve, submissions  # noqa: E402
from transit_kit.serve.site import MAX_REQUEST_BYTES, RATE_LIMIT, Site, create_app  # noqa: E402
from transit_kit.serve.store import Store  # noqa: E402

TOKEN = "the-organisers-token"
ORGANISER = {"Authorization": "Bearer " + TOKEN}
SITES = 12            # ten sent first, two kept back for the cases below


@pytest.fixture(scope="module", params=["sqlite", "postgresql"])
def campaign(request, tmp_path_factory):
    """Returns (site, app, observers): a site holding ten observers'
    timings, sent at once, in SQLite or in PostgreSQL, and the two
    observers kept back."""
    folder = tmp_path_factory.mktemp("site")
    store = Store(serving.database(request.param), str(folder / "campaign.sqlite"))
    site = Site(store, serving.BODY, serving.DATE, str(folder), TOKEN)
    app = create_app(site)
    everyone = serving.observers(folder, SITES, seed=3)

    def send(body):
        return app.test_client().post("/api/timings", json=body)
    with concurrent.futures.ThreadPoolExecutor(10) as pool:
        answers = list(pool.map(send, everyone[:10]))
    assert [a.status_code for a in answers] == [201] * 10, [a.get_json() for a in answers]
    return site, app, everyone[10:]


def current(site, count):
    """Returns the result once it holds `count` timings."""
    def made():
        summaries, _ = site.results.current()
        return summaries if summaries.get("timings", {}).get("timings") == count else None
    return serving.wait_for(made, 60)


def stored_count(app):
    return len(app.test_client().get("/api/submissions", headers=ORGANISER).get_json())


def test_the_result_is_what_timings_prints_on_the_export(campaign, tmp_path):
    site, app, _ = campaign
    client = app.test_client()
    export = client.get("/api/export/timings.csv", headers=ORGANISER)
    assert export.status_code == 200
    text = export.get_data(as_text=True)
    count = text.count("\n") - 1
    result = current(site, count)
    assert result, "the result never held the %d timings" % count
    assert client.get("/api/result").get_json() == result
    (tmp_path / "timings.csv").write_text(text, encoding="utf-8")
    done = subprocess.run([sys.executable, LAUNCHER, "timings", "timings.csv", "--body", serving.BODY,
                           "--date", serving.DATE, "-o", "out"], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert json.loads((tmp_path / "out" / "summary.json").read_text()) == result["timings"]
    page = client.get("/result")
    assert page.status_code == 200 and b"%.1f RE" % result["timings"]["au_re"] in page.data
    assert b"<html" in client.get("/result/timings").data


def shifted(time, hours):
    hh, rest = time.split(":", 1)
    return "%02d:%s" % (int(hh) + hours, rest)


# A mistake of each kind an observer makes with timings, and the cause the
# answer names: the clock an hour off, the longitude's sign, a contact label.
MISTAKES = [
    ("clock", lambda b: dict(b, timings=[dict(t, time=shifted(t["time"], 1)) for t in b["timings"]]), "UTC"),
    ("coordinates", lambda b: dict(b, longitude=str(-float(b["longitude"]))), "longitude east"),
    ("contact", lambda b: dict(b, timings=[dict(b["timings"][0], contact=5 - int(b["timings"][0]["contact"][1]))]
                               + b["timings"][1:]), "T1 and T4"),
]


@pytest.mark.parametrize("cause,mistaken,fix", MISTAKES, ids=[m[0] for m in MISTAKES])
def test_a_named_mistake_is_refused_until_confirmed(campaign, cause, mistaken, fix):
    site, app, kept_back = campaign
    client = app.test_client()
    before = stored_count(app)
    body = mistaken(kept_back[0])
    answer = client.post("/api/timings", json=body)
    assert answer.status_code == 422, answer.get_json()
    assert answer.get_json()["cause"] == cause
    assert fix in answer.get_json()["error"] and "\n" not in answer.get_json()["error"]
    assert stored_count(app) == before
    taken = client.post("/api/timings", json=dict(body, confirm=True))
    assert taken.status_code == 201
    assert taken.get_json()["checks"]["mistakes"][0]["cause"] == cause
    gone = client.delete("/api/submissions/%d" % taken.get_json()["id"],
                         json={"edit_token": taken.get_json()["edit_token"]})
    assert gone.status_code == 200 and stored_count(app) == before


def test_an_observer_changes_and_withdraws_only_their_own(campaign):
    site, app, kept_back = campaign
    client = app.test_client()
    body = kept_back[1]
    mine = client.post("/api/timings", json=body).get_json()
    other = client.get("/api/submissions", headers=ORGANISER).get_json()[0]["id"]
    changed = dict(body, timings=body["timings"][:1], edit_token=mine["edit_token"])
    assert client.put("/api/submissions/%d" % other, json=changed).status_code == 403
    assert client.delete("/api/submissions/%d" % other, json={"edit_token": mine["edit_token"]}).status_code == 403
    assert client.put("/api/submissions/%d" % mine["id"], json=dict(changed, edit_token="guess")).status_code == 403
    answer = client.put("/api/submissions/%d" % mine["id"], json=changed)
    assert answer.status_code == 200, answer.get_json()
    listed = {s["id"]: s for s in client.get("/api/submissions", headers=ORGANISER).get_json()}
    assert len(listed[mine["id"]]["timings"]) == 1
    assert client.delete("/api/submissions/%d?edit_token=%s" % (mine["id"], mine["edit_token"])).status_code == 200
    assert mine["id"] not in {s["id"] for s in client.get("/api/submissions", headers=ORGANISER).get_json()}


def test_the_organiser_sets_aside_and_keeps(campaign):
    site, app, _ = campaign
    client = app.test_client()
    first = client.get("/api/submissions", headers=ORGANISER).get_json()[0]
    assert client.post("/api/submissions/%d/set-aside" % first["id"], headers=ORGANISER).status_code == 200
    assert first["site"] not in client.get("/api/export/timings.csv", headers=ORGANISER).get_data(as_text=True)
    assert client.post("/api/submissions/%d/keep" % first["id"], headers=ORGANISER).status_code == 200
    assert first["site"] in client.get("/api/export/timings.csv", headers=ORGANISER).get_data(as_text=True)
    assert client.post("/api/submissions/999999/keep", headers=ORGANISER).status_code == 404


GOOD = {"site": "Probe", "latitude": "10", "longitude": "20", "height": "0",
        "timings": [{"contact": "T1", "time": "22:10:00"}]}


def picture_form(count, name="sun.png", data=b"\x89PNG\r\n\x1a\nnot really"):
    return dict({"site": "Probe", "latitude": "10", "longitude": "20", "height": "0"},
                pictures=[(io.BytesIO(data), name) for _ in range(count)])


# Hostile or broken requests: (what, method, path, keyword arguments of the
# test client's call (a function making them where they hold files, read
# once), status, a piece of the one-line message).
HOSTILE = [
    ("bad JSON", "post", "/api/timings", dict(data=b"{site:", content_type="application/json"), 400, "no JSON"),
    ("a list", "post", "/api/timings", dict(json=[1, 2]), 400, "no JSON object"),
    ("latitude as text", "post", "/api/timings", dict(json=dict(GOOD, latitude="north")), 400, "latitude"),
    ("latitude beyond 90", "post", "/api/timings", dict(json=dict(GOOD, latitude=95)), 400, "beyond 90"),
    ("a site as a number", "post", "/api/timings", dict(json=dict(GOOD, site=12)), 400, "site"),
    ("a newline in the site", "post", "/api/timings", dict(json=dict(GOOD, site="a\nb")), 400, "control"),
    ("timings as text", "post", "/api/timings", dict(json=dict(GOOD, timings="T1")), 400, "timings"),
    ("contact T5", "post", "/api/timings", dict(json=dict(GOOD, timings=[{"contact": "T5", "time": "22:00:00"}])),
     400, "timings[0].contact"),
    ("hour 48", "post", "/api/timings", dict(json=dict(GOOD, timings=[{"contact": 1, "time": "48:00:00"}])),
     400, "timings[0].time"),
    ("uncertainty zero", "post", "/api/timings",
     dict(json=dict(GOOD, timings=[{"contact": 1, "time": "22:00:00", "uncertainty_s": 0}])), 400, "uncertainty_s"),
    ("a bad zone", "post", "/api/timings", dict(json=dict(GOOD, zone="../../etc/passwd")), 400, "bad zone"),
    ("confirm as a number", "post", "/api/timings", dict(json=dict(GOOD, confirm=3)), 400, "confirm"),
    ("201 timings", "post", "/api/timings",
     dict(json=dict(GOOD, timings=[{"contact": 1, "time": "22:00:00"}] * 201)), 413, "at most 200"),
    ("a body over 50 MB", "post", "/api/timings",
     dict(data=b" " * (MAX_REQUEST_BYTES + 1), content_type="application/json"), 413, "larger than 50 MB"),
    ("21 pictures", "post", "/api/pictures", lambda: dict(data=picture_form(21)), 413, "at most 20"),
    ("no picture", "post", "/api/pictures", lambda: dict(data=picture_form(0)), 400, "one or more"),
    ("a path as the file name, not a picture", "post", "/api/pictures",
     lambda: dict(data=picture_form(1, "../../../etc/passwd", b"root:x:0:0")), 400, "not a PNG, JPEG, TIFF or FITS"),
    ("a path as the file name, not measured", "post", "/api/pictures",
     lambda: dict(data=picture_form(1, "../../../../tmp/evil.png")), 422, "no picture could be measured"),
    ("a mirror as a word", "post", "/api/pictures", lambda: dict(data=dict(picture_form(1), mirror="perhaps")),
     400, "mirror"),
    ("no organiser's token", "get", "/api/submissions", {}, 401, "Bearer"),
    ("a wrong organiser's token", "get", "/api/export/timings.csv",
     dict(headers={"Authorization": "Bearer guess"}), 403, "wrong organiser's token"),
    ("no edit token", "delete", "/api/submissions/1", {}, 403, "edit_token"),
    ("no such submission", "put", "/api/submissions/424242", dict(json=GOOD), 404, "no submission"),
    ("a form from another site", "post", "/api/timings",
     dict(json=GOOD, headers={"Origin": "http://elsewhere.example"}), 403, "CSRF"),
    ("a wrong CSRF token", "post", "/api/timings",
     dict(json=GOOD, headers={"X-CSRF-Token": "guess", "Referer": "http://localhost/"}), 403, "CSRF"),
    ("no such page", "get", "/etc/passwd", {}, 404, "no such page"),
    ("a method not taken", "delete", "/api/result", {}, 405, "method"),
]


@pytest.mark.parametrize("what,method,path,options,status,message", HOSTILE, ids=[h[0] for h in HOSTILE])
def test_hostile_requests_get_their_status_and_one_line(campaign, what, method, path, options, status, message):
    site, app, _ = campaign
    before = sorted(os.listdir(site.pictures))
    answer = getattr(app.test_client(), method)(path, environ_base={"REMOTE_ADDR": "10.1.0.%d" % len(what)},
                                                **(options() if callable(options) else options))
    assert answer.status_code == status, answer.get_data(as_text=True)[:300]
    error = answer.get_json()["error"]
    assert message in error and "\n" not in error and "Traceback" not in error
    assert sorted(os.listdir(site.pictures)) == before


def test_a_fault_of_the_site_is_one_line_of_json(campaign, monkeypatch, capsys):
    site, app, _ = campaign

    def broken(*args, **kwargs):
        raise ZeroDivisionError("division by zero")
    monkeypatch.setattr(site.store, "all", broken)
    answer = app.test_client().get("/api/submissions", headers=ORGANISER)
    assert (answer.status_code, answer.get_json()) == (
        500, {"error": "internal error of the site (ZeroDivisionError): please tell the organiser"})
    assert capsys.readouterr().err == ("transit-kit: serve: internal error in GET /api/submissions: "
                                       "ZeroDivisionError: division by zero\n")


def test_an_sql_string_in_a_site_name_is_kept_as_text(campaign):
    site, app, _ = campaign
    client = app.test_client()
    name = "Robert'); DROP TABLE submissions;--"
    taken = client.post("/api/timings", json=dict(GOOD, site=name, confirm=True))
    assert taken.status_code == 201, taken.get_json()
    listed = client.get("/api/submissions", headers=ORGANISER).get_json()
    assert name in [s["site"] for s in listed]
    client.delete("/api/submissions/%d" % taken.get_json()["id"], json={"edit_token": taken.get_json()["edit_token"]})


def test_a_client_sending_too_fast_is_slowed(campaign):
    site, app, _ = campaign
    client = app.test_client()
    codes = [client.post("/api/timings", data=b"x", environ_base={"REMOTE_ADDR": "10.2.0.1"}).status_code
             for _ in range(RATE_LIMIT + 1)]
    assert codes == [400] * RATE_LIMIT + [429]
    assert client.post("/api/timings", data=b"x", environ_base={"REMOTE_ADDR": "10.2.0.2"}).status_code == 400


def test_the_page_carries_its_csrf_token_and_its_form_is_taken(campaign):
    site, app, kept_back = campaign
    client = app.test_client()
    page = client.get("/")
    token = re.search(r"csrf_token=([\w-]+)", page.headers["Set-Cookie"]).group(1)
    assert page.status_code == 200 and token.encode() in page.data
    assert "SameSite=Strict" in page.headers["Set-Cookie"]
    wrong = client.post("/api/timings", json=GOOD, headers={"X-CSRF-Token": token[::-1]})
    assert wrong.status_code == 403
    answer = client.post("/api/timings", json=dict(GOOD, confirm=True), headers={"X-CSRF-Token": token,
                                                                                 "Origin": "http://localhost"})
    assert answer.status_code == 201, answer.get_json()
    client.delete("/api/submissions/%d" % answer.get_json()["id"], headers={"X-CSRF-Token": token},
                  json={"edit_token": answer.get_json()["edit_token"]})


def test_one_server_a_folder_and_the_token_made_once(tmp_path):
    held = serve.lock(str(tmp_path))
    with pytest.raises(UserError, match="another transit-kit serve runs on this folder"):
        serve.lock(str(tmp_path))
    done = subprocess.run([sys.executable, LAUNCHER, "serve", str(tmp_path), "--body", "venus", "--date",
                           "2012-06-05", "--port", "0"], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == "transit-kit: error: %s: another transit-kit serve runs on this folder\n" % tmp_path
    held.close()
    token = serve.organiser_token(str(tmp_path))
    assert serve.organiser_token(str(tmp_path)) == token
    assert stat.S_IMODE(os.stat(tmp_path / serve.TOKEN_FILE).st_mode) == 0o600


def test_a_picture_is_stored_under_a_name_of_the_servers():
    sub, stored = submissions.pictures_submission(
        {"site": "S", "latitude": "1", "longitude": "2", "height": "3", "utc_offset": "2", "time_correction": "-36"},
        [b"\xff\xd8\xff\xe0jpeg", b"SIMPLE  =                    T"], "client")
    assert [os.path.splitext(name)[1] for name, _ in stored] == [".jpg", ".fits"]
    assert all(os.path.basename(name) == name and len(name) > 32 for name, _ in stored)
    assert sub.options == {"orient": "north", "mirror": False, "utc_offset": 2.01}


PICTURES = os.path.join(os.path.dirname(LAUNCHER), "..", "examples", "pictures")
# The sample pictures' sites and how they were taken (README's tour).
TROMSO = {"site": "Tromso", "latitude": "69.649", "longitude": "18.956", "height": "20", "orient": "track"}
PERTH = {"site": "Perth", "latitude": "-31.952", "longitude": "115.861", "height": "30", "orient": "zenith",
         "utc_offset": "8", "mirror": "yes"}


def pictures_of(school):
    return [(open(os.path.join(PICTURES, "%s-%d.jpg" % (school, n)), "rb"), "IMG_%d.JPG" % n) for n in range(1, 5)]


def test_pictures_are_measured_and_the_campaign_is_the_kits(tmp_path, program):
    site = Site(Store(None, str(tmp_path / "campaign.sqlite")), serving.BODY, serving.DATE, str(tmp_path / "site"),
                TOKEN, program=program)
    client = create_app(site).test_client()
    unmirrored = client.post("/api/pictures", data=dict(PERTH, mirror="no", pictures=pictures_of("perth")))
    assert unmirrored.status_code == 201
    assert all("--mirror" in row["note"] for row in unmirrored.get_json()["checks"]["positions"])
    client.delete("/api/submissions/%d" % unmirrored.get_json()["id"],
                  json={"edit_token": unmirrored.get_json()["edit_token"]})
    for school, form in (("tromso", TROMSO), ("perth", PERTH)):
        answer = client.post("/api/pictures", data=dict(form, pictures=pictures_of(school)))
        assert answer.status_code == 201, answer.get_json()
    names = sorted(os.listdir(site.pictures))
    assert len(names) == 8 and not any(name.startswith("IMG") for name in names)
    export = client.get("/api/export/positions.csv", headers=ORGANISER).get_data(as_text=True)
    (tmp_path / "positions.csv").write_text(export, encoding="utf-8")

    def made():
        summaries, _ = site.results.current()
        return summaries.get("campaign") if summaries.get("campaign", {}).get("sites") == 2 else None
    result = serving.wait_for(made, 120)
    assert result, site.results.current()
    subprocess.run([sys.executable, LAUNCHER, "campaign", "positions.csv", "--body", serving.BODY, "--date",
                    serving.DATE, "--program", program, "-o", "out"], cwd=tmp_path, check=True, capture_output=True)
    assert json.loads((tmp_path / "out" / "summary.json").read_text()) == result
