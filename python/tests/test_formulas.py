"""zun.generate against `zun generate` ($ZUN_COMMAND); zun.read_dimacs and zun.CNF, through the
host library, on every form the command reads."""

import bz2
import contextlib
import gzip
import importlib
import io
import json
import lzma
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

import zun

FORMULA = "c a comment\np cnf 5 2\n1 -2 0 3\n-4 5 0\n%\n0\n"
CLAUSES = [[1, -2], [3, -4, 5]]  # the "0" after the "%" line is not a clause


class Generate(unittest.TestCase):
    def test_the_worked_examples(self):
        formula = zun.generate(bytes(32), 10, 4000)
        self.assertEqual(len(formula.clauses), 40)
        self.assertEqual(formula.clauses[:4], [[-2, 8, 9], [-10, -10, -9], [3, -10, -2], [7, 9, 4]])
        self.assertEqual(formula.clauses[-1], [-1, -4, 2])
        formula = zun.generate(bytes(range(32)), 3, 5000)
        self.assertEqual(len(formula.clauses), 15)
        self.assertEqual(formula.clauses[:3], [[2, 1, 2], [1, 1, 2], [2, -2, 1]])
        self.assertEqual(formula.clauses[-1], [-2, -3, -3])
        self.assertEqual(len(zun.generate(0, 100, 4267).clauses), 426)
        one_variable = zun.generate(7, 1, 3000).clauses
        self.assertEqual({abs(l) for c in one_variable for l in c}, {1})

    def test_the_instance_or_the_refusal_the_command_gives(self):
        command = os.environ.get("ZUN_COMMAND")
        if not command:
            self.skipTest("ZUN_COMMAND is not set")
        cases = [  # seed as the command takes it, as Python takes it, variables, per thousand,
            # and the error Python raises where the command refuses (None: both generate)
            ("0", 0, 10, 4000, None),
            ("18446744073709551615", 2**64 - 1, 300, 4267, None),
            ("0f" * 32, "0f" * 32, 1000, 4200, None),
            ("7", 7, 5, 0, None),
            ("12", 12, 2**31 - 2, 0, None),  # the largest count: no clause, all draws still made
            ("3", 3, 97, 4294967, None),
            ("4", 4, 1, 999, None),  # floor(0.999): no clause
            ("4", 4, 1, 1000, None),  # one clause over one variable
            ("5", 5, 999, 1, None),
            ("5", 5, 1000, 1, None),
            ("1", 1, 0, 4000, ValueError),
            ("1", 1, 2**31 - 1, 4000, ValueError),  # the generator's range would be empty
            ("1", 1, 10, 2**32, ValueError),
            ("1", 1, 2**31 - 2, 2**32 - 1, MemoryError),  # more than any machine here holds
        ]
        for text, seed, variables, density, error in cases:
            with self.subTest(seed=text, variables=variables, density=density):
                generated = subprocess.run(
                    [command, "generate", "--seed", text, "--variables", str(variables),
                     "--clauses-per-thousand", str(density), "--format", "json"],
                    capture_output=True, text=True)
                if error is None:
                    self.assertEqual(generated.returncode, 0, generated.stderr)
                    expected = json.loads(generated.stdout)
                    formula = zun.generate(seed, variables, density)
                    self.assertEqual(formula.clauses, expected["clauses"])
                    self.assertEqual(formula.num_variables, expected["num_variables"])
                    self.assertEqual(formula.seed.hex(), expected["seed"])
                    continue
                self.assertEqual(generated.returncode, 3, generated.stderr)  # bad input
                said = generated.stderr.strip().removeprefix("zun: ")
                said = said.replace("--variables", "variables").replace(
                    "--clauses-per-thousand", "clauses_per_thousand")
                with self.assertRaises(error) as raised:
                    zun.generate(seed, variables, density)
                self.assertEqual(str(raised.exception), said)

    def test_the_generated_formula_solves_as_the_one_of_its_clauses(self):
        generated = zun.generate(9, 60, 4200)
        held = zun.solve(generated, seed=generated.seed)  # handed over as the host made it
        written = zun.Formula(generated.clauses, generated.num_variables, generated.seed)
        listed = zun.solve(written, seed=written.seed)
        self.assertEqual(held.assignment, listed.assignment)
        self.assertEqual((held.statistics.outcome, held.statistics.fuel_used,
                          held.statistics.signature),
                         (listed.statistics.outcome, listed.statistics.fuel_used,
                          listed.statistics.signature))

    def test_what_the_generator_cannot_take_is_refused(self):
        cases = [
            ((0, 0, 4000), ValueError,
             "variables 0 is out of range: the generator takes 1 to 2147483646 variables"),
            ((0, 2**31 - 1, 4000), ValueError, "variables 2147483647 is out of range"),
            ((0, 10, 2**32), ValueError,
             "clauses_per_thousand '4294967296' is too large: at most 4294967295"),
            ((0, -1, 4000), ValueError, "variables must lie in [0, 18446744073709551615]"),
            ((0, 10, 2**64), ValueError, "clauses_per_thousand must lie in [0, 1844674407"),
            ((0, True, 4000), TypeError, "variables must be an int, not bool"),
            ((0, 10, 4000.0), TypeError, "clauses_per_thousand must be an int, not float"),
            ((True, 10, 4000), TypeError, "seed must be an int"),
            ((bytes(31), 10, 4000), ValueError, "a seed of bytes must hold 32 bytes, not 31"),
            ((0, 2**31 - 2, 2**32 - 1), MemoryError, "clauses, about"),
        ]
        for arguments, error, message in cases:
            with self.subTest(arguments=arguments):
                with self.assertRaises(error) as raised:
                    zun.generate(*arguments)
                self.assertIn(message, str(raised.exception))

    def test_an_allocation_refused_is_a_memory_error(self):
        # Under an address-space limit the machine's memory allows the instance, the process's
        # does not: the generator's allocation fails and is said, and the process lives on.
        script = (
            "import resource, zun\n"
            "zun.generate(0, 10, 4000)\n"  # the host library loaded before the limit
            "used = int(open('/proc/self/statm').read().split()[0]) * resource.getpagesize()\n"
            "resource.setrlimit(resource.RLIMIT_AS, (used + (64 << 20), used + (64 << 20)))\n"
            "try:\n"
            "    zun.generate(0, 5_000_000, 4000)\n"  # 240 MB of literals
            "except MemoryError as error:\n"
            "    print('MemoryError', error)\n"
            "print(len(zun.generate(0, 10, 4000).clauses))\n"
        )
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(),
                         ["MemoryError not enough memory to generate the instance", "40"])


