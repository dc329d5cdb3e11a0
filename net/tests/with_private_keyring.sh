#!/bin/sh
# Runs a test program against a Secret Service of its own: a private session bus and keyring
# daemon whose files live in a temporary directory, so the user's real keyring is never touched.
# Usage: with_private_keyring.sh PROGRAM [ARGS...]
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
mkdir -m 700 "$dir/run"
export HOME="$dir" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache"
export XDG_RUNTIME_DIR="$dir/run"
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  unset DBUS_SESSION_BUS_ADDRESS
  exec "$@"
fi
# The keyring daemon leaves with the bus when the session ends.
dbus-run-session -- sh -c 'echo vorsel | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "$@"' sh "$@"
