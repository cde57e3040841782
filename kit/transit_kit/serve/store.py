"""The campaign's store: every submission whole, in SQLite (the standard
sqlite3 module, the default, in DIR/campaign.sqlite) or PostgreSQL (Debian's
psycopg2), by the same parameterised SQL. A submission is written in one
transaction, so that one answered as taken survives a kill at any moment.
"""

import hashlib
import json
import sqlite3
import threading
import time
from dataclasses import dataclass, field

from ..errors import UserError

# How long a writer waits for SQLite's lock before failing: other writers
# hold it for one submission's transaction, milliseconds.
BUSY_TIMEOUT_S = 30

SCHEMA = (
    """CREATE TABLE IF NOT EXISTS submissions (
        id {key},
        kind TEXT NOT NULL,
        site TEXT NOT NULL,
        latitude DOUBLE PRECISION NOT NULL,
        longitude DOUBLE PRECISION NOT NULL,
        height DOUBLE PRECISION NOT NULL,
        zone TEXT NOT NULL,
        observer TEXT NOT NULL,
        options TEXT NOT NULL,
        checks TEXT NOT NULL,
        edit_hash TEXT NOT NULL,
        client TEXT NOT NULL,
        created DOUBLE PRECISION NOT NULL,
        set_aside INTEGER NOT NULL DEFAULT 0)""",
    """CREATE TABLE IF NOT EXISTS timings (
        submission BIGINT NOT NULL REFERENCES submissions(id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        contact TEXT NOT NULL,
        time TEXT NOT NULL,
        uncertainty_s TEXT NOT NULL,
        PRIMARY KEY (submission, position))""",
    """CREATE TABLE IF NOT EXISTS pictures (
        submission BIGINT NOT NULL REFERENCES submissions(id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        file TEXT NOT NULL,
        PRIMARY KEY (submission, position))""",
    """CREATE TABLE IF NOT EXISTS positions (
        submission BIGINT NOT NULL REFERENCES submissions(id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        row TEXT NOT NULL,
        PRIMARY KEY (submission, position))""",
)


@dataclass
class Submission:
    """One observer's submission as stored: the site, then either timings
    (contact, time, uncertainty text) or the pictures' server-made file names
    with the positions `measure` gave them (each a dict of its CSV row)."""
    kind: str
    site: str
    latitude: float
    longitude: float
    height: float
    zone: str = ""
    observer: str = ""
    options: dict = field(default_factory=dict)
    timings: list = field(default_factory=list)
    pictures: list = field(default_factory=list)
    positions: list = field(default_factory=list)
    checks: dict = field(default_factory=dict)
    id: int = 0
    set_aside: bool = False
    client: str = ""
    created: float = 0.0


def token_hash(token):
    """Returns the hex SHA-256 of an edit token: the store keeps no token
    that would let its reader change a submission."""
    return hashlib.sha256(token.encode("utf-8")).hexdigest()


