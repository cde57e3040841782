"""transit-kit serve: the campaign's site on DIR, served by waitress.

DIR holds the store (campaign.sqlite unless --database names PostgreSQL),
the pictures under server-made names, the latest result and the
organiser's token (made once, readable by its owner alone). One server a
DIR: a second is refused while the first holds the lock.
"""

import fcntl
import os
import secrets
import sys

from .. import inputs, runner
from ..errors import UserError

DEFAULT_HOST = "127.0.0.1"      # the machine alone, unless the organiser opens it
DEFAULT_PORT = 8000
# Threads that answer requests: each waits for its submission's check, which
# runs the kit on a batch every few seconds, so a thousand observers in a
# minute keep some hundred waiting at once.
SERVER_THREADS = 256
TOKEN_FILE = "organiser-token"
LOCK_FILE = "serve.lock"


def add_parser(commands, help):
    parser = commands.add_parser("serve", help=help, description=help)
    parser.add_argument("folder", metavar="DIR", help="the campaign's folder")
    parser.add_argument("--body", required=True, type=inputs.parse_body, help="venus or mercury")
    parser.add_argument("--date", required=True, type=inputs.parse_date, metavar="YYYY-MM-DD",
                        help="the UTC date of the transit, as timings and campaign take it")
    parser.add_argument("--host", default=DEFAULT_HOST, help="the address to listen on (default %s)" % DEFAULT_HOST)
    parser.add_argument("--port", type=port_number, default=DEFAULT_PORT,
                        help="the port (default %d; 0 for any free one)" % DEFAULT_PORT)
    parser.add_argument("--program", metavar="PATH", help="the transit program for campaign (default: on PATH)")
    parser.add_argument("--database", metavar="URL",
                        help="postgresql://... to keep the submissions in PostgreSQL (default DIR/campaign.sqlite)")
    return parser


def port_number(text):
    """Returns a port 0 to 65535; fails with one line on anything else."""
    if not text.strip().isdigit() or int(text) > 65535:
        raise UserError("bad --port %r: give a number from 0 to 65535" % text)
    return int(text)


def lock(folder):
    """Returns the open lock file of DIR, held for the server's life (the
    system drops it when the process ends, however); fails with one line
    when another server holds it."""
    handle = open(os.path.join(folder, LOCK_FILE), "a")
    try:
        fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        handle.close()
        raise UserError("%s: another transit-kit serve runs on this folder" % folder) from None
    return handle


def organiser_token(folder):
    """Returns the organiser's token of DIR, made once with mode 0600."""
    path = os.path.join(folder, TOKEN_FILE)
    try:
        descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    except FileExistsError:
        with open(path, encoding="ascii") as handle:
            token = handle.read().strip()
        if not token:
            raise UserError("%s is empty: remove it to have a new token made" % path)
        return token
    token = secrets.token_urlsafe(32)
    with os.fdopen(descriptor, "w", encoding="ascii") as handle:
        handle.write(token + "\n")
    return token


def main(args):
    """Serves the campaign's site until interrupted; returns the exit code.
    Fails with one line on a folder it cannot use, a second server or a
    database it cannot reach."""
    from waitress import create_server

    from .site import MAX_REQUEST_BYTES, Site, create_app
    from .store import Store
    folder = os.path.abspath(args.folder)
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as error:
        raise UserError("cannot make the folder %s: %s" % (args.folder, error.strerror)) from None
    if not os.path.isdir(folder) or not os.access(folder, os.W_OK):
        raise UserError("%s is no folder that can be written" % args.folder)
    held = lock(folder)
    token = organiser_token(folder)
    store = Store(args.database, os.path.join(folder, "campaign.sqlite"))
    program = runner.find_program(args.program) if args.program else None
    site = Site(store, args.body, args.date, folder, token, program=program)
    try:
        server = create_server(create_app(site), host=args.host, port=args.port, threads=SERVER_THREADS,
                               max_request_body_size=MAX_REQUEST_BYTES + (1 << 20), ident="transit-kit",
                               connection_limit=4 * SERVER_THREADS, channel_timeout=120)
    except OSError as error:
        raise UserError("cannot listen on %s port %d: %s" % (args.host, args.port, error.strerror)) from None
    host = "[%s]" % args.host if ":" in args.host else args.host
    sys.stdout.write("transit-kit serve: %s on %s at http://%s:%d/\n" % (args.body.capitalize(), args.date, host,
                                                                       int(server.effective_port)))
    sys.stdout.write("organiser's token: %s (in %s)\n" % (token, os.path.join(args.folder, TOKEN_FILE)))
    sys.stdout.flush()
    try:
        server.run()
    finally:
        store.close()
        held.close()
    return 0
