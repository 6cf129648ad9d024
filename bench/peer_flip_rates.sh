#!/usr/bin/env bash
# Flips per CPU second of the search against a peer local-search solver on the same instances, the
# two run in turn pinned to one core (CORE, default 12) for ROUNDS rounds:
#   bench/peer_flip_rates.sh ROUNDS PEER BENCH_DIR [CASE...]
# PEER is a probSAT binary built outside the tree (it takes -t TRIES -m MAXFLIPS FILE SEED and
# prints "numFlips" and "CPU Time"); BENCH_DIR holds sparse_search_bench and dense_search_bench.
# A CASE is sparse/N/PER_THOUSAND or dense/N (4260 per thousand); default sparse/10000/4200,
# sparse/1000000/4200 and dense/1000000. The instance is the bench's own (seed bytes 01 5a, the
# rest zero), written as DIMACS by `zun generate` (ZUN, default build/release/cli/zun).
# The peer's CPU time counts its reading of the file, so its rate is taken from two runs of one
# seed that differ only in their flip limit (FLIPS_LOW and FLIPS_HIGH, default 10^6 and 3x10^6
# per 10^6 variables, at least 2x10^6 and 10^7): the difference of flips over the difference of
# CPU time. The search's rate is the bench's flips_per_second (BM_sparse_flips, BM_dense_search),
# which times the search alone. Prints each case's median rates and the median of the rounds'
# ratios.
set -euo pipefail
rounds=$1 peer=$2 bench=$3
shift 3
cases=("$@")
((${#cases[@]})) || cases=(sparse/10000/4200 sparse/1000000/4200 dense/1000000)
zun=${ZUN:-build/release/cli/zun}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seed=015a$(printf '0%.0s' {1..60})
core=${CORE:-12}

peer_run() { # FILE FLIPS -> "flips seconds"
  taskset -c "$core" "$peer" -t 1 -m "$2" "$1" 1 |
    awk '/numFlips/ { f = $4 } /CPU Time/ { t = $5 } END { print f, t }'
}

for c in "${cases[@]}"; do
  IFS=/ read -r path n density <<<"$c"
  [[ $path == dense ]] && density=4260
  "$zun" generate --seed "$seed" --variables "$n" --clauses-per-thousand "$density" \
    -o "$work/$path$n.cnf"
done
for ((i = 0; i < rounds; ++i)); do
  for c in "${cases[@]}"; do
    IFS=/ read -r path n density <<<"$c"
    low=${FLIPS_LOW:-$((n > 2000000 ? n : 2000000))}
    high=${FLIPS_HIGH:-$((3 * n > 10000000 ? 3 * n : 10000000))}
    read -r f1 t1 < <(peer_run "$work/$path$n.cnf" "$low")
    read -r f2 t2 < <(peer_run "$work/$path$n.cnf" "$high")
    if [[ $path == dense ]]; then
      ours=$(taskset -c "$core" "$bench/dense_search_bench" --benchmark_filter="BM_dense_search/$n/0\$" 2>/dev/null)
    else
      ours=$(taskset -c "$core" "$bench/sparse_search_bench" --benchmark_filter="BM_sparse_flips/$n/$density/" 2>/dev/null)
    fi
    rate=$(sed -n 's/.*flips_per_s\(econd\)\?=\([0-9.]*\)\([kM]\)\/s.*/\2 \3/p' <<<"$ours" |
      awk '{ print ($2 == "k") ? $1 / 1000 : $1 }')
    awk -v c="$c" -v f1="$f1" -v t1="$t1" -v f2="$f2" -v t2="$t2" -v r="$rate" \
      'BEGIN { print c, (f2 - f1) / (t2 - t1) / 1e6, r }' >>"$work/rates"
  done
done
python3 - "$work/rates" "${cases[@]}" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
for case in sys.argv[2:]:
    peer = [float(r[1]) for r in rows if r[0] == case]
    ours = [float(r[2]) for r in rows if r[0] == case]
    ratios = [o / p for o, p in zip(ours, peer)]
    print(f"{case}: peer {statistics.median(peer):.3f} M/s, search {statistics.median(ours):.3f} M/s, "
          f"ratio {statistics.median(ratios):.2f} (rounds {min(ratios):.2f} to {max(ratios):.2f})")
PY
