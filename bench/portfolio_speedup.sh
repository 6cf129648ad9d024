#!/usr/bin/env bash
# Median time to solution of zun bench --portfolio N for several N, on instances zun bench
# generates:
#   bench/portfolio_speedup.sh VARIABLES PER_THOUSAND INSTANCES TIMEOUT N...
# e.g. bench/portfolio_speedup.sh 10000 4200 20 120 1 4 15 (the largest N must fit the cores).
# Instance k (k = 0 to INSTANCES - 1) is the one of seed k, and a portfolio of N runs it on seeds
# k + 0 to k + N - 1. Instance by instance the settings run one after the other, each a one-case
# zun bench --resume into a results file of its own (RESULTS/nN.jsonl; RESULTS defaults to a
# temporary folder, removed at the end), so load changes touch all of them alike. The time to
# solution is the winner's wall_seconds in its record (the instance's generation is not in it).
# Prints one line per run (instance, N, outcome, winner's wall seconds, CPU seconds of all the
# workers), then per N the solved count, the median time to solution (an unsolved run counting
# as longer than any solved; the mean of the middle two for an even count) and the speed-up
# over the first N given.
# With JOBS=J set, each N runs instead as one sweep of every instance, zun bench --jobs J' where J'
# is J rounded down to a multiple of N (so a machine of J cores is kept busy at every N: J' / N
# portfolios at a time); the records are the same, only the order of the runs differs.
set -euo pipefail
zun=${ZUN:-build/release/cli/zun}
variables=$1 per_thousand=$2 instances=$3 timeout=$4
shift 4
settings=("$@")
if [[ -n ${RESULTS:-} ]]; then
  results=$RESULTS
  mkdir -p "$results"
else
  results=$(mktemp -d)
  trap 'rm -rf "$results"' EXIT
fi
runs=$results/runs
: >"$runs"
# The last record's field, as zun writes it: "NAME":VALUE on one line, the portfolio object last.
field() { grep -o "\"$1\":[^,}]*" | tail -n 1 | cut -d: -f2 | tr -d '"'; }
if [[ -n ${JOBS:-} ]]; then
  for n in "${settings[@]}"; do
    out=$results/n$n.jsonl
    "$zun" bench --seeds "0..$((instances - 1))" --variables "$variables" \
      --clauses-per-thousand "$per_thousand" --portfolio "$n" --jobs $((JOBS / n * n)) \
      --timeout "$timeout" --out "$out" --resume >/dev/null
    while read -r record; do
      k=$((16#$(field seed <<<"${record%%\"portfolio\"*}" | cut -c1-2)))
      echo "$k $n $(field outcome <<<"$record") $(field wall_seconds <<<"$record")" \
        "$(field cpu_seconds <<<"$record")" | tee -a "$runs"
    done <"$out"
  done
else
  for ((k = 0; k < instances; ++k)); do
    for n in "${settings[@]}"; do
      out=$results/n$n.jsonl
      "$zun" bench --seeds "$k" --variables "$variables" --clauses-per-thousand "$per_thousand" \
        --portfolio "$n" --jobs "$n" --timeout "$timeout" --out "$out" --resume >/dev/null
      record=$(tail -n 1 "$out")
      echo "$k $n $(field outcome <<<"$record") $(field wall_seconds <<<"$record")" \
        "$(field cpu_seconds <<<"$record")" | tee -a "$runs"
    done
  done
fi
first=""
for n in "${settings[@]}"; do
  median=$(awk -v n="$n" '$2 == n { print ($3 == "solved") ? $4 : 1e9 }' "$runs" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  solved=$(awk -v n="$n" '$2 == n && $3 == "solved"' "$runs" | wc -l)
  first=${first:-$median}
  awk -v n="$n" -v s="$solved" -v r="$instances" -v m="$median" -v f="$first" 'BEGIN {
    if (m >= 1e9) printf "N=%s solved %d of %d, median unsolved\n", n, s, r;
    else if (f >= 1e9) printf "N=%s solved %d of %d, median %.3f s\n", n, s, r, m;
    else printf "N=%s solved %d of %d, median %.3f s, speed-up %.2fx\n", n, s, r, m, f / m }'
done
