#!/usr/bin/env bash
# korvane-cli --batch against statsmodels in the same run:
#   rows per second for 10^5 rows without ties (Clopper-Pearson, Wilson,
#   Jeffreys) including reading and writing the CSV, the peer's in-process
#   vectorised rate on the same rows, the rate with up to 200 ties, and the
#   peak resident size of a 10^6-row batch.
#
#   bench/bench_batch.sh [BUILD_DIR]     default build/release
#
# Needs python3-numpy and python3-statsmodels (benchmark only) and GNU time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$here/build/release}/cli/korvane-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The rows of bench/bench_interval.cpp: n = 1 + (7919 i + 13) mod 1000,
# S = (104729 i + 7) mod (n + 1), F = n - S; with ties T = (31337 i + 5) mod 201.
table() {  # rows method ties(0/1)
  awk -v rows="$1" -v method="$2" -v ties="$3" 'BEGIN {
    print "successes,failures,ties,method";
    for (i = 0; i < rows; i++) {
      n = 1 + (7919 * i + 13) % 1000; s = (104729 * i + 7) % (n + 1);
      t = ties ? (31337 * i + 5) % 201 : 0;
      print s "," n - s "," t "," method } }'
}

seconds() {  # the best of three runs of: korvane-cli --batch FILE; prints "wall cpu"
  # (wall seconds and that run's user + system seconds, from GNU time)
  local best= cpu=
  for _ in 1 2 3; do
    local start end wall user sys
    start=$(date +%s.%N)
    /usr/bin/time -f "%U %S" -o "$work/run.txt" "$cli" --batch "$1" > /dev/null
    end=$(date +%s.%N)
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    read -r user sys < "$work/run.txt"
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$wall
      cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    fi
  done
  echo "$best $cpu"
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "date: $(date -u +%Y-%m-%d), load $(load)"
declare -A peer
# The Debian packages belong to the system's Python, which a python3 earlier
# on the PATH (a pyenv shim) need not be; PYTHON chooses another.
python=${PYTHON:-$(command -v /usr/bin/python3 || command -v python3)}
while read -r method rate; do peer[$method]=$rate; done < <("$python" "$here/bench/batch_peer.py" 100000)
for pair in clopper-pearson:beta wilson:wilson jeffreys:jeffreys; do
  method=${pair%%:*}
  table 100000 "$method" 0 > "$work/rows.csv"
  read -r s cpu < <(seconds "$work/rows.csv")
  rate=$(awk -v s="$s" 'BEGIN { printf "%d", 100000 / s }')
  echo "--batch T=0 $method: $rate rows/s ($s s wall, $cpu s user+sys, load $(load)); statsmodels ${peer[${pair##*:}]} rows/s"
done
for method in clopper-pearson wilson jeffreys; do
  table 10000 "$method" 1 > "$work/ties.csv"
  read -r s cpu < <(seconds "$work/ties.csv")
  echo "--batch T<=200 $method: $(awk -v s="$s" 'BEGIN { printf "%d", 10000 / s }') rows/s ($s s wall, $cpu s user+sys, load $(load))"
done
table 1000000 clopper-pearson 0 > "$work/million.csv"
/usr/bin/time -v "$cli" --batch "$work/million.csv" 2> "$work/time.txt" > /dev/null
echo "10^6 rows: peak resident $(awk -F: '/Maximum resident/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt") kB"
