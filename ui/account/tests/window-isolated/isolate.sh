#!/bin/sh
# Runs a command in a user, network and mount namespace of its own, where the web service's host is
# this machine: /etc/hosts maps it to 127.0.0.1 and /etc/ssl/certs holds only a test certificate
# authority, which signed the certificate the test's account service presents (its files are named
# by GANTROVE_TEST_CERT and GANTROVE_TEST_KEY; the host is GANTROVE_SERVICE_HOST). The application
# is not changed: libcurl resolves and verifies as it always does. Nothing leaves the namespace:
# its network has only loopback.
# usage: isolate.sh HOST COMMAND...
set -eu
host=$1
shift
if [ "${GANTROVE_ISOLATED:-}" != 1 ]; then
  exec unshare --user --map-root-user --net --mount -- env GANTROVE_ISOLATED=1 "$0" "$host" "$@"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
ip link set lo up
mkdir "$tmp/certs"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
key "$tmp/ca.key"
openssl req -x509 -new -key "$tmp/ca.key" -subj "/CN=Gantrove test authority" -days 2 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" -out "$tmp/ca.pem"
key "$tmp/server.key"
openssl req -new -key "$tmp/server.key" -subj "/CN=$host" -out "$tmp/server.csr"
printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n' "$host" > "$tmp/server.ext"
openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" -CAcreateserial -days 2 \
  -extfile "$tmp/server.ext" -out "$tmp/server.pem" 2>/dev/null
cp "$tmp/ca.pem" "$tmp/certs/ca-certificates.crt"
cp "$tmp/ca.pem" "$tmp/certs/gantrove-test.pem"
openssl rehash "$tmp/certs" 2>/dev/null || true
printf '127.0.0.1 localhost %s\n::1 localhost\n' "$host" > "$tmp/hosts"
mount --bind "$tmp/hosts" /etc/hosts
mount --bind "$tmp/certs" /etc/ssl/certs
export GANTROVE_TEST_CERT="$tmp/server.pem" GANTROVE_TEST_KEY="$tmp/server.key" GANTROVE_SERVICE_HOST="$host"
"$@"
