"""Fixtures of the module's tests: the gorva-batch of the same build and the example series."""

import json
import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def examples():
    return pathlib.Path(os.environ.get("GORVA_EXAMPLES", ROOT / "examples"))


@pytest.fixture(scope="session")
def batch_program():
    program = os.environ.get("GORVA_BATCH") or shutil.which("gorva-batch")
    if not program:
        default = ROOT / "build" / "cli" / "gorva-batch"
        program = str(default) if default.exists() else None
    if not program:
        pytest.fail("gorva-batch not found: set GORVA_BATCH (ctest does)")
    return str(pathlib.Path(program).resolve())


@pytest.fixture
def batch(batch_program, examples, tmp_path):
    """Runs gorva-batch in a folder of its own holding the example series; returns
    (exit code, parsed JSON or None, standard error, folder)."""

    def run(*args, files=("ExchangeRate.txt",)):
        folder = tmp_path / "batch"
        folder.mkdir(exist_ok=True)
        for name in files:
            shutil.copy(examples / name, folder / name)
        p = subprocess.run([batch_program, "--json", "--workdir", str(folder), *args],
                           capture_output=True, text=True, timeout=300)
        out = json.loads(p.stdout) if p.returncode == 0 else None
        return p.returncode, out, p.stderr, folder

    return run
