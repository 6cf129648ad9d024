#!/bin/sh
# A scripted contender for the bench tests: fake_solver.sh MODE [ARGUMENT] INSTANCE.
#   model "LITS"  s SATISFIABLE and the given literals as its model (right or wrong)
#   unsat         s UNSATISFIABLE, exit 20
#   garbage       bytes that are no answer, exit 0
#   stubborn      ignores SIGTERM (and so does its sleep) and runs on
#   crash         dies of SIGSEGV
#   fail          a message on standard error, exit 3
#   seed N        c seed N, s UNKNOWN
mode=$1
case $mode in
model) printf 'c fake\ns SATISFIABLE\nv %s 0\n' "$2"; exit 10 ;;
unsat) echo "s UNSATISFIABLE"; exit 20 ;;
garbage) printf 'x\001\002 s SATISFIABLE\nv 1 2\n\377\n'; exit 0 ;;
stubborn) trap '' TERM; sleep 30; exit 0 ;;
crash) kill -SEGV $$ ;;
fail) echo "fake: cannot read $2" >&2; exit 3 ;;
seed) echo "c seed $2"; echo "s UNKNOWN"; exit 0 ;;
esac
exit 1
