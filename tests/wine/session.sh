#!/usr/bin/env bash
# Starts, before the Windows build's tests, the one Wine session they share,
# and ends it after them.
#
#   session.sh start PROGRAM
#   session.sh stop
# WINEPREFIX names the build's own prefix.
#
# Started by the tests themselves, the first ones to run side by side would
# race to start the server and the session's system processes (a fresh
# prefix first makes its own server, which then leaves), and a pause of three
# seconds without a Wine process would end the server again. Here the prefix
# is made once, one server is started that outlives short pauses, and the
# program runs once, so that the system processes are up and the emulator is
# known to work before any test starts.
set -u
case "${1:-}" in
  start)
    program=$(realpath "$2")
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    # A server left by an interrupted run belongs to this build's prefix.
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    if ! timeout 300 wineboot -i >"$log" 2>&1 || ! timeout 60 wineserver -w; then
      echo "wineboot could not make the prefix $WINEPREFIX:"; cat "$log"; exit 1
    fi
    # Kept for a minute after the last Wine process; the stop below ends it.
    # Its output must not hold the test's pipes open.
    wineserver -p60 </dev/null >/dev/null 2>&1 || { echo "wineserver did not start"; exit 1; }
    status=0
    timeout 120 wine "$program" --version </dev/null >"$log" 2>&1 || status=$?
    if [ "$status" != 0 ] || ! grep -q '^transit ' "$log"; then
      echo "the program did not run under Wine (exit code $status):"; cat "$log"; exit 1
    fi
    ;;
  stop)
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    exit 0
    ;;
  *)
    echo "usage: session.sh start PROGRAM | stop"; exit 2 ;;
esac
