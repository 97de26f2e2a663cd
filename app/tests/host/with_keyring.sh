#!/bin/sh
# Runs a command with an unlocked Secret Service of its own: a gnome-keyring login keyring made
# in the (private) XDG data home of the session, unlocked with a test password.
set -u
printf 'gantrove-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null || exit 1
exec "$@"
