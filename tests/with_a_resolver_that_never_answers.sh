#!/bin/sh
# Runs COMMAND where every name look-up of the DNS goes to a server that
# never answers, leaving the machine's own look-ups alone:
#
#   tests/with_a_resolver_that_never_answers.sh COMMAND [ARG...]
#
# In a mount namespace of its own, /etc/resolv.conf names a loopback address
# of 127/8 picked at random, with a resolver's longest waits, and a socket
# bound to port 53 there reads nothing. The network stays the machine's:
# whatever COMMAND shares with other processes (a running wineserver, which
# owns the sockets of every Wine process of its prefix) stays reachable.
# COMMAND sees RUVUZAVIZER_RESOLVER_NEVER_ANSWERS=1. Exits 77 where no
# namespace can be made or no such port taken (not root).
set -eu
if [ "${RUVUZAVIZER_RESOLVER_NEVER_ANSWERS:-}" != 1 ]; then
  unshare --mount true 2>/dev/null || { echo "no mount namespace can be made here" >&2; exit 77; }
  exec unshare --mount env RUVUZAVIZER_RESOLVER_NEVER_ANSWERS=1 "$0" "$@"
fi
folder=$(mktemp -d)
python3 -c 'import random, socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for _ in range(100):
    address = "127.53.%d.%d" % (random.randrange(256), random.randrange(1, 255))
    try:
        s.bind((address, 53))
        break
    except PermissionError:
        sys.exit(77)
    except OSError:
        continue
print(address, flush=True)
time.sleep(3600)' >"$folder/address" &
silent=$!
trap 'kill "$silent" 2>/dev/null; umount /etc/resolv.conf 2>/dev/null; rm -rf "$folder"' EXIT
while ! grep -q . "$folder/address"; do
  kill -0 "$silent" 2>/dev/null || { echo "no port 53 on the loopback can be taken" >&2; exit 77; }
  sleep 0.05
done
printf 'nameserver %s\noptions timeout:30 attempts:5\n' "$(cat "$folder/address")" >"$folder/resolv.conf"
mount --make-rprivate /
mount --bind "$folder/resolv.conf" /etc/resolv.conf
"$@"
