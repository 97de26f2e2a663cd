#!/bin/sh
# Runs a command in the network namespace unshare made for it: loopback up, with the private
# address 192.168.77.1 on it, so OBS is reached at a local-network address and nothing leaves.
set -eu
ip link set lo up
ip addr add 192.168.77.1/32 dev lo
export GANTROVE_OBS_STUDIO=1
"$@"
