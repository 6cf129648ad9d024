#!/bin/sh
# A scripted contender for the bench tests: fake_solver.sh MODE [ARGUMENT] INSTANCE.
#   model "LITS"  s SATISFIABLE and the given literals as its model (right or wrong)
#   unsat         s UNSATISFIABLE, exit 20
#   garbage       bytes that are no answer, exit 0
#   stubborn      ignores SIGTERM (and so does its sleep) and runs on
#   crash         dies of SIGSEGV
#   fail          a message on standard error, exit 3
#   seed N        c seed N, s UNKNOWN
#   plain FILE    s UNKNOWN when FILE is plain DIMACS (a p line before any clause, no '%' line),
#                 else exit 3
#   --version     prints "fake solver 2.1" (the first line), exit 0
mode=$1
case $mode in
model) printf 'c fake\ns SATISFIABLE\nv %s 0\n' "$2"; exit 10 ;;
unsat) echo "s UNSATISFIABLE"; exit 20 ;;
garbage) printf 'x\001\002 s SATISFIABLE\nv 1 2\n\377\n'; exit 0 ;;
stubborn) trap '' TERM; sleep 30; exit 0 ;;
crash) kill -SEGV $$ ;;
fail) echo "fake: cannot read $2" >&2; exit 3 ;;
seed) echo "c seed $2"; echo "s UNKNOWN"; exit 0 ;;
plain)
  if grep -v '^c' "$2" | head -n 1 | grep -q '^p cnf ' && ! grep -q '^%' "$2"; then
    echo "s UNKNOWN"; exit 0
  fi
  echo "fake: $2 is not plain DIMACS" >&2; exit 3 ;;
--version) printf '\n  fake solver 2.1\nbuilt today\n'; exit 0 ;;
esac
exit 1
