#!/usr/bin/env bash
# The bridge's user unit on a booted systemd, as a counter machine runs it: a Debian root that
# mmdebstrap makes from this machine's apt sources (with systemd, dbus and curl; kept in SCRATCH
# for the next run), this build's kesto, library and simulator packages installed there with apt,
# a user whose session manager starts at boot (linger), the root booted with
# `systemd-nspawn --boot` (its own loopback), then as that user `systemctl --user enable --now
# kesto-serve.service`; the unit must be active and serve: /v1/reader with the user's token,
# `kesto doctor --json` seeing the bridge (and docs/packaging.md's timer of it writing to the
# journal), and after the user's bridge.json names an origin, that origin served and another
# refused.
#
#   nspawn_unit_test.sh CPACK CPACK_CONFIG SCRATCH
#
# As root (mmdebstrap's root mode, mounts, nspawn); exit status 77, with the reason, otherwise or
# without the tools. Everything runs in a mount and PID namespace of its own, which takes the
# container and its mounts with it however the test ends.
set -euo pipefail

skip() { echo "SKIP: $*"; exit 77; }
say() { echo "nspawn unit: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

if [ "${1:-}" != inside ]; then
  [ $# = 3 ] || { say "usage: nspawn_unit_test.sh CPACK CPACK_CONFIG SCRATCH"; exit 2; }
  [ "$(id -u)" = 0 ] || skip "needs root: mmdebstrap's root mode, mounts, systemd-nspawn"
  for tool in mmdebstrap systemd-nspawn nsenter unshare setpriv; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (tools/setup-debian.sh installs it)"
  done
  cpack=$1 config=$2 scratch=$3
  mkdir -p "$scratch"
  # This build's packages: the user unit is in kesto's.
  rm -rf "$scratch/debs"
  "$cpack" -G DEB --config "$config" -B "$scratch/debs" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log" >&2; fail "cpack"; }
  # The base root: this machine's apt sources (enabled .list and .sources files), made once.
  sources=()
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$f" ] && sources+=("$f")
  done
  [ ${#sources[@]} -gt 0 ] || fail "no apt sources in /etc/apt"
  release=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
  packages=systemd,systemd-sysv,dbus,libpam-systemd,curl
  key=$(cat "${sources[@]}" | { cat; echo "$release $packages"; } | sha256sum | cut -c1-12)
  base=$scratch/base-$release-$key.tar
  if [ ! -e "$base" ]; then
    rm -f "$scratch"/base-*.tar "$scratch"/base-*.tar.part
    say "making the base root ($release, $packages)"
    mmdebstrap --quiet --variant=apt --format=tar --skip=cleanup/apt/lists --aptopt='Acquire::Languages "none"' \
      --include=$packages "$release" "$base.part" "${sources[@]}" >&2
    mv "$base.part" "$base"
  fi
  exec setpriv --pdeathsig KILL unshare --mount --pid --fork --kill-child --mount-proc bash "$0" inside "$base" "$scratch"
fi

base=$2 scratch=$3
root=$scratch/root
mkdir -p "$root"
mount --make-rprivate /
mount -t tmpfs -o mode=0755 kesto-nspawn-root "$root"
tar -C "$root" -xf "$base"
mkdir "$root/debs"
cp "$scratch"/debs/kesto_*.deb "$scratch"/debs/libkestoidcardapi1_*.deb "$scratch"/debs/kestoidcardapi-simulator_*.deb "$root/debs/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
install() { chroot "$root" env DEBIAN_FRONTEND=noninteractive sh -c 'cd /debs && apt-get install -y -q ./*.deb' >"$scratch/install.log" 2>&1; }
if ! install; then
  say "apt install failed: updating the package lists and trying again"
  chroot "$root" apt-get update -q >>"$scratch/install.log" 2>&1
  install || { cat "$scratch/install.log" >&2; fail "apt install of the packages"; }
fi
# A counter's account whose session manager starts at boot, as `loginctl enable-linger` makes it
# (logind is not running in the root yet, so its file is written directly).
chroot "$root" useradd --create-home --uid 1000 --user-group counter
mkdir -p "$root/var/lib/systemd/linger"
touch "$root/var/lib/systemd/linger/counter"
echo kesto-nspawn >"$root/etc/hostname"

systemd-nspawn --quiet --directory="$root" --boot --private-network --register=no --keep-unit --console=pipe \
  --machine=kesto-nspawn </dev/null >"$scratch/boot.log" 2>&1 &
nspawn=$!
# The container's init: the first process below nspawn named systemd.
init_of() {
  local p
  for p in $(pgrep -P "$1"); do
    if [ "$(cat "/proc/$p/comm" 2>/dev/null)" = systemd ]; then echo "$p"; return 0; fi
    init_of "$p" && return 0
  done
  return 1
}
init=
for _ in $(seq 300); do
  init=$(init_of "$nspawn") && break
  kill -0 "$nspawn" 2>/dev/null || { cat "$scratch/boot.log" >&2; fail "systemd-nspawn ended"; }
  sleep 0.1
done
[ -n "$init" ] || fail "no systemd in the container"
inside() { nsenter --target "$init" --all "$@"; }
as_counter() { inside runuser -u counter -- env XDG_RUNTIME_DIR=/run/user/1000 "$@"; }
state=
for _ in $(seq 300); do
  state=$(inside systemctl is-system-running 2>/dev/null || true)
  case $state in running | degraded) break ;; esac
  sleep 0.1
done
case $state in running | degraded) ;; *) fail "the container's systemd is $state" ;; esac
for _ in $(seq 300); do
  as_counter systemctl --user is-system-running >/dev/null 2>&1 && break
  sleep 0.1
done
say "booted ($state), the counter's session manager $(as_counter systemctl --user is-system-running 2>&1 || true)"

unit_log() { inside journalctl --boot --no-pager --output=short | grep -E "kesto\[|\(kesto\)|kesto-serve" || true; }
token() { as_counter cat /home/counter/.config/kesto/bridge-token; }
# get PATH [HEADER...]: the bridge's answer, status code last, once it listens.
get() {
  local path=$1
  shift
  local headers=()
  for h in "$@"; do headers+=(-H "$h"); done
  as_counter curl --silent --show-error --retry 20 --retry-delay 1 --retry-connrefused --max-time 5 \
    --write-out ' %{http_code}' "${headers[@]}" "http://127.0.0.1:24010$path"
}
# started: the unit is active and was not restarted (a start that fails, as with 226/NAMESPACE,
# is restarted at once and may show as active in between).
started() {
  for _ in $(seq 100); do
    if [ "$(as_counter systemctl --user is-active kesto-serve.service 2>&1)" = active ]; then
      sleep 0.5
      [ "$(as_counter systemctl --user show --property=NRestarts --value kesto-serve.service)" = 0 ] && return 0
      break
    fi
    sleep 0.1
  done
  as_counter systemctl --user status kesto-serve.service --no-pager >&2 || true
  unit_log >&2
  fail "the unit is not active"
}

as_counter systemctl --user enable --now kesto-serve.service >&2 || fail "systemctl --user enable --now returned $?"
started
get /v1/reader >/dev/null  # once it listens, its token is made
answer=$(get /v1/reader "Authorization: Bearer $(token)")
case $answer in *'"port":1001'*' 200') ;; *) unit_log >&2; fail "/v1/reader with the token: $answer" ;; esac
say "/v1/reader with the token: $answer"
# doctor with the simulator's folder the unit names, as docs/bridge.md's user would.
simulator=$(sed -n 's/^Environment=KESTO_READER_LIBRARY_DIR=//p' "$root/usr/lib/systemd/user/kesto-serve.service")
doctor=$(as_counter env KESTO_READER_LIBRARY_DIR="$simulator" \
  kesto doctor --json) || fail "kesto doctor --json exited $?: $doctor"