class Store:
    """The submissions in one database; safe to use from many threads (one
    connection, each transaction under a lock)."""

    def __init__(self, url, path):
        self.lock = threading.Lock()
        if url:
            self.connection = postgresql(url)
            self.mark = "%s"
            key = "BIGSERIAL PRIMARY KEY"
        else:
            self.connection = sqlite3.connect(path, timeout=BUSY_TIMEOUT_S, isolation_level=None,
                                              check_same_thread=False)
            self.connection.execute("PRAGMA journal_mode=WAL")
            self.connection.execute("PRAGMA synchronous=FULL")
            self.connection.execute("PRAGMA foreign_keys=ON")
            self.mark = "?"
            # AUTOINCREMENT: an id withdrawn is never given again.
            key = "INTEGER PRIMARY KEY AUTOINCREMENT"
        with self.transaction() as cursor:
            for statement in SCHEMA:
                cursor.execute(statement.format(key=key))

    def sql(self, statement):
        return statement.replace("?", self.mark)

    def transaction(self):
        return Transaction(self)

    def add(self, submission, edit_token):
        """Stores the submission whole in one transaction; returns its id."""
        with self.transaction() as cursor:
            cursor.execute(self.sql(
                "INSERT INTO submissions (kind, site, latitude, longitude, height, zone, observer, options, "
                "checks, edit_hash, client, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"),
                (submission.kind, submission.site, submission.latitude, submission.longitude,
                 submission.height, submission.zone, submission.observer, json.dumps(submission.options),
                 json.dumps(submission.checks), token_hash(edit_token), submission.client, time.time()))
            submission.id = cursor.fetchone()[0]
            self.add_parts(cursor, submission)
        return submission.id

    def add_parts(self, cursor, submission):
        cursor.executemany(self.sql("INSERT INTO timings VALUES (?, ?, ?, ?, ?)"),
                           [(submission.id, n, c, t, u) for n, (c, t, u) in enumerate(submission.timings)])
        cursor.executemany(self.sql("INSERT INTO pictures VALUES (?, ?, ?)"),
                           [(submission.id, n, name) for n, name in enumerate(submission.pictures)])
        cursor.executemany(self.sql("INSERT INTO positions VALUES (?, ?, ?)"),
                           [(submission.id, n, json.dumps(row)) for n, row in enumerate(submission.positions)])

    def replace(self, number, submission):
        """Replaces submission `number`'s site and parts by those given, in
        one transaction, keeping its id and edit token."""
        with self.transaction() as cursor:
            cursor.execute(self.sql(
                "UPDATE submissions SET site = ?, latitude = ?, longitude = ?, height = ?, zone = ?, "
                "observer = ?, options = ?, checks = ? WHERE id = ?"),
                (submission.site, submission.latitude, submission.longitude, submission.height, submission.zone,
                 submission.observer, json.dumps(submission.options), json.dumps(submission.checks), number))
            for table in ("timings", "pictures", "positions"):
                cursor.execute(self.sql("DELETE FROM %s WHERE submission = ?" % table), (number,))
            submission.id = number
            self.add_parts(cursor, submission)

    def delete(self, number):
        """Removes submission `number` and its parts; returns the picture
        files it held."""
        with self.transaction() as cursor:
            cursor.execute(self.sql("SELECT file FROM pictures WHERE submission = ?"), (number,))
            files = [row[0] for row in cursor.fetchall()]
            for table in ("timings", "pictures", "positions"):
                cursor.execute(self.sql("DELETE FROM %s WHERE submission = ?" % table), (number,))
            cursor.execute(self.sql("DELETE FROM submissions WHERE id = ?"), (number,))
        return files

    def set_aside(self, number, aside):
        """Marks submission `number` set aside by the organiser (or kept);
        returns whether there is such a submission."""
        with self.transaction() as cursor:
            cursor.execute(self.sql("UPDATE submissions SET set_aside = ? WHERE id = ?"), (int(aside), number))
            return cursor.rowcount == 1

    def edit_hash(self, number):
        """Returns the hash of submission `number`'s edit token; None when
        there is no such submission."""
        with self.transaction() as cursor:
            cursor.execute(self.sql("SELECT edit_hash FROM submissions WHERE id = ?"), (number,))
            row = cursor.fetchone()
        return row[0] if row else None

    def kind_of(self, number):
        """Returns the kind of submission `number` ("timings", "pictures");
        None when there is no such submission."""
        with self.transaction() as cursor:
            cursor.execute(self.sql("SELECT kind FROM submissions WHERE id = ?"), (number,))
            row = cursor.fetchone()
        return row[0] if row else None

    def all(self, kept_only=False, kind=None):
        """Returns the submissions in the order they came (ids rising), with
        their parts; only those not set aside with `kept_only`, only one kind
        with `kind`."""
        where, values = [], []
        if kept_only:
            where.append("set_aside = 0")
        if kind:
            where.append("kind = ?")
            values.append(kind)
        clause = (" WHERE " + " AND ".join(where)) if where else ""
        with self.transaction() as cursor:
            cursor.execute(self.sql(
                "SELECT id, kind, site, latitude, longitude, height, zone, observer, options, checks, client, "
                "created, set_aside FROM submissions%s ORDER BY id" % clause), values)
            heads = cursor.fetchall()
            parts = {}
            for table, columns in (("timings", "contact, time, uncertainty_s"), ("pictures", "file"),
                                   ("positions", "row")):
                cursor.execute("SELECT submission, %s FROM %s ORDER BY submission, position" % (columns, table))
                for row in cursor.fetchall():
                    parts.setdefault((table, row[0]), []).append(tuple(row[1:]))
        found = []
        for (number, kind, site, lat, lon, height, zone, observer, options, checks, client, created,
             aside) in heads:
            found.append(Submission(
                kind, site, lat, lon, height, zone, observer, json.loads(options),
                [tuple(p) for p in parts.get(("timings", number), [])],
                [p[0] for p in parts.get(("pictures", number), [])],
                [json.loads(p[0]) for p in parts.get(("positions", number), [])],
                json.loads(checks), number, bool(aside), client, created))
        return found

    def close(self):
        with self.lock:
            self.connection.close()


class Transaction:
    """A cursor inside BEGIN ... COMMIT under the store's lock; rolled back
    on any exception."""

    def __init__(self, store):
        self.store = store

    def __enter__(self):
        self.store.lock.acquire()
        try:
            self.cursor = self.store.connection.cursor()
            if self.store.mark == "?":
                self.cursor.execute("BEGIN IMMEDIATE")
        except BaseException:
            self.store.lock.release()
            raise
        return self.cursor

    def __exit__(self, kind, value, trace):
        try:
            if kind is None:
                self.store.connection.commit()
            else:
                self.store.connection.rollback()
        finally:
            self.store.lock.release()


def postgresql(url):
    """Returns a connection to the PostgreSQL server of the URL; fails with
    one line when psycopg2 is missing or the server cannot be reached."""
    try:
        import psycopg2
    except ImportError:
        raise UserError("--database %s needs python3-psycopg2: install it" % redacted(url)) from None
    try:
        return psycopg2.connect(url)
    except psycopg2.Error as error:
        raise UserError("cannot reach the database %s: %s" % (redacted(url), " ".join(str(error).split())))


def redacted(url):
    """Returns the URL without the password it may carry."""
    head, at, tail = url.rpartition("@")
    if not at or ":" not in head.split("//", 1)[-1]:
        return url
    scheme, _, credentials = head.rpartition("//")
    return "%s//%s:***@%s" % (scheme, credentials.split(":", 1)[0], tail)
