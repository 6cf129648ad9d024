"""zun.Solver, the PySAT-shaped layer, against the zun command ($ZUN_COMMAND) with the built
plug-in ($ZUN_PLUGIN), and its interrupt against the stand-in ($ZUN_TEST_FAKE_PLUGIN)."""

import dataclasses
import json
import os
import random
import subprocess
import tempfile
import threading
import time
import unittest

import zun
from zun import _arguments, _solve


def refuted(clauses, n):
    """The host library's verdict on clauses: cleaning, then unit propagation."""
    return _solve.refuted(_solve.host_formula(n, *_arguments.flatten(clauses, n)))


def dimacs(clauses, n):
    lines = [f"p cnf {n} {len(clauses)}"] + [" ".join(map(str, c + [0])) for c in clauses]
    return "\n".join(lines) + "\n"


def command_run(command, *arguments, text=None):
    """zun solve --json on DIMACS text (or on generation options); the record and the exit code."""
    with tempfile.NamedTemporaryFile("w", suffix=".cnf") as file:
        if text is not None:
            file.write(text)
            file.flush()
            arguments += (file.name,)
        done = subprocess.run([command, "solve", "--json", *arguments], capture_output=True,
                              text=True)
    return json.loads(done.stdout), done.returncode


class AgainstTheCommand(unittest.TestCase):
    def setUp(self):
        self.command = os.environ.get("ZUN_COMMAND")
        if not os.environ.get("ZUN_PLUGIN") or not self.command:
            self.skipTest("ZUN_PLUGIN and ZUN_COMMAND are needed")

    def assert_same_run(self, solver, status, expected):
        statistics = solver.statistics
        self.assertEqual(statistics.outcome, expected["outcome"])
        for field in ("saves", "fuel_used", "fuel_remaining", "signature", "unsatisfiable",
                      "malformed_saves", "unsatisfied_clauses"):
            self.assertEqual(getattr(statistics, field), expected[field], field)
        self.assertEqual(status, True if expected["outcome"] == "solved" else
                         False if expected["unsatisfiable"] else None)
        if status:
            self.assertEqual("".join("1" if l > 0 else "0" for l in solver.get_model()),
                             expected["solution"])

    def test_generated_challenges_run_as_the_command_runs_them(self):
        cases = [  # seed, variables, clauses per thousand, fuel, hyperparameters
            (5, 100, 4000, None, None),  # sparse, solved
            (3, 60, 3000, None, None),
            (9, 200, 4267, None, {"max_fuel_high": 2e7}),  # dense, flip limit reached
            (11, 150, 4300, 200000, None),  # fuel exhausted
            ("ab" * 32, 50, 4100, None, None),
        ]
        for seed, variables, density, fuel, hyperparameters in cases:
            with self.subTest(seed=seed, variables=variables, density=density, fuel=fuel):
                formula = zun.generate(seed, variables, density)
                options = ["--seed", str(seed), "--variables", str(variables),
                           "--clauses-per-thousand", str(density)]
                if fuel is not None:
                    options += ["--fuel", str(fuel)]
                if hyperparameters is not None:
                    options += ["--hyperparameters", json.dumps(hyperparameters)]
                expected, _ = command_run(self.command, *options)
                with zun.Solver(seed=formula.seed, fuel=fuel,
                                hyperparameters=hyperparameters) as solver:
                    solver.append_formula(formula)
                    self.assert_same_run(solver, solver.solve(), expected)

    def test_a_file_read_with_read_dimacs_runs_as_the_command_runs_it(self):
        rng = random.Random(17)
        clauses = [[rng.choice((-1, 1)) * rng.randint(1, 40) for _ in range(3)] for _ in range(150)]
        text = dimacs(clauses, 45)  # five variables no clause names: the solver sees them too
        with tempfile.NamedTemporaryFile("w", suffix=".cnf") as file:
            file.write(text)
            file.flush()
            formula = zun.read_dimacs(file.name)
        self.assertEqual(formula.num_variables, 45)
        expected, _ = command_run(self.command, text=text)
        solver = zun.Solver(bootstrap_with=formula)
        self.assert_same_run(solver, solver.solve(), expected)
        self.assertEqual(len(solver.get_model() or [0] * 45), 45)

    def test_a_formula_handed_over_as_read_runs_as_its_clauses_do(self):
        rng = random.Random(29)
        clauses = [[rng.choice((-1, 1)) * rng.randint(1, 30) for _ in range(3)] for _ in range(90)]
        with tempfile.NamedTemporaryFile("w", suffix=".cnf") as file:
            file.write(dimacs(clauses, 33))
            file.flush()
            read = lambda: zun.read_dimacs(file.name)  # noqa: E731
            as_lists = zun.solve(clauses, 33, seed=4)
            as_read = zun.solve(read(), seed=4)
            self.assertEqual(as_read.assignment, as_lists.assignment)
            self.assertEqual(as_read.statistics.signature, as_lists.statistics.signature)
            with zun.Solver(bootstrap_with=zun.CNF(from_file=file.name), seed=4) as solver:
                self.assertEqual((solver.nof_clauses(), solver.nof_vars()), (90, 33))
                solver.solve()
                self.assertEqual(solver.statistics.signature, as_lists.statistics.signature)
                # A clause added takes the formula over: the runs are those of its lists.
                solver.add_clause([31])
                solver.solve(assumptions=[-32])
                expected = zun.solve(clauses + [[31], [-32]], 33, seed=4).statistics
                self.assertEqual(solver.nof_clauses(), 91)
                self.assertEqual(solver.statistics.signature, expected.signature)

    def test_refutation_agrees_with_the_command_formula_for_formula(self):
        seed = 20261225
        rng = random.Random(seed)
        verdicts = set()
        for case in range(40):
            n = rng.randint(2, 7)
            lengths = [rng.choice((1, 1, 2, 3)) for _ in range(rng.randint(1, 3 * n))]
            clauses = [[rng.choice((-1, 1)) * rng.randint(1, n) for _ in range(length)]
                       for length in lengths]
            with self.subTest(case=case, seed=seed, clauses=clauses):
                expected, code = command_run(self.command, text=dimacs(clauses, n))
                with zun.Solver(bootstrap_with=clauses) as solver:
                    solver.append_formula(zun.Formula(clauses=[], num_variables=n))
                    status = solver.solve()
                self.assert_same_run(solver, status, expected)
                self.assertEqual(code, 20 if status is False else 10 if status else 0)
                verdicts.add(status)
        self.assertEqual(verdicts, {True, False})  # the table reaches both answers


    def test_each_solve_runs_the_clauses_as_they_are_at_that_call(self):
        rng = random.Random(41)
        base = [[rng.choice((-1, 1)) * rng.randint(1, 12) for _ in range(3)] for _ in range(40)]
        steps = [  # clauses added before the call (none: the same formula again), assumptions
            ([], []),
            ([], []),
            ([[5], [-6, 7]], []),
            ([], [-7]),  # assumptions are this call's alone
            ([[-5, 6]], []),
            ([[13, -2]], []),  # a new variable
            ([[-7]], []),  # with 5 and 5 -> 6 -> 7: refuted by propagation
            ([], []),
        ]
        clauses = [list(clause) for clause in base]
        with zun.Solver(bootstrap_with=base, seed=3) as solver:
            for step, (added, assumptions) in enumerate(steps):
                for clause in added:
                    solver.add_clause(clause)
                clauses += added
                with self.subTest(step=step, added=added, assumptions=assumptions):
                    status = solver.solve(assumptions=assumptions)
                    n = max(abs(l) for c in clauses + [assumptions] for l in c)
                    fresh = zun.solve(clauses + [[a] for a in assumptions], n, seed=3)
                    self.assertEqual(solver.statistics, dataclasses.replace(
                        fresh.statistics, wall_seconds=solver.statistics.wall_seconds))
                    self.assertEqual(solver.get_model(), fresh.assignment if status else None)
                    self.assertEqual(status, True if fresh.statistics.outcome == "solved" else
                                     False if fresh.statistics.unsatisfiable else None)
                    self.assertEqual(solver.propagate()[0], not refuted(clauses, n))
            self.assertIs(status, False)  # the last steps reach the refutation


