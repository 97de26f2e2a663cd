#!/bin/sh
# Runs a command in the network namespace unshare made for it, with only loopback up: the alert
# dialog's MyInstants look-ups fail at once and nothing leaves the machine.
set -eu
ip link set lo up
"$@"
