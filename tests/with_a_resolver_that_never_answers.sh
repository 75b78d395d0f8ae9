#!/bin/sh
# Runs COMMAND where every name look-up of the DNS goes to a server that
# never answers, leaving the machine's own look-ups alone:
#
#   tests/with_a_resolver_that_never_answers.sh COMMAND [ARG...]
#
# In a mount and network namespace of its own (root's, or a user
# namespace's where that is allowed): /etc/resolv.conf names 127.0.0.1, with
# a resolver's longest waits, and a socket bound there reads nothing. The
# loopback device comes up, so servers on 127.0.0.1 of COMMAND's own still
# work. COMMAND sees RUVUZAVIZER_RESOLVER_NEVER_ANSWERS=1. Exits 77 where no
# namespace can be made.
set -eu
if [ "${RUVUZAVIZER_RESOLVER_NEVER_ANSWERS:-}" != 1 ]; then
  for options in "--mount --net" "--mount --net --map-root-user"; do
    # shellcheck disable=SC2086 # the options are words
    if unshare $options true 2>/dev/null; then
      exec unshare $options env RUVUZAVIZER_RESOLVER_NEVER_ANSWERS=1 "$0" "$@"
    fi
  done
  echo "no namespace can be made here" >&2
  exit 77
fi
folder=$(mktemp -d)
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:5\n' >"$folder/resolv.conf"
mount --make-rprivate /
mount --bind "$folder/resolv.conf" /etc/resolv.conf
ip link set lo up
python3 -c 'import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
print("bound", flush=True)
time.sleep(3600)' >"$folder/bound" &
silent=$!
trap 'kill "$silent"; rm -rf "$folder"' EXIT
while ! grep -q bound "$folder/bound"; do sleep 0.05; done
"$@"
