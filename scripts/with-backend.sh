#!/usr/bin/env bash
# Runs a command beside Kavro's backend service: starts the service unless one
# already answers on its port, runs the command, and stops the service it
# started whenever the command ends, fails or is killed, or this script is stopped.
# Usage: scripts/with-backend.sh <path of KavroBackend> <command> [arguments...]
# KAVRO_BACKEND_PORT (default 47615) and KAVRO_BACKEND_DATA_DIR (default: the
# service's own folder in the application data) choose where it runs.
set -uo pipefail

backend="$1"
shift
port="${KAVRO_BACKEND_PORT:-47615}"
service_pid=""
app_pid=""

answers() {
    curl --silent --max-time 1 "http://127.0.0.1:$port/health" 2>/dev/null | grep -q '"KavroBackend"'
}

stop_all() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
        kill -TERM "$app_pid" 2>/dev/null
        wait "$app_pid" 2>/dev/null
    fi
    if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
        kill -TERM "$service_pid" 2>/dev/null
        # The service ends within five seconds; one that does not is killed.
        for _ in $(seq 50); do
            kill -0 "$service_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$service_pid" 2>/dev/null
        wait "$service_pid" 2>/dev/null
    fi
}
trap stop_all EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

if answers; then
    echo "with-backend: using the Kavro backend service already on port $port"
else
    args=(--port "$port")
    if [ -n "${KAVRO_BACKEND_DATA_DIR:-}" ]; then
        args+=(--data-dir "$KAVRO_BACKEND_DATA_DIR")
    fi
    "$backend" "${args[@]}" &
    service_pid=$!
    for _ in $(seq 50); do
        answers && break
        kill -0 "$service_pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! answers; then
        echo "with-backend: the Kavro backend service did not start on port $port; going on without it" >&2
    fi
fi

"$@" &
app_pid=$!
wait "$app_pid"
status=$?
app_pid=""
exit "$status"
