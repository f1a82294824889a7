"""Fixtures: the built library and stand-in hidapi, and scenarios run in fresh processes.

The library discovers its unit when it is loaded, so every configuration of virtual units
needs a process of its own: ``scenario`` runs a short Python text in a child process with the
module, a copy of the library (its log beside it is the scenario's own) and the stand-in hidapi
holding the units that PMSIM_OPTIONS describes.

PMCORE_TEST_LIBRARY, PMCORE_TEST_STANDIN, PMCORE_TEST_PMCTL and PMCORE_TEST_PMSIM name the built
files (CTest sets them); unset, the build tree build/ of the source tree.
"""

import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_DIR = os.path.dirname(PYTHON_DIR)

# Defined in every scenario before its text: error_of(call, *args) gives the PmcoreError a call
# raises as a dict (None when it raises none). The scenario leaves its findings in `result`,
# printed as JSON as the process's only standard output.
PRELUDE = '''
import json, sys
import pmcore

def error_of(call, *args, **kwargs):
    try:
        call(*args, **kwargs)
    except pmcore.PmcoreError as e:
        return {"type": type(e).__name__, "message": str(e), "text": e.text, "condition": e.condition,
                "code": getattr(e, "code", None), "units": getattr(e, "units", None),
                "is_value_error": isinstance(e, ValueError)}
    return None

result = None
'''
# A first line for a scenario's text (indented as the tests indent theirs): the library as an older
# one without PmApi_ClearLastError, whose failures the module tells apart by comparing the text
# before and after each call instead of emptying it first.
WITHOUT_CLEARING = "\n        pmcore.load_library()._api.PmApi_ClearLastError = None"
EPILOGUE = '''
print(json.dumps(result))
'''


def _built(variable, name):
    path = os.environ.get(variable) or os.path.join(SOURCE_DIR, "build", "bin", name)
    if not os.path.isfile(path):
        pytest.exit(f"{name} not built: set {variable} or build build/ first", returncode=2)
    return path


@pytest.fixture(scope="session")
def built_library():
    return _built("PMCORE_TEST_LIBRARY", "libPmcore.so")


@pytest.fixture(scope="session")
def standin():
    return _built("PMCORE_TEST_STANDIN", "libpmsim-hidapi.so")


@pytest.fixture(scope="session")
def pmctl():
    return _built("PMCORE_TEST_PMCTL", "pmctl")


@pytest.fixture(scope="session")
def pmsim():
    return _built("PMCORE_TEST_PMSIM", "pmsim")


def clean_environment():
    """The environment without settings that would change what the library or module does."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PMCORE_", "PMSIM_"))}
    env.pop("LD_LIBRARY_PATH", None)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    return env


class Outcome:
    def __init__(self, completed, folder):
        self.returncode = completed.returncode
        self.stdout = completed.stdout
        self.stderr = completed.stderr
        self.folder = folder
        lines = completed.stdout.splitlines()
        try:
            self.result = json.loads(lines[-1])
            self.parsed = True
        except (IndexError, ValueError):
            self.result, self.parsed = None, False

    def library_log(self):
        with open(os.path.join(self.folder, "lib", "Pmcore_KVT.log"), encoding="latin-1", newline="") as log:
            return log.read()

    def unit_logs(self):
        texts = []
        logs = os.path.join(self.folder, "unit-logs")
        for name in sorted(os.listdir(logs)) if os.path.isdir(logs) else []:
            with open(os.path.join(logs, name), encoding="latin-1", newline="") as log:
                texts.append(log.read())
        return "".join(texts)


@pytest.fixture
def scenario(tmp_path, built_library, standin):
    """run(text, options=None, env=None, clean_stdout=True): runs the text against the units of
    PMSIM_OPTIONS (None: one default unit) and returns its Outcome, whose result is the JSON the
    text left. With clean_stdout, that JSON must be all the process wrote on standard output."""
    library_dir = tmp_path / "lib"
    library_dir.mkdir()
    library = library_dir / "libPmcore.so"
    shutil.copy2(built_library, library)

    def run(text, options=None, env=None, clean_stdout=True, timeout=60):
        environment = clean_environment()
        environment.update({
            "PYTHONPATH": PYTHON_DIR,
            "PMCORE_LIBRARY": str(library),
            "PMCORE_HIDAPI": standin,
            "PMCORE_UNIT_LOG_DIR": str(tmp_path / "unit-logs"),
        })
        if options is not None:
            environment["PMSIM_OPTIONS"] = options
        environment.update(env or {})
        code = PRELUDE + textwrap.dedent(text) + EPILOGUE
        completed = subprocess.run([sys.executable, "-c", code], env=environment, cwd=str(tmp_path),
                                   capture_output=True, text=True, timeout=timeout)
        outcome = Outcome(completed, str(tmp_path))
        assert outcome.returncode == 0, f"scenario failed:\n{completed.stdout}\n{completed.stderr}"
        if clean_stdout:
            assert len(completed.stdout.splitlines()) == 1, \
                f"standard output is not the scenario's JSON alone:\n{completed.stdout}"
        assert outcome.parsed, f"no JSON at the end of standard output:\n{completed.stdout}"
        return outcome

    return run
