"""The zun package: installable by pip without a network, typed and documented."""

import inspect
import os
import subprocess
import sys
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
