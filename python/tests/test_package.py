"""The zun package: installable by pip without a network, typed and documented."""

import inspect
import os
import subprocess
import sys
import tarfile
import tempfile
import tomllib
import unittest
from pathlib import Path

import zun

SOURCE = Path(__file__).resolve().parents[1]  # python/


class Package(unittest.TestCase):
    def test_pip_installs_it_without_an_index(self):
        if subprocess.run([sys.executable, "-m", "pip", "--version"],
                          capture_output=True).returncode != 0:
            self.skipTest("pip is not installed for this python3")
        with tempfile.TemporaryDirectory() as target:
            done = subprocess.run(
                [sys.executable, "-m", "pip", "install", "--no-index", "--no-cache-dir",
                 "--disable-pip-version-check", "--target", target, str(SOURCE)],
                capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            installed = sorted(p.name for p in (Path(target) / "zun").iterdir()
                               if p.name != "__pycache__")
            shipped = sorted([p.name for p in (SOURCE / "zun").iterdir()
                              if p.suffix in (".py", ".typed")]
                             + ["libvorant.so", "libzun_host.so", "zun-waiting-worker"])
            self.assertEqual(installed, shipped)
            self.assertTrue(os.access(Path(target) / "zun" / "zun-waiting-worker", os.X_OK))
            # Nothing set: the bundled plug-in and host library are found on their own.
            environment = {k: v for k, v in os.environ.items()
                           if k not in ("PYTHONPATH", "ZUN_PLUGIN", "ZUN_HOST_LIBRARY")}
            run = subprocess.run(
                [sys.executable, "-c",
                 "from zun import Solver; print(Solver(bootstrap_with=[[1]]).solve()); "
                 "import zun, zun._plugin_location as where; print(zun.__file__); "
                 "print(where.default_plugin_path()); print(where.default_host_library_path())"],
                cwd=target, env={**environment, "PYTHONPATH": target}, capture_output=True,
                text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            solved, *paths = run.stdout.split()
            self.assertEqual(solved, "True")
            for path in paths:
                self.assertTrue(path.startswith(target), path)

    @unittest.skipUnless(os.environ.get("ZUN_TEST_SDIST"),
                         "builds the native files anew: ctest runs it once, as python_sdist")
    def test_an_sdist_builds_and_installs_offline(self):
        with tempfile.TemporaryDirectory() as work:
            work = Path(work)
            made = subprocess.run(  # the backend's hook itself: the build module may be absent
                [sys.executable, str(SOURCE / "build_backend" / "zun_build.py"), "sdist",
                 str(work / "dist")], capture_output=True, text=True)
            self.assertEqual(made.returncode, 0, made.stderr)
            sdist = Path(made.stdout.strip())
            with tarfile.open(sdist) as packed:
                names = packed.getnames()
            stem = sdist.name.removesuffix(".tar.gz")
            for carried in ("pyproject.toml", "build_backend/zun_build.py", "zun/_generate.py",
                            "native/CMakeLists.txt", "native/CMakePresets.json",
                            "native/host-binary/include/zun/host.h",
                            "native/metering/pass/CMakeLists.txt"):
                self.assertIn(f"{stem}/{carried}", names)
            left_out = (f"{stem}/native/{folder}" for folder in ("build", "tests/", "python/"))
            self.assertEqual([n for n in names if n.startswith(tuple(left_out))], [])
            venv = work / "venv"
            subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True)
            python = str(venv / "bin" / "python")
            # pip unpacks it into a folder of its own, away from any checkout, and builds there.
            done = subprocess.run(
                [python, "-m", "pip", "install", "--no-index", "--no-cache-dir",
                 "--disable-pip-version-check", str(sdist)], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            environment = {k: v for k, v in os.environ.items()
                           if k not in ("PYTHONPATH", "ZUN_PLUGIN", "ZUN_HOST_LIBRARY")}
            metered = ("import zun; f = zun.generate(3, 400, 4200); "
                       "s = zun.solve(f, seed=f.seed, fuel=10**7).statistics; "
                       "print(s.outcome, s.fuel_used, s.signature)")
            run = subprocess.run(
                [python, "-c",
                 "from zun import Solver; print(Solver(bootstrap_with=[[1]]).solve()); "
                 "import zun._plugin_location as where; print(where.default_plugin_path()); "
                 f"print(where.default_host_library_path()); {metered}"],
                cwd=work, env=environment, capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            solved, *paths, outcome, fuel, signature = run.stdout.split()
            self.assertEqual(solved, "True")
            for path in paths:
                self.assertTrue(path.startswith(str(venv)), path)
            if os.environ.get("ZUN_PLUGIN"):  # the plug-in built in the checkout meters alike
                here = subprocess.run([sys.executable, "-c", metered], capture_output=True,
                                      text=True, check=True)
                self.assertEqual(here.stdout.split(), [outcome, fuel, signature])

    def test_one_version(self):
        with open(SOURCE / "pyproject.toml", "rb") as file:
            version = tomllib.load(file)["project"]["version"]
        cmake = (SOURCE.parent / "CMakeLists.txt").read_text()
        self.assertIn(f"project(zun VERSION {version} ", cmake)

    def test_every_public_name_is_typed_and_documented(self):
        self.assertTrue((SOURCE / "zun" / "py.typed").is_file())
        for name in zun.__all__:
            item = getattr(zun, name)
            with self.subTest(name=name):
                self.assertTrue(inspect.getdoc(item), f"{name} has no docstring")
            callables = [(name, item)]
            if inspect.isclass(item):
                callables = [(f"{name}.{member}", function)
                             for member, function in vars(item).items()
                             if inspect.isfunction(function) and
                             (not member.startswith("_") or member == "__init__")]
            for label, function in callables:
                with self.subTest(function=label):
                    signature = inspect.signature(function)
                    unannotated = [p for p in signature.parameters.values()
                                   if p.name != "self" and p.annotation is p.empty]
                    self.assertEqual(unannotated, [], f"{label}: parameters without a type")
                    self.assertIsNot(signature.return_annotation, signature.empty,
                                     f"{label}: no return type")


if __name__ == "__main__":
    unittest.main()
