#!/bin/sh
# minisat as a SAT competition contender: it writes its model to a result file, not as s/v lines
# on standard output; this prints that file in the competition's form. minisat reads plain and
# gzip files alone, so .xz, .bz2 and .zst files are decompressed into a private copy first.
# minisat_competition.sh INSTANCE
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
instance=$1
case $instance in
*.xz) xz -dc -- "$instance" >"$work/instance.cnf" || exit 1; instance=$work/instance.cnf ;;
*.bz2) bzip2 -dc -- "$instance" >"$work/instance.cnf" || exit 1; instance=$work/instance.cnf ;;
*.zst) zstd -qdc -- "$instance" >"$work/instance.cnf" || exit 1; instance=$work/instance.cnf ;;
esac
minisat -verb=0 "$instance" "$work/result" >/dev/null 2>&1
code=$?
case $(head -n 1 "$work/result" 2>/dev/null) in
SAT) echo "s SATISFIABLE"; printf 'v '; tail -n +2 "$work/result" ;;
UNSAT) echo "s UNSATISFIABLE" ;;
*) echo "s UNKNOWN" ;;
esac
exit $code
