#!/usr/bin/env bash
# The README's quick starts run as written, on a fresh machine that has only the packages: a
# Debian root that mmdebstrap makes from this machine's apt sources with python3-venv and sudo
# (kept in SCRATCH), this build's Debian packages and the wheel in a folder, and there, as the
# README has them: the install block (`sudo apt install ...` as root, the rest as a fresh user),
# then as that user in one shell each, the Python commands and program (and docs/api.md's
# KestoCardText snippet with the system's python3), the Java command after
# its own `sudo apt install` (without a UTF-8 locale and with LANG=C.UTF-8), and once gcc,
# libc6-dev and pkg-config are installed as the README lists them, the C quick start: until
# then the machine has no compiler. Each must exit 0 and print the sample card's holder.
#
#   readme_blocks_test.sh README CPACK CPACK_CONFIG PYTHON_SOURCE SCRATCH
#
# As root (mmdebstrap's root mode, chroot, mounts); exit status 77, with the reason, otherwise.
# Runs in a mount and PID namespace of its own, which takes its mounts and processes with it.
set -euo pipefail

skip() { echo "SKIP: $*"; exit 77; }
say() { echo "readme blocks: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

if [ "${1:-}" != inside ]; then
  [ $# = 5 ] || { say "usage: readme_blocks_test.sh README CPACK CPACK_CONFIG PYTHON_SOURCE SCRATCH"; exit 2; }
  [ "$(id -u)" = 0 ] || skip "needs root: mmdebstrap's root mode, chroot, mounts"
  [ -z "${KESTO_SKIP_README_BLOCKS:-}" ] || skip "the sanitizer build's libraries need its run-time preloaded, which no README line does: the native build runs the blocks"
  for tool in mmdebstrap unshare setpriv python3; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (tools/setup-debian.sh installs it)"
  done
  readme=$1 cpack=$2 config=$3 python_source=$4 scratch=$5
  mkdir -p "$scratch"
  rm -rf "$scratch/debs"
  "$cpack" -G DEB --config "$config" -B "$scratch/debs" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log" >&2; fail "cpack"; }
  rm -rf "$scratch/debs/_CPack_Packages"
  # The wheel, as tools/build-packages.sh makes it, from a copy of the source (the build writes beside it).
  rm -rf "$scratch/python"
  cp -r "$python_source" "$scratch/python"
  /usr/bin/python3 -m build --no-isolation --wheel --outdir "$scratch/debs" "$scratch/python" >"$scratch/wheel.log" 2>&1 ||
    { cat "$scratch/wheel.log" >&2; fail "the wheel"; }
  # The README's blocks, each a file: the install block, then each quick start's.
  python3 - "$readme" "$scratch/blocks" <<'EOF'
import pathlib, re, sys
text = pathlib.Path(sys.argv[1]).read_text(encoding="utf-8")
out = pathlib.Path(sys.argv[2])
out.mkdir(exist_ok=True)
def block(after, lang, nth=0):
    start = text.index(after)
    blocks = re.findall(r"^```" + lang + r"\n(.*?)^```$", text[start:], re.S | re.M)
    return blocks[nth]
(out / "install.sh").write_text(block("The quick starts\nbelow take", "sh"))
(out / "c.sh").write_text(block("### C and C++", "sh"))
(out / "python.sh").write_text(block("### Python", "sh"))
(out / "program.py").write_text(block("### Python", "python"))
(out / "java.sh").write_text(block("### Java", "sh"))
api = (pathlib.Path(sys.argv[1]).parent / "docs" / "api.md").read_text(encoding="utf-8")
(out / "card-text.py").write_text(re.findall(r"^```python\n(.*?)^```$", api[api.index("## The card text library"):], re.S | re.M)[0])
java_install = re.search(r"\(`(sudo apt install \./libkesto-java_\*\.deb)`", text[text.index("### Java"):])
(out / "java-install.sh").write_text(java_install.group(1) + "\n")
EOF
  sources=()
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$f" ] && sources+=("$f")
  done
  release=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
  packages=python3-venv,sudo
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
mount -t tmpfs -o mode=0755 kesto-readme-root "$root"
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf"  # apt fetches what the packages depend on
mount -t proc proc "$root/proc"
chroot "$root" useradd --create-home --uid 1000 --user-group reader
mkdir "$root/packages"
cp "$scratch"/debs/*.deb "$scratch"/debs/*.whl "$root/packages/"
cp -r "$scratch/blocks" "$root/blocks"
chmod -R a+rX "$root/packages" "$root/blocks"

# as_root LINE: a line as root in the packages' folder, its questions answered yes as a user would.
as_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive sh -ec "cd /packages && $1" <<<$'y\ny\ny'; }
# as_user DIR SCRIPT... [-- NAME=VALUE...]: the user lines of the install block, then the scripts,
# in one shell of a fresh login (no LANG, as on a bare machine) whose current folder is DIR.
as_user() {
  local dir=$1 scripts=() vars=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do scripts+=("$1"); shift; done
  [ $# -gt 0 ] && shift && vars=("$@")
  chroot "$root" setpriv --reuid=1000 --regid=1000 --init-groups env -i HOME=/home/reader PATH=/usr/bin:/bin "${vars[@]}" \
    sh -ec ". /blocks/install.user.sh; cd $dir; $(printf '. /blocks/%s; ' "${scripts[@]}")"
}
apt_line() { grep '^sudo apt install ' "$root/blocks/$1" | sed 's/^sudo //'; }

# The install block: its apt line as root (lists older than the mirror: refreshed once), the
# rest as the user before each quick start.
line=$(apt_line install.sh)
if ! as_root "$line" >"$scratch/install.log" 2>&1; then
  say "apt install failed: updating the package lists and trying again"
  as_root "apt-get update -q" >>"$scratch/install.log" 2>&1
  as_root "$line" >>"$scratch/install.log" 2>&1 || { cat "$scratch/install.log" >&2; fail "the README's $line"; }
fi
grep -v '^sudo apt install ' "$root/blocks/install.sh" >"$root/blocks/install.user.sh"
say "installed: $line"
echo '~/kesto-venv/bin/python /blocks/program.py' >"$root/blocks/run-program.sh"
echo '/usr/bin/python3 /blocks/card-text.py' >"$root/blocks/run-card-text.sh"
chmod a+r "$root/blocks"/*

expect() {  # expect WHAT OUTPUT: the holder's name in it
  case $2 in *林晓梅*) say "$1: the sample card's holder" ;; *) printf '%s\n' "$2" >&2; fail "$1 did not print the holder" ;; esac
}
out=$(as_user /packages python.sh 2>&1) || { printf '%s\n' "$out" >&2; fail "the Python commands"; }
out=$(as_user '~' run-program.sh 2>&1) || { printf '%s\n' "$out" >&2; fail "the Python program"; }
expect "the Python program" "$out"
out=$(as_user '~' run-card-text.sh 2>&1) || { printf '%s\n' "$out" >&2; fail "api.md's KestoCardText snippet"; }
expect "api.md's KestoCardText snippet" "$out"
line=$(apt_line java-install.sh)
as_root "$line" >>"$scratch/install.log" 2>&1 || { tail -20 "$scratch/install.log" >&2; fail "the README's $line"; }
out=$(as_user '~' java.sh 2>&1) || { printf '%s\n' "$out" >&2; fail "the Java command"; }
case $out in *'???'*) say "the Java command without a UTF-8 locale prints ??? for the name, as the README says" ;; esac
out=$(as_user '~' java.sh -- LANG=C.UTF-8 2>&1) || { printf '%s\n' "$out" >&2; fail "the Java command with LANG=C.UTF-8"; }
expect "the Java command with LANG=C.UTF-8" "$out"
# Only now a compiler, as the README lists it for C: the quick starts before ran without one.
as_root "apt-get install -y -q gcc libc6-dev pkg-config" >>"$scratch/install.log" 2>&1 ||
  { tail -20 "$scratch/install.log" >&2; fail "apt-get install gcc libc6-dev pkg-config"; }
out=$(as_user '~' c.sh 2>&1) || { printf '%s\n' "$out" >&2; fail "the C quick start"; }
expect "the C quick start" "$out"
echo "the README's quick starts ran as written"
