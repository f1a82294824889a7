"""pip install ./python: the package builds with Debian's setuptools and works from a virtual
environment, outside the source tree, with the library named by PMCORE_LIBRARY."""

import os
import re
import shutil
import subprocess
import sys

from conftest import PYTHON_DIR, SOURCE_DIR, clean_environment


def _version(path, pattern):
    with open(path, encoding="utf-8") as text:
        return re.search(pattern, text.read(), re.MULTILINE).group(1)


def test_package_version_is_the_projects():
    project = _version(os.path.join(SOURCE_DIR, "CMakeLists.txt"), r"^project\(Pmcore VERSION ([\d.]+)")
    package = _version(os.path.join(PYTHON_DIR, "pyproject.toml"), r'^version = "([^"]+)"')
    assert package == project


def test_pip_install_into_a_virtual_environment(tmp_path, built_library, standin):
    # What the README says, offline: no PyPI here, so the build uses the setuptools the system
    # site holds instead of fetching one (--no-build-isolation, --no-index). The source is a copy,
    # since pip's build leaves build/ and pmcore.egg-info/ beside pyproject.toml.
    source = tmp_path / "python"
    source.mkdir()
    shutil.copy2(os.path.join(PYTHON_DIR, "pyproject.toml"), source)
    shutil.copytree(os.path.join(PYTHON_DIR, "pmcore"), source / "pmcore",
                    ignore=shutil.ignore_patterns("__pycache__", "_installed.py*"))
    # The environment takes pip from the system's site too (python3-pip): installing a pip of
    # its own into it would take most of this test's time.
    venv = tmp_path / "env"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(venv)], check=True)
    env = clean_environment()
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    python = str(venv / "bin" / "python")
    pip = [python, "-m", "pip", "install", "-q", "--no-build-isolation", "--no-index", str(source)]
    installed = subprocess.run(pip, cwd=str(tmp_path), env=env, capture_output=True, text=True, timeout=120)
    assert installed.returncode == 0, f"{installed.stdout}{installed.stderr}\n(Debian: python3-pip, python3-setuptools)"

    library = tmp_path / "lib" / "libPmcore.so"  # a copy: its log goes beside it, not beside the build's
    library.parent.mkdir()
    shutil.copy2(built_library, library)
    env.update({"PMCORE_LIBRARY": str(library), "PMCORE_HIDAPI": standin, "PMSIM_OPTIONS": "--power -12.5",
                "PMCORE_UNIT_LOG_DIR": str(tmp_path / "unit-logs")})
    code = "import pmcore; u = pmcore.open(); print(pmcore.__file__); print(u.power(1, 2200))"
    used = subprocess.run([python, "-c", code], cwd=str(tmp_path), env=env, capture_output=True, text=True, timeout=60)
    assert used.returncode == 0, used.stdout + used.stderr
    where, reading = used.stdout.splitlines()
    assert where.startswith(str(venv)) and reading == "-12.5"