class Refutation(unittest.TestCase):
    def test_cleaning_then_propagation(self):
        cases = [  # clauses, refuted
            ([[1], [-1]], True),
            ([[1], [-1, 2], [-2, 3, 4]], False),  # leaves (3, 4)
            ([[-2, 3, 4], [1], [-1, 2], [-3], [-4]], True),  # needs a later unit first
            ([[1], [1, 2]], False),  # no clause left
            ([[3, 3, 3], [-3]], True),  # cleaning makes (3) a unit
            ([[1, 1, -1], [-1]], False),  # a tautology is dropped, not a unit
            ([[1, -1]], False),
            ([[]], True),  # an empty clause
            ([[1, 2], [], [3]], True),
            ([[1, 2], [-1, 2], [1, -2], [-1, -2]], False),  # unsatisfiable, but no unit
            ([[1], [-1, 2], [-2, 3], [-3, -1]], True),  # a chain back to the start
            # One clause length throughout: units only from clauses of one repeated literal.
            ([[3, 3], [-3, -3]], True),
            ([[2, 2, 2], [-2, 1, 1], [-1, -1, -1]], True),
            ([[2, 2, 1], [-2, 1, 1], [-1, -1, 2]], False),
        ]
        for clauses, verdict in cases:
            with self.subTest(clauses=clauses):
                self.assertEqual(refuted(clauses, 4), verdict)

    def test_a_long_chain_is_linear(self):
        # x_i or not x_{i+1}, with x_n forced true and x_1 false: propagation walks the whole
        # chain, which the solver's passes do one link a pass when the chain runs backwards.
        n = 200000
        clauses = [[i, -(i + 1)] for i in range(1, n)] + [[n], [-1]]
        started = time.monotonic()
        self.assertTrue(refuted(clauses, n))
        self.assertLess(time.monotonic() - started, 60)


