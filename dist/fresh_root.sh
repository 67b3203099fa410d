#!/usr/bin/env bash
# The namespace side of fresh_root_test.mjs, which runs it as the first process of a mount and
# PID namespace of its own (unshare --mount --pid --fork --kill-child): every mount and process
# of it goes with the namespace, however the test ends, and the host sees none of them.
#
#   fresh_root.sh base OUT SUITE SOURCE...
#       mmdebstrap's root of Debian's essential packages and apt, SOURCE the apt lines, as a
#       tar at OUT; the package lists kept, so that apt installs from it without an update.
#   fresh_root.sh serve BASE DEBS MOUNTPOINT LOADER_PATH
#       BASE unpacked into a tmpfs at MOUNTPOINT, the .deb files of DEBS installed there with
#       `apt install ./*.deb` (stdout "installed"), then, as fresh accounts: the user unit's
#       command line as it stands in the installed unit (stdout "unit PORT TOKEN" once it
#       listens; its log, "unit log: " before each line, after a line on stdin), then
#       `kesto serve --demo`, whose lines pass through until the test ends the namespace.
#       LOADER_PATH 1: the library still links the reader libraries, so that the unit's command
#       and kesto serve --demo need the simulator's folder on LD_LIBRARY_PATH; 0: they have
#       nothing but what the unit, and kesto itself, give.
set -euo pipefail

say() { echo "fresh root: $*" >&2; }

if [ "$1" = base ]; then
  out=$2 suite=$3
  shift 3
  work=$(dirname "$out")/work  # mmdebstrap's own folder, in memory
  mkdir -p "$work"
  mount -t tmpfs -o mode=0700 kesto-fresh-base "$work"
  TMPDIR=$work mmdebstrap --quiet --variant=apt --format=tar --skip=cleanup/apt/lists \
    --aptopt='Acquire::Languages "none"' "$suite" "$out.part" "$@"
  mv "$out.part" "$out"
  exit 0
fi

[ "$1" = serve ] || { say "unknown mode $1"; exit 2; }
base=$2 debs=$3 root=$4 loader_path=$5

mount -t tmpfs -o mode=0755 kesto-fresh-root "$root"
tar -C "$root" -xf "$base"
mkdir "$root/debs"
cp "$debs"/*.deb "$root/debs/"
cp /etc/resolv.conf "$root/etc/resolv.conf"  # apt fetches what the packages depend on
# kesto finds its share folder by /proc/self/exe, and the Java runtime's setup needs /proc.
mount -t proc proc "$root/proc"

# As a user would type it. Lists older than the mirror: refreshed once.
install() { chroot "$root" env DEBIAN_FRONTEND=noninteractive sh -c 'cd /debs && apt install -y -q ./*.deb' >&2; }
if ! install; then
  say "apt install failed: updating the package lists and trying again"
  chroot "$root" apt-get update -q >&2
  install
fi
echo installed
chroot "$root" dpkg -S /usr/share/kesto/examples/web/counter.html /usr/lib/systemd/user/kesto-serve.service >&2

# A fresh account: a home of its own, no entry in /etc/passwd, nothing in the environment.
as_user() {
  local uid=$1 home=$2
  shift 2
  mkdir -p "$root$home"
  chown "$uid:$uid" "$root$home"
  chroot "$root" setpriv --reuid="$uid" --regid="$uid" --clear-groups env -i HOME="$home" PATH=/usr/bin:/bin "$@"
}

# The user unit: its command line and environment as the installed file has them, %h the home.
unit=$root/usr/lib/systemd/user/kesto-serve.service
command=$(sed -n 's/^ExecStart=//p' "$unit")
environment=$(sed -n 's/^Environment=//p' "$unit")
simulator=$(sed -n 's/^Environment=KESTO_READER_LIBRARY_DIR=//p' "$unit")
[ -e "$root$simulator/libsdtapi.so" ] || { say "the unit names no simulator folder that has libsdtapi.so: '$simulator'"; exit 1; }
loader=()
if [ "$loader_path" = 1 ]; then loader=(LD_LIBRARY_PATH="$simulator"); fi
# shellcheck disable=SC2086  # the unit's words, as systemd splits them (no quoting in it)
as_user 1001 /home/unit "${loader[@]}" $environment ${command//%h//home/unit} --port 0 >"$root/tmp/unit.out" 2>"$root/tmp/unit.log" &
unit_pid=$!
for _ in $(seq 600); do
  grep -q '^listening on' "$root/tmp/unit.out" && break
  kill -0 "$unit_pid" 2>/dev/null || break
  sleep 0.05
done
if ! grep -q '^listening on' "$root/tmp/unit.out"; then
  say "the unit's command did not start:"
  cat "$root/tmp/unit.log" >&2
  exit 1
fi
echo "unit $(sed -n 's/^listening on http:\/\/127.0.0.1:\([0-9]*\)$/\1/p' "$root/tmp/unit.out") $(cat "$root/home/unit/.config/kesto/bridge-token")"
read -r _ || true
kill -TERM "$unit_pid"
wait "$unit_pid" || true
sed 's/^/unit log: /' "$root/tmp/unit.log"

# What a new user types after the install.
as_user 1000 /home/fresh "${loader[@]}" /usr/bin/kesto serve --demo --port 0 &
wait $!