one = b"p cnf 1 1\n1 0\n"
BAD_TEXTS = [  # the text of a file F, and the start of what reading it says (None: read)
    (b"1 2 0\n", "F:1: clause before the 'p cnf' header"),
    (b"p cnf 3 1\np cnf 3 1\n", "F:2: a second 'p' header (the first is on line 1)"),
    (b"p cnf 3\n", "F:1: malformed header: expected 'p cnf VARIABLES CLAUSES'"),
    (b"p cnf x 1\n", "F:1: the variable count 'x' is not a non-negative integer"),
    (b"p cnf 2147483648 1\n", "F:1: the variable count 2147483648 is above 2147483647"),
    (b"p cnf 3 -1\n", "F:1: the clause count '-1' is not a non-negative integer"),
    (b"p cnf 3 18446744073709551616\n", "is not a 64-bit non-negative integer"),
    (b"p cnf 3 1\n1 x 0\n", "F:2: 'x' is not a literal (a signed decimal integer)"),
    (b"p cnf 3 1\n1 +2 0\n", "F:2: '+2' is not a literal"),
    (b"p cnf 3 1\n1 2- 0\n", "F:2: '2-' is not a literal"),
    (b"p cnf 3 1\n1 -0 0\n", "F:2: '-0' is not a literal: 0 ends a clause and takes no sign"),
    (b"p cnf 3 1\n1 -000 0\n", "F:2: '-000' is not a literal: 0 ends a clause"),
    (b"p cnf 3 1\n1 " + b"0" * 5000 + b"2 0\n", None),  # leading zeros
    (b"p cnf 3 1\n1 " + b"9" * 50 + b" 0\n", "F:2: literal " + "9" * 40 + "... is out of"),
    (b"p cnf 3 1\n1 " + b"7" * (1 << 21) + b" 0\n", "F:2: a word of more than 1048576"),
    (b"p cnf 3 1\n1 " + b"7" * (1 << 21), "F:2: a word of more than 1048576 bytes ('777"),
    (b"p cnf 3 1\n1 \x00 0\n", "F:2: '\\x00' is not a literal"),
    (b"p cnf 3 1\n1 4 0\n", "F:2: literal 4 is out of range: the header declares 3 "
                             "variables"),
    (b"p cnf 1 1\n-2 0\n", "literal -2 is out of range: the header declares 1 variable"),
    (b"p cnf 3 1\n1 0\n2 0\n", "F:3: more clauses than the 1 declared in the header"),
    (b"p cnf 3 2\n1 0\n", "F:2: the header declares 2 clauses but 1 is present"),
    (b"p cnf 3 1\n1\n2\n", "F:3: the clause that starts on line 2 does not end with 0"),
    (b"c only\n", "F:1: no 'p cnf' header"),
    (b"p cnf 1 1\nc " + b"x" * (1 << 20) + b"\n1 0\n", "F:2: a comment line of more than 1048576"),
    (gzip.compress(one) + b"junk", "F: cannot read: trailing data after the gzip data"),
    (gzip.compress(one) + lzma.compress(b""), "F: cannot read: trailing data after the gzip"),
    (lzma.compress(one) + b"\0junk", "F: cannot read: damaged xz data (stream padding not a "
                                        "multiple of 4 bytes)"),
    (lzma.compress(one) + bytes(8) + b"junk", "F: cannot read: trailing data after the xz data"),
    (lzma.compress(one) + bytes(4) + lzma.compress(b"c more\n"), None),
    (bz2.compress(one) + b"BZ", "F: cannot read: trailing data after the bzip2 data"),
    (gzip.compress(one)[:-3], "F: cannot read: the compressed data ends early"),
    (lzma.compress(one)[:-3], "F: cannot read: the compressed data ends early"),
    (b"\x1f\x8b" + bytes(30), "F: cannot read: damaged gzip data"),
]


