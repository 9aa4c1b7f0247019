#!/usr/bin/env bash
# Runs a test program with a /var/tmp and a network of its own (a loopback only), where the
# system allows it: as root, or as another user through a user namespace (in which the command
# then runs as that namespace's root). The real program keeps its single-instance lock in
# /var/tmp and listens on fixed ports of 127.0.0.1, so programs started this way neither see
# nor block each other, nor a Kavro someone started by hand on the machine: the tests that
# start it can run side by side. The program itself is the one users run, unchanged.
# Where the system does not allow it, the command runs as it is (and those tests take turns).
# Either way it runs on a virtual display of its own (own-display.sh), so that the windows a
# test shows in its own process meet no other test's windows.
# Usage: run-apart.sh <command> [arguments...]
#        run-apart.sh --check   (exit status 0 when commands run apart here)
set -uo pipefail

namespaces=(--mount --net)
[ "$(id -u)" = 0 ] || namespaces+=(--map-root-user)
# Inside the new namespaces: an empty /var/tmp, a /dev/shm of its own (a JACK server removes the
# database its clients keep there when it stops, which a client of another test opening it
# meanwhile met half made: a bus error), and the loopback up, then the command.
# shellcheck disable=SC2016
inside='mount -t tmpfs -o mode=1777 kavro-apart /var/tmp \
    && { [ ! -d /dev/shm ] || mount -t tmpfs -o mode=1777 kavro-apart-shm /dev/shm; } \
    && ip link set lo up && exec "$@"'

apart() { unshare "${namespaces[@]}" -- bash -c "$inside" bash "$@"; }
possible()
{
    # shellcheck disable=SC2016 # expanded inside
    command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1 && [ -d /var/tmp ] \
        && apart bash -c '[ -z "$(ls -A /var/tmp)" ]' >/dev/null 2>&1
}

if [ "${1:-}" = --check ]; then
    possible
    exit
fi
on_own_display="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/own-display.sh"
if possible; then
    exec unshare "${namespaces[@]}" -- bash -c "$inside" bash "$on_own_display" "$@"
fi
exec "$on_own_display" "$@"
