"""zun.solve against the built plug-in ($ZUN_PLUGIN) and a stand-in ($ZUN_TEST_FAKE_PLUGIN)."""

import contextlib
import ctypes
import fcntl
import json
import mmap
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import unittest
from unittest import mock

import zun
from zun import _arguments, _host


def numpy_module():
    """numpy: this Python's own, or else Debian's build for this Python version (scripts/setup
    installs python3-numpy); None when neither imports."""
    with contextlib.suppress(ImportError):
        import numpy
        return numpy
    debian = "/usr/lib/python3/dist-packages"
    if not os.path.isdir(os.path.join(debian, "numpy")):
        return None
    sys.path.append(debian)
    try:
        import numpy
        return numpy
    except ImportError:
        return None
    finally:
        sys.path.remove(debian)


def satisfied(clauses, assignment):
    """An independent check: every clause holds a literal of the assignment."""
    true = set(assignment)
    return all(any(literal in true for literal in clause) for clause in clauses)


def random_formula(rng, n, m, k=3):
    return [[rng.choice((-1, 1)) * rng.randint(1, n) for _ in range(k)] for _ in range(m)]


@contextlib.contextmanager
def captured(fd):
    """Sends what is written on fd to a temporary file for the block; yields a function that
    reads it back."""
    with tempfile.TemporaryFile() as file:
        saved = os.dup(fd)
        os.dup2(file.fileno(), fd)
        try:
            yield lambda: (file.seek(0), file.read())[1]
        finally:
            os.dup2(saved, fd)
            os.close(saved)


def run_command(command, *options, text):
    """zun solve --json on a formula given as DIMACS text; the parsed record."""
    with tempfile.NamedTemporaryFile("w", suffix=".cnf") as formula:
        formula.write(text)
        formula.flush()
        solved = subprocess.run([command, "solve", *options, "--json", formula.name],
                                capture_output=True, text=True)
    return json.loads(solved.stdout)


# The line the stand-in writes on standard error when it acts out an allocation failure.
ALLOCATION_FAILURE = "vorant: memory allocation of 1099511627776 bytes with alignment 64 failed"