def pigeonhole(holes):
    """holes + 1 pigeons in holes holes, one variable per pigeon and hole: unsatisfiable, and no
    unit for propagation to start from."""
    var = lambda pigeon, hole: pigeon * holes + hole + 1  # noqa: E731
    clauses = [[var(p, h) for h in range(holes)] for p in range(holes + 1)]
    clauses += [[-var(p, h), -var(q, h)] for h in range(holes)
                for p in range(holes + 1) for q in range(p + 1, holes + 1)]
    return clauses


class PySATShaped(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("ZUN_PLUGIN"):
            self.skipTest("ZUN_PLUGIN is not set")

    def test_pysat_documentation_snippets(self):
        # Each written for PySAT as its documentation shows it, ported by changing the import
        # and the solver's name: the results a local-search solver can give are the same.
        # 1. Its README's first example: add_clause, solve, get_model, delete.
        #    g = Glucose3(); g.add_clause([-1, 2]); g.add_clause([-2, 3])
        #    print(g.solve()); print(g.get_model()); g.delete()
        g = zun.Solver(name="vorant")
        g.add_clause([-1, 2])
        g.add_clause([-2, 3])
        self.assertIs(g.solve(), True)
        model = g.get_model()
        self.assertTrue(all(-l in model or l in model for l in (1, 2, 3)))
        self.assertTrue((-1 in model or 2 in model) and (-2 in model or 3 in model))
        g.delete()
        # 2. Solver.enum_models: every model of [[-1, 2], [-2, 3]], each blocked in turn.
        #    with Solver(bootstrap_with=[[-1, 2], [-2, 3]]) as s:
        #        for m in s.enum_models(): print(m)
        with zun.Solver(bootstrap_with=[[-1, 2], [-2, 3]]) as s:
            models = [tuple(m) for m in s.enum_models()]
            # The blocking clauses leave no model, which a local search cannot prove: the last
            # call ends without one, as unknown unless propagation refutes the rest.
            self.assertIsNot(s.get_status(), True)
        self.assertEqual(sorted(models), sorted([(-1, -2, -3), (-1, -2, 3), (-1, 2, 3),
                                                 (1, 2, 3)]))
        #    with Solver(bootstrap_with=[[-1, 2], [-2, 3]]) as s:
        #        for m in s.enum_models(assumptions=[1]): print(m)     # [1, 2, 3]
        with zun.Solver(bootstrap_with=[[-1, 2], [-2, 3]]) as s:
            self.assertEqual(list(s.enum_models(assumptions=[1])), [[1, 2, 3]])
            self.assertIs(s.get_status(), False)  # 1 forces 2 and 3, which the block refutes
        # 3. Solver.solve_limited with conf_budget on a pigeonhole formula: the budget runs out
        #    and the status is unknown.
        #    with MinisatGH(bootstrap_with=PHP(nof_holes=20).clauses) as m:
        #        m.conf_budget(2000); m.solve_limited(); m.get_status()  # None
        with zun.Solver(bootstrap_with=pigeonhole(6)) as m:
            m.conf_budget(2000)
            self.assertIsNone(m.solve_limited())
            self.assertIsNone(m.get_status())
            self.assertEqual(m.statistics.outcome, "fuel_exhausted")
            self.assertGreater(m.statistics.fuel_used, 2000)  # the block that overdrew, whole

    def test_a_ported_snippet_with_assumptions(self):
        with zun.Solver(bootstrap_with=[[-1, 2], [-2, 3]], use_timer=True) as s:
            s.add_clause([1])
            self.assertTrue(s.solve())
            self.assertEqual(s.get_model(), [1, 2, 3])
            self.assertIs(s.get_status(), True)
            self.assertFalse(s.solve(assumptions=[-3]))  # 1 forces 2 forces 3
            self.assertIsNone(s.get_model())
            self.assertTrue(s.solve())  # the assumption held for that call only
            s.append_formula([[4, 5], [-4, 5]])
            self.assertTrue(s.solve_limited(assumptions=[4]))
            self.assertIn(4, s.get_model())
            self.assertEqual((s.nof_vars(), s.nof_clauses()), (5, 5))
            totals = s.accum_stats()
            self.assertGreater(s.time(), 0)
            self.assertGreaterEqual(s.time_accum(), s.time())
        self.assertEqual(totals["solves"], 4)
        self.assertGreaterEqual(totals["saves"], 4)
        self.assertIsInstance(totals["fuel_used"], int)
        self.assertGreater(totals["wall_seconds"], 0)
        self.assertEqual(zun.Solver().time_accum(), 0.0)  # measured only with use_timer

    def test_propagate_as_pysat_documents_it(self):
        # Solver.propagate's example: at most one of 1..5, pairwise; assuming 1 excludes the
        # rest, and a unit 2 added then clashes with it.
        #    g = Glucose3(bootstrap_with=CardEnc.atmost(lits=range(1, 6), bound=1).clauses)
        #    g.propagate(assumptions=[1])   # (True, [1, -2, -3, -4, -5])
        #    g.add_clause([2]); g.propagate(assumptions=[1])   # (False, [])
        at_most_one = [[-a, -b] for a in range(1, 6) for b in range(a + 1, 6)]
        with zun.Solver(bootstrap_with=at_most_one) as g:
            self.assertEqual(g.propagate(assumptions=[1]), (True, [1, -2, -3, -4, -5]))
            self.assertEqual(g.propagate(), (True, []))
            g.add_clause([2])
            self.assertEqual(g.propagate(assumptions=[1]), (False, []))
            # The formula's own unit is not the assumptions' doing; a new variable may be assumed.
            self.assertEqual(g.propagate(assumptions=[7, 2], phase_saving=2), (True, [7]))
        with zun.Solver(bootstrap_with=zun.CNF(from_clauses=[[-1, 2], [-2, 3]])) as g:
            self.assertEqual(g.propagate([1]), (True, [1, 2, 3]))
        for phase_saving, error in ((3, ValueError), ("full", ValueError)):
            with self.assertRaises(error):
                zun.Solver(bootstrap_with=[[1, 2]]).propagate([1], phase_saving=phase_saving)
        with self.assertRaises(ValueError):
            zun.Solver(bootstrap_with=[[1, 2]]).propagate([0])

    def test_get_core_after_a_refutation_under_assumptions(self):
        with zun.Solver(bootstrap_with=[[-1, 2], [-2, 3]]) as s:
            self.assertIsNone(s.get_core())  # nothing solved yet
            # 1 forces 3, which -3 refutes; 5 and the repeated 1 play no part.
            self.assertIs(s.solve_limited(assumptions=[5, 1, -3, 1]), False)
            self.assertEqual(s.get_core(), [1, -3])
            self.assertIs(s.solve(assumptions=[1]), True)
            self.assertIsNone(s.get_core())  # not after a model
            self.assertIs(s.solve(assumptions=[-3, 2]), False)
            self.assertEqual(s.get_core(), [-3, 2])
        with zun.Solver(bootstrap_with=[[1], [-1, 2], [-2]]) as s:
            self.assertIs(s.solve(assumptions=[3]), False)
            self.assertEqual(s.get_core(), [])  # refuted without the assumptions

    def test_set_phases_is_accepted_and_changes_no_run(self):
        with zun.Solver(bootstrap_with=pigeonhole(3), seed=7, fuel=20000) as plain, \
                zun.Solver(bootstrap_with=pigeonhole(3), seed=7, fuel=20000) as phased:
            plain.solve()
            phased.set_phases(literals=[-1, 2, -3])
            phased.solve()
            self.assertEqual(phased.statistics.signature, plain.statistics.signature)
            self.assertEqual(phased.statistics.fuel_used, plain.statistics.fuel_used)
            with self.assertRaises(ValueError):
                phased.set_phases([0])

    def test_budgets_are_fuel_for_solve_limited_alone(self):
        with zun.Solver(bootstrap_with=pigeonhole(4), fuel=10**7) as s:
            s.prop_budget(500)
            self.assertIsNone(s.solve_limited())
            self.assertEqual(s.statistics.fuel_used - s.statistics.fuel_remaining,
                             s.statistics.fuel_used - (500 - s.statistics.fuel_used))
            self.assertLess(s.statistics.fuel_remaining, 0)
            s.solve()  # solve() ignores the budget: the constructor's fuel
            self.assertGreater(s.statistics.fuel_used, 500)
            s.conf_budget(-1)  # no budget: the constructor's fuel again
            s.solve_limited()
            self.assertGreater(s.statistics.fuel_used, 500)

    def test_supports_no_cardinality_constraints(self):
        solver = zun.Solver()
        self.assertIs(solver.supports_atmost(), False)
        with self.assertRaises(NotImplementedError) as raised:
            solver.add_atmost([1, 2, 3], 1)
        self.assertIn("no native cardinality constraints", str(raised.exception))

    def test_nothing_to_assign_is_decided_without_a_run(self):
        self.assertIs(zun.Solver().solve(), True)
        solver = zun.Solver(bootstrap_with=[[]])
        self.assertIs(solver.solve(), False)
        self.assertIsNone(solver.statistics)

    def test_bad_clauses_and_options_are_refused_at_once(self):
        deleted = zun.Solver(bootstrap_with=[[1]])
        deleted.delete()
        cases = [
            (lambda: zun.Solver().add_clause([1, True]), TypeError, "2: True is not an int"),
            (lambda: zun.Solver().add_clause([0]), ValueError, "0 is not a literal"),
            (lambda: zun.Solver().add_clause([2**31]), ValueError, "2147483648 is not a literal"),
            (lambda: zun.Solver().add_clause(7), TypeError, "is not an iterable of ints"),
            (lambda: zun.Solver().solve(assumptions=[1.5]), TypeError, "1.5 is not an int"),
            (lambda: zun.Solver(fuel=True), TypeError, "fuel must be an int"),
            (lambda: zun.Solver(timeout=0), ValueError, "timeout must be a positive"),
            (lambda: zun.Solver(seed="xyz"), ValueError, "64 hex digits"),
            (lambda: zun.Solver(plugin="/nonexistent.so"), FileNotFoundError, "no plug-in at"),
            (lambda: zun.Solver(name="g3"), ValueError,
             "this module has one solver, 'vorant', not 'g3'"),
            (lambda: zun.Solver(5), TypeError, "name must be a solver name (str), not int"),
            (lambda: zun.Solver(incr=True), TypeError, "unknown keyword 'incr'"),
            (lambda: zun.Solver().conf_budget(1.5), TypeError, "conf_budget takes an int"),
            (lambda: zun.Solver().prop_budget(2**63), ValueError, "prop_budget must lie in"),
            (lambda: deleted.solve(), ValueError, "this Solver was deleted"),
            (lambda: deleted.add_clause([1]), ValueError, "this Solver was deleted"),
            (lambda: deleted.append_formula([[2]]), ValueError, "this Solver was deleted"),
            (lambda: deleted.interrupt(), ValueError, "this Solver was deleted"),
        ]
        for call, error, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(error) as raised:
                    call()
                self.assertIn(message, str(raised.exception))


class Interrupt(unittest.TestCase):
    def setUp(self):
        self.plugin = os.environ.get("ZUN_TEST_FAKE_PLUGIN")
        if not self.plugin:
            self.skipTest("ZUN_TEST_FAKE_PLUGIN is not set")

    def test_interrupt_from_another_thread_ends_the_worker(self):
        with zun.Solver(plugin=self.plugin, hyperparameters="save0 hang", timeout=60) as solver:
            solver.add_clause([-1])
            threading.Timer(0.3, solver.interrupt).start()
            started = time.monotonic()
            self.assertIsNone(solver.solve())
            self.assertLess(time.monotonic() - started, 30)
            self.assertEqual(solver.statistics.outcome, "interrupted")
            self.assertEqual(solver.statistics.saves, 1)
            self.assertEqual(os.waitpid(-1, os.WNOHANG), (0, 0))  # killed and reaped: the
            # waiting workers are all that is left
            # Until cleared, as in PySAT, a solve() ends at once without a run.
            self.assertIsNone(solver.solve())
            self.assertIsNone(solver.statistics)
            solver.clear_interrupt()
            threading.Timer(0.3, solver.interrupt).start()
            self.assertIsNone(solver.solve())
            self.assertEqual(solver.statistics.outcome, "interrupted")
            self.assertEqual(solver.accum_stats()["solves"], 2)
        # Told to stop, the command does not look for a refutation either.
        with zun.Solver(plugin=self.plugin, hyperparameters="save0 hang") as solver:
            solver.append_formula([[1], [-1]])
            threading.Timer(0.3, solver.interrupt).start()
            self.assertIsNone(solver.solve())
            self.assertFalse(solver.statistics.unsatisfiable)


if __name__ == "__main__":
    unittest.main()
