#!/usr/bin/env bash
# Runs a command on a virtual display of its own: an Xvfb on a free display number, with the
# screen the test command's shared display has, started before the command and stopped after
# it. Tests that show windows in their own process then cannot take the keyboard from each
# other: on one display without a window manager, any window that is shown or raised takes it
# from whichever had it. Where Xvfb or xdpyinfo is missing, or no server could be started, the
# command runs on the display it was given.
# Usage: own-display.sh <command> [arguments...]
set -uo pipefail

# The test command's display (scripts/test.sh): a server that resets when its last client
# leaves would drop a client connecting at that moment.
screen=(-screen 0 1920x1080x24 -noreset -nolisten tcp)

if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xdpyinfo >/dev/null 2>&1; then
    exec "$@"
fi

server=""
command_pid=""
stop_server()
{
    [ -n "$server" ] || return 0
    # SIGTERM: the server removes its lock and socket itself.
    kill -TERM "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=""
}
# Stopped itself, it stops the command and then the server.
# shellcheck disable=SC2317 # called from the traps below
stop_all()
{
    [ -z "$command_pid" ] || { kill -TERM "$command_pid" 2>/dev/null; wait "$command_pid" 2>/dev/null; }
    stop_server
}
trap 'stop_server' EXIT
trap 'stop_all; exit 143' TERM
trap 'stop_all; exit 130' INT

# Numbers above the ones xvfb-run -a (from 99 up) and the desktop tests' own displays (90 to
# 400) take, from a start of this process's own, so that processes started together seldom
# try the same one. A number whose lock another server holds makes this server end at once
# without touching that server's socket; the next number is then tried.
up=""
first=$(( 1000 + $$ % 4000 ))
for (( number = first; number < first + 200; ++number )); do
    lock="/tmp/.X${number}-lock"
    if [ -e "$lock" ] && kill -0 "$(tr -dc 0-9 2>/dev/null <"$lock" || echo 0)" 2>/dev/null; then
        continue
    fi
    Xvfb ":$number" "${screen[@]}" </dev/null >/dev/null 2>&1 &
    server=$!
    # Up once it answers on that number and the number's lock is its own (one not up within
    # a minute is given up).
    started=$SECONDS
    while kill -0 "$server" 2>/dev/null && (( SECONDS - started < 60 )); do
        if [ "$(tr -dc 0-9 2>/dev/null <"$lock")" = "$server" ] && xdpyinfo -display ":$number" >/dev/null 2>&1; then
            up=":$number"
            break
        fi
        sleep 0.05
    done
    [ -n "$up" ] && break
    stop_server
done

if [ -z "$up" ]; then
    echo "own-display: no display of its own could be started; the command runs on DISPLAY=${DISPLAY:-}" >&2
    trap - EXIT TERM INT
    exec "$@"
fi

# In the background, so that a signal to this script is acted on while the command runs; its
# input is this script's (a background command's would otherwise be /dev/null).
DISPLAY="$up" "$@" <&0 &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
stop_server
exit "$status"