case $doctor in *'"bridge":{"running":true,"port":24010'*'"status":"ok"'*) ;; *) fail "kesto doctor --json: $doctor" ;; esac
say "kesto doctor --json sees the bridge running, status ok"
# docs/packaging.md's timer of the user's, run once now: its object goes to the journal.
as_counter systemd-run --user --unit=kesto-doctor --on-calendar='*:0/5' kesto doctor --json >&2 || fail "systemd-run of the doctor's timer"
as_counter systemctl --user start kesto-doctor.service || true  # a check that is not ok exits 1 or 2
for _ in $(seq 100); do
  inside journalctl --boot --no-pager --output=cat | grep -q '^{"kesto_version":.*"status":"' && break
  sleep 0.1
done
inside journalctl --boot --no-pager --output=cat | grep -q '^{"kesto_version":.*"status":"' || fail "the doctor's timer wrote no object to the journal"
say "the doctor's timer wrote its object to the journal"

# The user's own file names an origin: a page of it is served, another origin is not.
as_counter sh -c 'printf "%s\n" "{\"allow_origins\": [\"https://counter.example\"]}" >/home/counter/.config/kesto/bridge.json'
as_counter systemctl --user restart kesto-serve.service
started
allowed=$(get /v1/reader "Origin: https://counter.example")
refused=$(get /v1/reader "Origin: https://elsewhere.example")
case $allowed in *'"port":1001'*' 200') ;; *) unit_log >&2; fail "the allowed origin: $allowed" ;; esac
case $refused in *origin_not_allowed*' 403') ;; *) unit_log >&2; fail "another origin: $refused" ;; esac
say "the allowed origin is served, another refused (403)"
unit_log | sed 's/^/unit log: /' >&2

inside systemctl poweroff >/dev/null 2>&1 || true
for _ in $(seq 100); do
  kill -0 "$nspawn" 2>/dev/null || break
  sleep 0.1
done
kill -KILL "$nspawn" 2>/dev/null || true
echo "the unit started on a booted systemd-nspawn container and served"
