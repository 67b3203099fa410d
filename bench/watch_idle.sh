#!/usr/bin/env bash
# The cost of an idle kesto watch (no card on the reader): CPU time spent over a stretch of
# steady waiting, after start-up, scaled to an hour. Each repetition runs the default interval
# and, interleaved with it, a watch that polls once a minute, so that the polls' share is told
# apart from the stop checks between them. Under Wine the prefix's wineserver is counted too.
# Usage: bench/watch_idle.sh [linux|win32] [SECONDS (10)] [REPETITIONS (5)]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-linux} seconds=${2:-10} repetitions=${3:-5}
bin=$PWD/build/$preset/bin
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "at 0ms remove" > "$scratch/idle.txt"
if [ "$preset" = win32 ]; then
  prefix=$PWD/build/win32/wineprefix
  program=("$PWD/tools/wine-run" "$prefix" "$bin/kesto.exe")
  script="Z:$scratch/idle.txt"
else
  program=("$bin/kesto")
  script="$scratch/idle.txt"
fi

# CPU nanoseconds of a process, all its threads (the scheduler's own count).
cpu_ns() {
  local total=0 run
  for task in /proc/"$1"/task/*/schedstat; do
    read -r run _ < "$task" && total=$((total + run))
  done
  echo $total
}

# CPU nanoseconds of the watch and, under Wine, of the prefix's wineserver.
watch_cpu_ns() {
  local total
  total=$(cpu_ns "$1")
  [ -n "$2" ] && total=$((total + $(cpu_ns "$2")))
  echo $total
}

# The wineserver of the prefix: its working folder is named after the prefix's device and inode.
wineserver_pid() {
  local name pid
  name=$(printf 'server-%x-%x' "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")
  for pid in $(pgrep '^wineserver'); do
    [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == */"$name" ]] && echo "$pid" && return
  done
  echo "no wineserver found for $prefix" >&2
}

# CPU per hour of steady waiting, in seconds, for one watch with this interval.
idle_cost() {
  KESTO_SIM_SCRIPT=$script "${program[@]}" watch --interval "$1" --photo none > /dev/null &
  local pid=$! server="" before after
  sleep 2  # start-up (library, simulator, first discovery) is not part of the waiting
  [ "$preset" = win32 ] && server=$(wineserver_pid)
  before=$(watch_cpu_ns $pid "$server")
  sleep "$seconds"
  after=$(watch_cpu_ns $pid "$server")
  kill -INT $pid
  wait $pid
  echo "scale=6; ($after - $before) / 1000000000 * 3600 / $seconds" | bc
}

results_default=() results_floor=()
for ((i = 0; i < repetitions; i++)); do
  results_default+=("$(idle_cost 300)")
  results_floor+=("$(idle_cost 60000)")
done

# median min max of the arguments
spread() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f %.2f %.2f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'; }
read -r med min max <<< "$(spread "${results_default[@]}")"
read -r fmed fmin fmax <<< "$(spread "${results_floor[@]}")"
echo "kesto watch idle on $preset, ${seconds} s of waiting x $repetitions, CPU seconds per hour (median, min-max):"
printf '| --interval 300 (default) | %s s (%s-%s) | %s %% of one core |\n' "$med" "$min" "$max" "$(echo "scale=4; $med / 36" | bc)"
printf '| --interval 60000 (stop checks only) | %s s (%s-%s) | %s %% of one core |\n' "$fmed" "$fmin" "$fmax" "$(echo "scale=4; $fmed / 36" | bc)"
