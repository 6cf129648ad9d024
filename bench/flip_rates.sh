#!/usr/bin/env bash
# Fixed-step flip rates of sparse_search_bench builds side by side: for ROUNDS rounds, every build
# in turn runs BM_sparse_steps/N/600000/SUFFIX at N = 10^5 and 10^6, pinned to one core (CORE,
# default 12); prints each build's median rate per size and the ratio of its 10^6 rate to its
# 10^5 rate. STEPS=BM_dense_steps does the same with dense_search_bench builds.
#   bench/flip_rates.sh ROUNDS BENCH[:SUFFIX]...
# SUFFIX selects the arguments after the step count ("0/" reads the clauses in place, "1/" the
# working copy; empty for builds whose bench has no form argument), e.g.
#   bench/flip_rates.sh 7 old/sparse_search_bench: build/release/bench/sparse_search_bench:0/
set -euo pipefail
rounds=$1
shift
runs=$(mktemp)
trap 'rm -f "$runs"' EXIT
for ((i = 0; i < rounds; ++i)); do
  for build in "$@"; do
    bench=${build%%:*} suffix=${build#*:}
    [[ $build == *:* ]] || suffix=""
    for n in 100000 1000000; do
      taskset -c "${CORE:-12}" "$bench" --benchmark_filter="${STEPS:-BM_sparse_steps}/$n/600000/$suffix" 2>/dev/null |
        sed -n 's/.*flips_per_s\(econd\)\?=\([0-9.]*\)\([kM]\)\/s.*/\2 \3/p' |
        awk -v b="$build" -v n="$n" '{ print b, n, ($2 == "k") ? $1 / 1000 : $1 }' >>"$runs"
    done
  done
done
python3 - "$runs" "$@" <<'PY'
import statistics, sys
rates = {}
for line in open(sys.argv[1]):
    build, n, rate = line.split()
    rates.setdefault((build, n), []).append(float(rate))
for build in sys.argv[2:]:
    small, large = (statistics.median(rates[(build, n)]) for n in ("100000", "1000000"))
    print(f"{build.rstrip(':')}: 10^5 {small:.3f} M/s, 10^6 {large:.3f} M/s, ratio {large / small:.3f}")
PY
