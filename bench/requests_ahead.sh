#!/usr/bin/env bash
# The sparse search's flip rate with its requests ahead off and on, side by side in one build:
# for ROUNDS rounds, every CASE (N/PER_THOUSAND) in turn runs BM_sparse_requests_ahead/CASE/0 and
# then /CASE/1, pinned to one core (CORE, default 12); prints each case's median rates and the
# median and quartiles of the rounds' on / off ratios.
#   bench/requests_ahead.sh ROUNDS BENCH CASE...
# e.g. bench/requests_ahead.sh 5 build/release/bench/sparse_search_bench 10000/4200 1000000/4150
set -euo pipefail
rounds=$1 bench=$2
shift 2
runs=$(mktemp)
trap 'rm -f "$runs"' EXIT
for ((i = 0; i < rounds; ++i)); do
  for n in "$@"; do
    for on in 0 1; do
      taskset -c "${CORE:-12}" "$bench" --benchmark_filter="BM_sparse_requests_ahead/$n/$on/" 2>/dev/null |
        sed -n 's/.*flips_per_s\(econd\)\?=\([0-9.]*\)\([kM]\)\/s.*/\2 \3/p' |
        awk -v i="$i" -v n="$n" -v on="$on" '{ print i, n, on, ($2 == "k") ? $1 / 1000 : $1 }' >>"$runs"
    done
  done
done
python3 - "$runs" "$@" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
for n in sys.argv[2:]:
    off = {r[0]: float(r[3]) for r in rows if r[1] == n and r[2] == "0"}
    on = {r[0]: float(r[3]) for r in rows if r[1] == n and r[2] == "1"}
    ratios = sorted(on[k] / off[k] for k in off)
    q = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else ratios * 3
    print(f"{n}: off {statistics.median(off.values()):.3f} M/s, on {statistics.median(on.values()):.3f} M/s, "
          f"on / off {statistics.median(ratios):.3f} (quartiles {q[0]:.3f} to {q[2]:.3f}, {len(ratios)} rounds)")
PY