class ReadDimacs(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def write(self, name, data):
        path = os.path.join(self.folder.name, name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def test_every_form_by_its_first_bytes(self):
        text = FORMULA.encode()
        forms = {
            "plain": text,
            "gzip": gzip.compress(text),
            "gzip, two members": gzip.compress(text[:20]) + gzip.compress(text[20:]),
            "xz": lzma.compress(text),
            "xz, two streams": lzma.compress(text[:7]) + lzma.compress(text[7:]),
            "bz2": bz2.compress(text),
            "CRLF": text.replace(b"\n", b"\r\n"),
            "CR only": text.replace(b"\n", b"\r"),
            "byte-order mark": b"\xef\xbb\xbf" + text,
            "leading zeros": text.replace(b"-4 5", b"-0004 005"),
        }
        for form, data in forms.items():
            with self.subTest(form=form):
                path = self.write("formula", data)  # no telling suffix: the bytes decide
                formula = zun.read_dimacs(path)
                self.assertEqual((formula.clauses, formula.num_variables), (CLAUSES, 5))
                self.assertIsNone(formula.seed)
                with open(path, "rb") as file:
                    self.assertEqual(zun.read_dimacs(file).clauses, CLAUSES)
                self.assertEqual(zun.read_dimacs(io.BytesIO(data)).clauses, CLAUSES)

    def test_zstd(self):
        if not shutil.which("zstd"):
            self.skipTest("no zstd command to compress with")
        path = self.write("formula", FORMULA.encode())
        subprocess.run(["zstd", "-q", "-f", path, "-o", path + ".zst"], check=True)
        self.assertEqual(zun.read_dimacs(path + ".zst").clauses, CLAUSES)

    def test_a_json_challenge_keeps_its_seed(self):
        seed = bytes(range(32))
        path = self.write("c.json", json.dumps({"seed": seed.hex(), "num_variables": 3,
                                                "clauses": [[1, -2], [3]]}).encode())
        formula = zun.read_dimacs(path)
        self.assertEqual((formula.clauses, formula.num_variables, formula.seed),
                         ([[1, -2], [3]], 3, seed))

    def test_cnf_as_pysat_holds_it(self):
        path = self.write("f.cnf", b"p cnf 9 2\n1 -2 0\n3 0\n")
        cnf = zun.CNF(from_file=path)
        self.assertEqual((cnf.clauses, cnf.nv), ([[1, -2], [3]], 9))  # nv: the header's count
        cnf = zun.CNF(from_clauses=[[1, -5], [2]])
        cnf.append([-7])
        self.assertEqual((cnf.clauses, cnf.nv), ([[1, -5], [2], [-7]], 7))

    def test_the_command_reads_the_same_forms(self):
        command = os.environ.get("ZUN_COMMAND")
        if not command or not os.environ.get("ZUN_PLUGIN"):
            self.skipTest("ZUN_COMMAND and ZUN_PLUGIN are needed")
        text = FORMULA.encode()
        forms = (("plain", text), ("gzip", gzip.compress(text)), ("xz", lzma.compress(text)))
        for form, data in forms:
            with self.subTest(form=form):
                path = self.write(f"formula.{form}", data)
                done = subprocess.run([command, "solve", "--json", path], capture_output=True,
                                      text=True)
                record = json.loads(done.stdout)
                formula = zun.read_dimacs(path)
                self.assertEqual((record["num_variables"], record["num_clauses"]),
                                 (formula.num_variables, len(formula.clauses)))
                stats = zun.solve(formula.clauses, formula.num_variables).statistics
                self.assertEqual((stats.outcome, stats.saves, stats.fuel_used, stats.signature),
                                 (record["outcome"], record["saves"], record["fuel_used"],
                                  record["signature"]))

    def test_bad_text_is_refused_with_its_line(self):
        for data, message in BAD_TEXTS:
            with self.subTest(message=message, data=data[:60]):
                if message is None:  # read
                    self.assertTrue(zun.read_dimacs(self.write("F", data)).clauses)
                    continue
                with self.assertRaises(ValueError) as raised:
                    zun.read_dimacs(self.write("F", data))
                self.assertIn(message, str(raised.exception).replace(self.folder.name + "/", ""))

    def test_the_command_says_the_same(self):
        command = os.environ.get("ZUN_COMMAND")
        if not command or not os.environ.get("ZUN_PLUGIN"):
            self.skipTest("ZUN_COMMAND and ZUN_PLUGIN are needed")
        for data, message in BAD_TEXTS:
            with self.subTest(message=message, data=data[:60]):
                self.write("F", data)
                done = subprocess.run([command, "solve", "--fuel", "1", "F"], cwd=self.folder.name,
                                      capture_output=True)
                said = done.stderr.decode(errors="replace").strip()
                if message is None:
                    self.assertNotIn("zun:", said)
                    continue
                with self.assertRaises(ValueError) as raised:
                    zun.read_dimacs(os.path.join(self.folder.name, "F"))
                ours = str(raised.exception).replace(self.folder.name + "/", "")
                self.assertEqual(said, f"zun: {ours}")

    def test_a_bomb_stops_at_the_limit_and_a_long_clause_line_is_read(self):
        bomb = gzip.compress(b"p cnf 1 1\n" + b"\n" * (64 << 20) + b"1 0\n")  # 64 MiB of lines
        with self.assertRaises(ValueError) as raised:
            zun.read_dimacs(io.BytesIO(bomb), limit=1 << 20)
        self.assertIn("the text goes on past 1048576 bytes, the most limit= allows",
                      str(raised.exception))
        line = b"p cnf 7 1\n" + b"7 -7 " * (1 << 19) + b"0\n"  # one clause line of 5 MiB
        self.assertEqual(len(zun.read_dimacs(io.BytesIO(lzma.compress(line))).clauses[0]), 1 << 20)

    def test_what_cannot_be_read_is_refused(self):
        cases = [  # call, error, what the message says
            (lambda: zun.read_dimacs(5), TypeError, "takes a path or a binary file object"),
            (lambda: zun.read_dimacs(io.StringIO(FORMULA)), TypeError, "binary file object"),
            (lambda: zun.read_dimacs(os.path.join(self.folder.name, "missing.cnf")),
             FileNotFoundError, "missing.cnf"),
            (lambda: zun.read_dimacs(self.folder.name), IsADirectoryError, self.folder.name),
            (lambda: zun.read_dimacs(io.BytesIO(b"p cnf 1 1\n1 0\n"), limit=-1), ValueError,
             "limit must lie in [0, 18446744073709551615] (the bytes of text read at the most), "
             "not -1"),
            (lambda: zun.read_dimacs(io.BytesIO(b""), limit="8"), TypeError, "limit must be an "
                                                                              "int"),
        ]
        for call, error, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(error) as raised:
                    call()
                self.assertIn(message, str(raised.exception))

    def test_a_file_object_is_named_as_itself(self):
        path = self.write("named.cnf", b"p cnf 2 1\n1 3 0\n")
        with open(path, "rb") as file:
            with self.assertRaises(ValueError) as raised:
                zun.read_dimacs(file)
        self.assertEqual(str(raised.exception), f"{path}:2: literal 3 is out of range: the "
                                                "header declares 2 variables")
        with self.assertRaises(ValueError) as raised:
            zun.read_dimacs(io.BytesIO(b"p cnf 2 1\n1 x 0\n"))
        self.assertTrue(str(raised.exception).startswith("<stream>:2: 'x' is not a literal"))


if __name__ == "__main__":
    unittest.main()