class RealPlugin(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("ZUN_PLUGIN"):
            self.skipTest("ZUN_PLUGIN is not set")

    def test_an_empty_formula_is_solved_by_the_all_false_save(self):
        assignment, stats = zun.solve([], 4, seed=1)
        self.assertEqual(assignment, [-1, -2, -3, -4])
        self.assertEqual(stats.outcome, "solved")
        self.assertGreaterEqual(stats.saves, 1)
        self.assertEqual(stats.exit_status, 0)
        for counter in (stats.fuel_used, stats.signature, stats.memory_total, stats.memory_max):
            self.assertIsInstance(counter, int)

    def test_every_returned_assignment_satisfies_the_clauses(self):
        seed = 20261222
        rng = random.Random(seed)
        for case in range(6):
            n = rng.randint(3, 40)
            clauses = random_formula(rng, n, rng.randint(1, 4 * n))
            with self.subTest(case=case, seed=seed):
                assignment, stats = zun.solve(clauses, n, seed=case)
                self.assertIn(stats.outcome, ("solved", "unsolved"))
                if assignment is not None:
                    self.assertEqual(stats.outcome, "solved")
                    self.assertEqual([abs(l) for l in assignment], list(range(1, n + 1)))
                    self.assertTrue(satisfied(clauses, assignment))

    def test_a_run_is_repeatable(self):
        rng = random.Random(7)
        clauses = random_formula(rng, 30, 100)
        first = zun.solve(clauses, 30, seed="ab" * 32)
        second = zun.solve(clauses, 30, seed=bytes.fromhex("ab" * 32))
        self.assertEqual(first.assignment, second.assignment)
        for field in ("outcome", "saves", "fuel_used", "signature", "memory_total", "memory_max"):
            self.assertEqual(getattr(first.statistics, field), getattr(second.statistics, field))

    def test_the_default_plugin_follows_zun_plugin_and_its_file(self):
        real, stand_in = os.environ["ZUN_PLUGIN"], os.environ.get("ZUN_TEST_FAKE_PLUGIN")
        if not stand_in:
            self.skipTest("ZUN_TEST_FAKE_PLUGIN is not set")
        with tempfile.TemporaryDirectory() as folder:
            copy = os.path.join(folder, "copy.so")
            shutil.copyfile(real, copy)
            steps = [  # what ZUN_PLUGIN names, whether the copy is removed first, outcome or error
                (copy, False, "solved"),
                (stand_in, False, "unsolved"),  # its empty script saves nothing
                (copy, True, "which is not a file"),  # the file found before is gone
                (os.path.join(folder, "absent.so"), False, "which is not a file"),
                (real, False, "solved"),
            ]
            try:
                for step, (named, remove, expected) in enumerate(steps):
                    with self.subTest(step=step, named=named):
                        os.environ["ZUN_PLUGIN"] = named
                        if remove:
                            os.remove(copy)
                        if expected in ("solved", "unsolved"):
                            _, stats = zun.solve([[1, 2], [-1]], 2)
                            self.assertEqual(stats.outcome, expected)
                        else:
                            with self.assertRaisesRegex(FileNotFoundError, expected):
                                zun.solve([[1, 2], [-1]], 2)
            finally:
                os.environ["ZUN_PLUGIN"] = real

    def test_hyperparameters_reach_the_plugin(self):
        assignment, stats = zun.solve([[1]], 1, hyperparameters="{not json")
        self.assertIsNone(assignment)
        self.assertEqual(stats.outcome, "plugin_error")
        self.assertEqual(stats.error, "Panic occurred calling solve_challenge")
        _, stats = zun.solve([[1]], 1, hyperparameters={"max_fuel_low": 1e6})
        self.assertIn(stats.outcome, ("solved", "unsolved"))

    def test_exhaustion_reports_the_overdraw_as_the_command_does(self):
        command = os.environ.get("ZUN_COMMAND")
        for fuel in (1, 200):
            with self.subTest(fuel=fuel):
                assignment, stats = zun.solve([[1, 2], [-1, 2]], 2, fuel=fuel)
                if stats.outcome != "fuel_exhausted" and stats.fuel_used == 0:
                    self.skipTest("this plug-in charges no fuel (built without the metering pass)")
                self.assertEqual(stats.outcome, "fuel_exhausted")
                self.assertEqual(stats.exit_status, 87)
                self.assertIsInstance(stats.signature, int)
                self.assertGreater(stats.fuel_used, fuel)  # the block that overdrew, charged whole
                self.assertEqual(stats.fuel_used, fuel - stats.fuel_remaining)
                if assignment is not None:
                    self.assertTrue(satisfied([[1, 2], [-1, 2]], assignment))
                if command:
                    expected = run_command(command, "--fuel", str(fuel),
                                           text="p cnf 2 2\n1 2 0\n-1 2 0\n")
                    self.assertEqual(stats.fuel_used, expected["fuel_used"])
                    self.assertEqual(stats.fuel_remaining, expected["fuel_remaining"])
                    self.assertEqual(stats.signature, expected["signature"])
                    memory = (stats.memory_current, stats.memory_total, stats.memory_max)
                    self.assertEqual(memory, tuple(expected["memory"].values()))

    def test_agrees_with_the_zun_command_run_for_run(self):
        command = os.environ.get("ZUN_COMMAND")
        if not command:
            self.skipTest("ZUN_COMMAND is not set")
        cases = [  # seed, variables, clauses per thousand, hyperparameters
            (5, 100, 4000, None),  # sparse, solved
            (3, 60, 3000, None),
            (9, 200, 4267, '{"max_fuel_high": 2e7}'),  # dense, flip limit reached
            (1, 300, 4200, '{"max_fuel_low": 1e7}'),
        ]
        for seed, variables, density, hyperparameters in cases:
            difficulty = ["--seed", str(seed), "--variables", str(variables),
                          "--clauses-per-thousand", str(density)]
            options = ["--hyperparameters", hyperparameters] if hyperparameters else []
            with self.subTest(seed=seed, variables=variables, density=density):
                generated = subprocess.run([command, "generate", *difficulty, "--format", "json"],
                                           check=True, capture_output=True, text=True)
                challenge = json.loads(generated.stdout)
                solved = subprocess.run([command, "solve", *difficulty, *options, "--json"],
                                        capture_output=True, text=True)
                expected = json.loads(solved.stdout)
                assignment, stats = zun.solve(challenge["clauses"], challenge["num_variables"],
                                              seed=challenge["seed"],
                                              hyperparameters=hyperparameters)
                self.assertEqual(stats.outcome, expected["outcome"])
                self.assertEqual(stats.saves, expected["saves"])
                self.assertEqual(stats.fuel_used, expected["fuel_used"])
                self.assertEqual(stats.signature, expected["signature"])
                memory = (stats.memory_current, stats.memory_total, stats.memory_max)
                self.assertEqual(memory, tuple(expected["memory"][k] for k in ("current", "total", "max")))
                if expected["solution"] is not None and expected["outcome"] == "solved":
                    self.assertEqual("".join("1" if l > 0 else "0" for l in assignment),
                                     expected["solution"])


# The stand-in's script before each acted-out ending: counters moved as if work had run, then the
# all-false assignment saved.
PREAMBLE = "burn save0 "
BURNT_SIGNATURE = 0x5EED ^ 0xABCDEF


class StandIn(unittest.TestCase):
    """Each way a worker can end, acted out by the stand-in plug-in (tests/support/scripted_plugin)."""

    def setUp(self):
        self.plugin = os.environ.get("ZUN_TEST_FAKE_PLUGIN")
        if not self.plugin:
            self.skipTest("ZUN_TEST_FAKE_PLUGIN is not set")

    def run_mode(self, mode, clauses=((-1,),), n=2, **options):
        return zun.solve([list(c) for c in clauses], n, plugin=self.plugin,
                         hyperparameters=PREAMBLE + mode, **options)

    def test_exhaustion_keeps_the_caller_alive_and_its_output_clean(self):
        with captured(1) as output:
            assignment, stats = self.run_mode("exhaust", fuel=1000)
            self.assertEqual(output(), b"")
        self.assertEqual(stats.outcome, "fuel_exhausted")
        self.assertEqual(stats.signature, BURNT_SIGNATURE)
        # The counters as the process exits: the stand-in's exhaustion leaves 5 overdrawn.
        self.assertEqual((stats.fuel_used, stats.fuel_remaining), (1005, -5))
        self.assertEqual((stats.memory_current, stats.memory_total, stats.memory_max),
                         (-7, 4096, 2048))
        self.assertEqual(stats.saves, 1)
        self.assertEqual(assignment, [-1, -2])  # the save before the end satisfies [[-1]]

    def test_each_way_a_run_ends(self):
        cases = [
            # mode, outcome, assignment, saves
            ("", "solved", [-1, -2], 1),
            ("save1", "unsolved", None, 2),  # the last save breaks [-1]
            ("save-short", "unsolved", None, 2),  # a save of n - 1 values is never a solution
            ("error", "plugin_error", [-1, -2], 1),
            ("exit3", "plugin_error", [-1, -2], 1),  # ended its process without the signature
            ("crash", "crashed", [-1, -2], 1),
            ("abort", "crashed", [-1, -2], 1),  # an abort without the allocation-failure line
            ("oom abort", "out_of_memory", [-1, -2], 1),
            ("oom crash", "crashed", [-1, -2], 1),  # the line, but not the abort that follows it
        ]
        for mode, outcome, assignment, saves in cases:
            with self.subTest(mode=mode), captured(2):
                result = self.run_mode(mode)
                self.assertEqual(result.statistics.outcome, outcome)
                self.assertEqual(result.assignment, assignment)
                self.assertEqual(result.statistics.saves, saves)
        stats = self.run_mode("error").statistics
        self.assertEqual(stats.error, "scripted failure")
        self.assertEqual((stats.fuel_used, stats.signature), (1234, BURNT_SIGNATURE))
        self.assertEqual((stats.memory_current, stats.memory_total, stats.memory_max),
                         (-7, 4096, 2048))
        self.assertEqual(self.run_mode("crash").statistics.signal, signal.SIGSEGV)
        self.assertIn("exit status 3", self.run_mode("exit3").statistics.error)
        with captured(2):
            runs = {mode: self.run_mode(mode).statistics
                    for mode in ("oom abort", "abort", "oom crash")}
        self.assertEqual(runs["oom abort"].error, ALLOCATION_FAILURE)
        self.assertEqual(runs["oom abort"].signal, signal.SIGABRT)
        self.assertIsNone(runs["oom abort"].memory_max)  # the counters died with the worker
        self.assertEqual(runs["abort"].signal, signal.SIGABRT)
        self.assertIsNone(runs["abort"].error)  # as the command: the signal says it all
        self.assertEqual(runs["oom crash"].signal, signal.SIGSEGV)

    def test_standard_error_reaches_the_caller_and_its_last_line_is_found(self):
        # 3 MiB on both streams before the allocation-failure line: more than the worker keeps.
        with captured(1) as output, captured(2) as errors:
            assignment, stats = self.run_mode("loud oom abort")
            self.assertEqual(output(), b"")
            passed_on = errors()
        self.assertEqual(stats.outcome, "out_of_memory")
        self.assertEqual(stats.error, ALLOCATION_FAILURE)
        self.assertEqual(assignment, [-1, -2])
        # As the command passes it on: the last MiB the worker keeps, its last line whole.
        self.assertEqual(len(passed_on), 1 << 20)
        self.assertTrue(passed_on.endswith(ALLOCATION_FAILURE.encode() + b"\n"))

    def test_the_zun_command_ends_each_acted_out_run_the_same_way(self):
        command = os.environ.get("ZUN_COMMAND")
        if not command:
            self.skipTest("ZUN_COMMAND is not set")
        with tempfile.NamedTemporaryFile("w", suffix=".cnf") as formula:
            formula.write("p cnf 2 1\n-1 0\n")
            formula.flush()
            modes = ("", "save1", "error", "exit3", "crash", "abort", "oom abort", "oom crash",
                     "exhaust", "exit87", "exit0", "save-short", "save-two", "relay save-short",
                     "relay save-two", "print", "flood", "save1 save0")
            for mode in modes:
                with self.subTest(mode=mode):
                    solved = subprocess.run([command, "solve", "--plugin", self.plugin,
                                             "--hyperparameters", PREAMBLE + mode, "--json",
                                             formula.name],
                                            capture_output=True, text=True)
                    expected = json.loads(solved.stdout)
                    with captured(2):
                        stats = self.run_mode(mode).statistics
                    self.assertEqual(stats.outcome, expected["outcome"])
                    if expected["outcome"] == "crashed":
                        self.assertEqual(stats.signal, expected["signal"])
                    if expected["outcome"] in ("out_of_memory", "plugin_error"):
                        self.assertEqual(stats.error, expected["error"])
                    for field in ("fuel_used", "saves", "malformed_saves", "unsatisfied_clauses"):
                        self.assertEqual(getattr(stats, field), expected[field], field)

    def test_a_check_without_memory_leaves_the_result_standing(self):
        with mock.patch.object(zun._solve, "refuted", side_effect=MemoryError):
            assignment, stats = self.run_mode("save1")
        self.assertEqual((stats.outcome, stats.saves, stats.unsatisfied_clauses), ("unsolved", 2, 1))
        self.assertEqual((stats.unsatisfiable, stats.refutation_skipped), (False, True))

    def test_a_hanging_worker_is_killed_at_the_timeout(self):
        assignment, stats = self.run_mode("hang", timeout=0.5)
        self.assertEqual(stats.outcome, "timed_out")
        self.assertEqual(assignment, [-1, -2])
        self.assertLess(stats.wall_seconds, 30)

    def test_an_interrupted_call_leaves_no_worker_behind(self):
        class Interrupted(Exception):
            pass

        def interrupt(signum, frame):
            raise Interrupted()

        previous = signal.signal(signal.SIGALRM, interrupt)
        try:
            signal.setitimer(signal.ITIMER_REAL, 0.3)
            with self.assertRaises(Interrupted):
                self.run_mode("hang")
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
            signal.signal(signal.SIGALRM, previous)
        # Killed and reaped: the children left are the waiting workers and their spares.
        self.assertTrue(wait_until(lambda: set(children_of(os.getpid())) == waiting_pids()))


def waiting_pid(plugin):
    return _host.plugin(plugin).waiting_pid()


def waiting_pids():
    """The waiting workers of every plug-in this process has run, and the workers they keep
    forked ahead for the next run."""
    return ({loaded.waiting_pid() for loaded in _host._plugins.values()}
            | {pid for loaded in _host._plugins.values() for pid in loaded.spare_pids()}) - {-1, 0}


def spares_ahead():
    """How many runs' workers a waiting worker keeps forked ahead: a second one only where
    this process may run on more than one core."""
    return 2 if len(os.sched_getaffinity(0)) > 1 else 1


def children_of(pid):
    """The pids whose parent is pid, from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def alive(pid):
    """Running, not a zombie: a zombie has died and waits only to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_until(predicate, seconds=20.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


class Worker(StandIn):
    """The worker process's lifetime and its result channel."""

    def test_the_worker_dies_with_its_caller(self):
        script = ("import sys, zun; "
                  "zun.solve([[-1]], 2, plugin=sys.argv[1], hyperparameters='save0 hang')")
        for signum in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=signum.name):
                caller = subprocess.Popen([sys.executable, "-c", script, self.plugin])
                workers = []
                try:
                    self.assertTrue(wait_until(lambda: children_of(caller.pid)), "no worker")
                    workers = children_of(caller.pid)
                    caller.send_signal(signum)
                    caller.wait(timeout=20)
                    self.assertTrue(wait_until(lambda: not any(map(alive, workers)), 10),
                                    f"worker {workers} outlived its caller")
                finally:
                    caller.kill()
                    caller.wait()
                    for worker in filter(alive, workers):  # left by a failure: not for ever
                        os.kill(worker, signal.SIGKILL)

    def test_the_worker_holds_nothing_of_the_callers_but_its_channels(self):
        with tempfile.TemporaryFile() as held:
            held_fd = fcntl.fcntl(held.fileno(), fcntl.F_DUPFD, 50)
            listed = []

            def look():  # at the hanging run's worker, from outside
                runs = lambda: set(children_of(os.getpid())) - waiting_pids()  # noqa: E731
                spares = _host.plugin(self.plugin).spare_pids
                # The run's worker, and the next ones forked ahead once they are announced.
                self.assertTrue(wait_until(
                    lambda: len(runs()) == 1 and len(spares()) == spares_ahead()))
                (worker,) = runs()
                for pid in (worker, waiting_pid(self.plugin), spares()[0]):
                    listed.append(set(map(int, os.listdir(f"/proc/{pid}/fd"))))

            try:
                self.run_mode("", timeout=60)  # the waiting worker is there
                looking = threading.Thread(target=look)
                looking.start()
                stats = self.run_mode("hang", timeout=3).statistics
                looking.join()
            finally:
                os.close(held_fd)
        self.assertEqual(stats.outcome, "timed_out")
        worker, waiting, spare = listed
        self.assertNotIn(held_fd, worker | waiting | spare)
        self.assertEqual(len(worker), 4, worker)  # the standard streams and the result channel
        # The standard streams, the request channel and a pipe per spare for its word that it
        # has taken a run; the spare's request comes on a socket of its own, in the channel's
        # place.
        self.assertEqual(len(waiting), 4 + spares_ahead(), waiting)
        self.assertEqual(len(spare), 5, spare)
        self.assertLessEqual({0, 1, 2, 3}, waiting & spare)
        # A caller without standard streams gets pipes numbered 0 to 2: still apart.
        script = ("import os, sys, zun; os.close(0); os.close(1); "
                  "run = zun.solve([[-1]], 2, plugin=sys.argv[1], hyperparameters='save0'); "
                  "sys.stderr.write(run.statistics.outcome)")
        done = subprocess.run([sys.executable, "-c", script, self.plugin], capture_output=True,
                              text=True)
        self.assertEqual((done.returncode, done.stderr), (0, "solved"))

    def test_an_infinite_or_huge_timeout_is_no_limit(self):
        for timeout in (float("inf"), 1e300, 2**80, 10**400):
            with self.subTest(timeout=timeout):
                self.assertEqual(self.run_mode("", timeout=timeout).statistics.outcome,
                                 "solved")


class Arguments(unittest.TestCase):
    def test_bad_arguments_are_refused_before_anything_runs(self):
        cases = [
            (([[1, 0]], 2), {}, ValueError, "clause 1, literal 2: 0 does not name a variable 1 to 2"),
            (([[1], [3]], 2), {}, ValueError, "clause 2, literal 1: 3 does not name"),
            (([[1, "2"]], 2), {}, TypeError, "clause 1, literal 2: '2' is not an int"),
            (([[1.0]], 2), {}, TypeError, "clause 1, literal 1: 1.0 is not an int"),
            (([[-(2**31)]], 2**31 - 1), {}, ValueError, "-2147483648 does not name a variable"),
            (([[2**40]], 7), {}, ValueError, "1099511627776 does not name a variable"),
            (([], 0), {}, ValueError, "num_variables must lie in"),
            # Counts beyond the C ABI: refused naming the bound, before any memory is asked for.
            (([[1]], 2**31), {}, ValueError, "num_variables must lie in [1, 2147483647] (the "
             "largest variable a 32-bit literal names), not 2147483648"),
            (([[1]], 2**64), {}, ValueError, "not 18446744073709551616"),
            (([[1]], 2), {"fuel": 2**63}, ValueError, "fuel must lie in [0, 9223372036854775807]"),
            (([], 2), {"seed": b"short"}, ValueError, "32 bytes, not 5"),
            (([], 2), {"seed": "xyz"}, ValueError, "64 hex digits"),
            (([], 2), {"seed": -1}, ValueError, "seed must lie in"),
            (([], 2), {"fuel": -5}, ValueError, "fuel must lie in"),
            (([], 2), {"timeout": 0}, ValueError, "timeout must be a positive"),
            (([], 2), {"hyperparameters": 5}, TypeError, "hyperparameters must be"),
            (([], 2), {"plugin": "/nonexistent/libvorant.so"}, FileNotFoundError, "no plug-in at"),
            (([], 2), {"plugin": __file__}, OSError, "cannot load"),
            # A bool is never a number, wherever it is given.
            (([[True]], 2), {}, TypeError, "clause 1, literal 1: True is not an int"),
            (([[1, -2], [False]], 2), {}, TypeError, "clause 2, literal 1: False is not an int"),
            (([], True), {}, TypeError, "num_variables must be an int, not bool"),
            (([], 2), {"seed": True}, TypeError, "seed must be an int"),
            (([], 2), {"fuel": True}, TypeError, "fuel must be an int, not bool"),
            (([], 2), {"timeout": True}, TypeError, "timeout must be a number of seconds"),
            (([], 2), {"timeout": "1"}, TypeError, "timeout must be a number of seconds"),
            (([], 2), {"timeout": float("nan")}, ValueError, "timeout must be a positive"),
            (([], 2), {"timeout": -float("inf")}, ValueError, "timeout must be a positive"),
            (([], 2), {"hyperparameters": {"max_fuel": float("inf")}}, ValueError,
             "cannot be written as JSON"),
            ((5, 2), {}, TypeError, "clauses must be an iterable of iterables"),
        ]
        for arguments, options, error, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(error) as raised:
                    zun.solve(*arguments, **options)
                self.assertIn(message, str(raised.exception))

    def test_a_count_whose_model_cannot_fit_is_refused(self):
        # Under a 2 GiB address space no model of 2**31 - 1 variables fits: refused before the
        # worker starts, with the estimate, never a crash.
        script = textwrap.dedent("""
            import resource, zun
            resource.setrlimit(resource.RLIMIT_AS, (2 << 30, resource.RLIM_INFINITY))
            try:
                zun.solve([[1]], 2**31 - 1)
            except MemoryError as refused:
                print(refused)
            """)
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("2147483647 variables need about 74.0 GiB", done.stdout)
        self.assertIn("this process may have about", done.stdout)

    def test_numpy_integers_are_ints(self):
        numpy = numpy_module()
        if numpy is None:
            self.skipTest("numpy does not import here")
        literals = [numpy.int64(1), numpy.int32(-2), numpy.int8(3)]
        self.assertEqual(_arguments.flatten([literals], 3)[0].tolist(), [1, -2, 3])
        self.assertEqual(_arguments.check_count("fuel", numpy.uint64(7), 0, 9), 7)
        with self.assertRaises(TypeError):
            _arguments.flatten([[numpy.bool_(True)]], 3)
        with self.assertRaises(TypeError):
            _arguments.flatten([[numpy.float64(1.0)]], 3)
        if os.environ.get("ZUN_PLUGIN"):
            solver = zun.Solver(bootstrap_with=[numpy.array([1, -2]), [numpy.int64(2)]])
            self.assertTrue(solver.solve(assumptions=numpy.array([1])))
            self.assertEqual(solver.get_model(), [1, 2])
            assignment, _ = zun.solve(numpy.array([[1, 2], [-1, 2]]), numpy.int64(2))
            self.assertIn(2, assignment)

    def test_an_int_seed_is_little_endian(self):
        self.assertEqual(_arguments.seed_bytes(1)[:2], b"\x01\x00")
        self.assertEqual(_arguments.seed_bytes("00" * 31 + "ff")[31], 0xFF)


if __name__ == "__main__":
    unittest.main()
