#!/usr/bin/env bash
# Time to solution of zun solve FILE --portfolio N against N = 1, on instances of zun generate:
#   bench/portfolio_speedup.sh VARIABLES PER_THOUSAND INSTANCES TIMEOUT N...
# e.g. bench/portfolio_speedup.sh 10000 4200 20 120 1 4 15. For each instance (seeds 0 to
# INSTANCES - 1) the settings run one after the other, so load changes touch all of them alike.
# Prints one line per run (instance, N, outcome, wall seconds of the whole command), then per N
# the solved count and the median wall time, an unsolved run counting as longer than any solved.
set -euo pipefail
zun=${ZUN:-build/release/cli/zun}
variables=$1 per_thousand=$2 instances=$3 timeout=$4
shift 4
settings=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((i = 0; i < instances; ++i)); do
  "$zun" generate --seed "$i" --variables "$variables" --clauses-per-thousand "$per_thousand" \
    -o "$work/i$i.cnf"
  for n in "${settings[@]}"; do
    start=$(date +%s.%N)
    outcome=$("$zun" solve "$work/i$i.cnf" --portfolio "$n" --timeout "$timeout" -n 2>/dev/null |
      sed -n 's/^c outcome: //p' || true)
    end=$(date +%s.%N)
    echo "$i $n $outcome $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')" |
      tee -a "$work/runs"
  done
done
for n in "${settings[@]}"; do
  awk -v n="$n" '$2 == n { t = ($3 == "solved") ? $4 : 1e9; print t }' "$work/runs" | sort -g |
    awk -v n="$n" '{ v[NR] = $1; if ($1 < 1e9) s++ }
      END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
            printf "N=%s solved %d of %d, median %s s\n", n, s, NR, (m >= 1e9 ? "unsolved" : m) }'
done
