#!/usr/bin/env bash
# Runs a command on a virtual display of its own with a window manager (openbox) on it, for
# tests of what a window manager does to the program's windows (maximise, full screen, frames):
# on the test command's shared display, and on own-display.sh's, none runs. The server takes
# a free display number itself (-displayfd); the command starts once openbox has claimed the
# screen, and both are stopped after it. The command is told, by
# KAVRO_TEST_WINDOW_MANAGER=required in its environment, that a window manager runs: a test
# that finds none then fails where it would otherwise skip what needs one. Where Xvfb, openbox
# or xprop is missing, or the server or openbox does not come up, this fails without running
# the command.
# Usage: with-window-manager.sh <command> [arguments...]
set -uo pipefail

for tool in Xvfb openbox xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "with-window-manager: ${tool} is missing (scripts/bootstrap.sh installs it)" >&2
        exit 1
    fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/kavro-window-manager.XXXXXX")"
server=""
manager=""
command_pid=""
# shellcheck disable=SC2317 # called from the traps below
stop_display()
{
    if [ -n "$manager" ]; then
        kill -TERM "$manager" 2>/dev/null
        wait "$manager" 2>/dev/null
        manager=""
    fi
    if [ -n "$server" ]; then
        # SIGTERM: the server removes its lock and socket itself.
        kill -TERM "$server" 2>/dev/null
        wait "$server" 2>/dev/null
        server=""
    fi
}
# shellcheck disable=SC2317 # called from the traps below
stop_all()
{
    [ -z "$command_pid" ] || { kill -TERM "$command_pid" 2>/dev/null; wait "$command_pid" 2>/dev/null; }
    stop_display
}
trap 'stop_display; rm -rf "$work"' EXIT
trap 'stop_all; exit 143' TERM
trap 'stop_all; exit 130' INT

# The server writes the number it took to the pipe once it accepts clients; it closes the pipe
# without a number when it ends first. The screen is the desktop tests' own.
mkfifo "$work/number"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -noreset -nolisten tcp </dev/null >"$work/xvfb.log" 2>&1 3>"$work/number" &
server=$!
number=""
read -r -t 60 number <"$work/number"
if ! [[ "$number" =~ ^[0-9]+$ ]] || ! kill -0 "$server" 2>/dev/null; then
    echo "with-window-manager: the virtual display did not come up: $(tail -n 5 "$work/xvfb.log")" >&2
    exit 1
fi
display=":$number"

# openbox has claimed the screen once the root window names its check window (which it does
# right after taking the screen's window manager selection); given up after a minute.
DISPLAY="$display" openbox </dev/null >"$work/openbox.log" 2>&1 &
manager=$!
started=$SECONDS
up=""
while kill -0 "$manager" 2>/dev/null && (( SECONDS - started < 60 )); do
    if xprop -display "$display" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
        up=1
        break
    fi
    sleep 0.05
done
if [ -z "$up" ]; then
    echo "with-window-manager: openbox did not come up on ${display}: $(tail -n 5 "$work/openbox.log")" >&2
    exit 1
fi

# In the background, so that a signal to this script is acted on while the command runs; its
# input is this script's (a background command's would otherwise be /dev/null).
DISPLAY="$display" KAVRO_TEST_WINDOW_MANAGER=required "$@" <&0 &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
if ! kill -0 "$manager" 2>/dev/null; then
    echo "with-window-manager: openbox ended while the command ran: $(tail -n 5 "$work/openbox.log")" >&2
    [ "$status" != 0 ] || status=1
fi
exit "$status"
