#!/bin/sh
# minisat as a SAT competition contender: it writes its model to a result file, not as s/v lines
# on standard output; this prints that file in the competition's form. minisat_competition.sh
# INSTANCE
result=$(mktemp) || exit 1
minisat -verb=0 "$1" "$result" >/dev/null 2>&1
code=$?
case $(head -n 1 "$result") in
SAT) echo "s SATISFIABLE"; printf 'v '; tail -n +2 "$result" ;;
UNSAT) echo "s UNSATISFIABLE" ;;
*) echo "s UNKNOWN" ;;
esac
rm -f "$result"
exit $code
