"""Choosing one of several attached units by its serial number."""

import shutil
import subprocess
import sys
from pathlib import Path

from conftest import PYTHON_DIR, clean_environment

# Three units, each reading a power of its own; the serial number chooses one.
THREE_UNITS = "--units 2 --power -10 --unit --serial BENCH-B --power -20"


def test_unit_chosen_by_serial(scenario):
    # The library reads its choice once, when it loads: listing first loads it without one, so
    # each open with another serial number loads it again; one open unit pins it.
    outcome = scenario("""
        import os
        listed = pmcore.list_units()
        unchosen = error_of(pmcore.open)
        readings = {}
        for serial in ("BENCH-B", "SIM000000002"):
            with pmcore.open(serial=serial) as unit:
                readings[serial] = [unit.serial, unit.power(1, 2200)]
                busy = error_of(pmcore.open, serial="SIM000000001")
        unknown = error_of(pmcore.open, serial="NO-SUCH-UNIT")
        result = dict(listed=listed, after=pmcore.list_units(), unchosen=unchosen, readings=readings, busy=busy,
                      unknown=unknown, variable=os.environ.get("PMCORE_UNIT_SERIAL"))
    """, THREE_UNITS)
    r = outcome.result
    assert r["listed"] == r["after"] == ["SIM000000001", "SIM000000002", "BENCH-B"]
    assert r["unchosen"]["type"] == "DiscoveryError" and "3 units attached" in r["unchosen"]["message"]
    assert r["readings"] == {"BENCH-B": ["BENCH-B", -20.0], "SIM000000002": ["SIM000000002", -10.0]}
    assert r["busy"]["type"] == "PmcoreError" and "already open" in r["busy"]["message"]
    assert r["unknown"]["type"] == "DiscoveryError" and r["unknown"]["units"] == 3
    assert "no unit with serial NO-SUCH-UNIT among the 3 attached" in r["unknown"]["message"]
    assert "NO-SUCH-UNIT" in r["unknown"]["text"]  # the library's own text names it too
    # The choice was the library's to read at load, not the process's to keep.
    assert r["variable"] is None


def test_unit_chosen_by_the_environment(scenario):
    outcome = scenario("""
        with pmcore.open() as unit:
            result = [unit.serial, unit.power(1, 2200)]
    """, THREE_UNITS, env={"PMCORE_UNIT_SERIAL": "BENCH-B"})
    assert outcome.result == ["BENCH-B", -20.0]


def test_serial_of_the_one_unit(scenario):
    outcome = scenario("""
        with pmcore.open() as unit:
            result = unit.serial
    """, "--serial KVT000004711")
    assert outcome.result == "KVT000004711"


def test_two_processes_each_read_their_own_unit(tmp_path, built_library, pmsim):
    # Two units on one bench (pmsim: the real hidapi over emulated hidraw nodes, shared by every
    # process under it), two scripts at once, each with the unit it chose.
    library = tmp_path / "libPmcore.so"
    shutil.copy2(built_library, library)
    # The real hidapi the library loads first is its own, in the folder beside it.
    shutil.copytree(Path(built_library).parent / "pmcore", tmp_path / "pmcore")
    # Each reads only once both have their unit open.
    script = ("import os, sys, time, pmcore\n"
              "with pmcore.open(serial=sys.argv[1]) as unit:\n"
              "    open(sys.argv[1] + '.open', 'w').close()\n"
              "    for _ in range(200):\n"
              "        if os.path.exists('SIM000000002.open') and os.path.exists('BENCH-B.open'): break\n"
              "        time.sleep(0.05)\n"
              "    print(sys.argv[1], sorted({unit.power(1, 2200) for _ in range(20)}))\n")
    (tmp_path / "read.py").write_text(script)
    env = clean_environment()
    env.update({"PYTHONPATH": PYTHON_DIR, "PMCORE_LIBRARY": str(library),
                "PMCORE_UNIT_LOG_DIR": str(tmp_path / "unit-logs")})
    both = f"{sys.executable} read.py SIM000000002 > a.txt & {sys.executable} read.py BENCH-B > b.txt; wait $!"
    completed = subprocess.run([pmsim] + THREE_UNITS.split() + ["--", "sh", "-c", both], cwd=str(tmp_path), env=env,
                               capture_output=True, text=True, timeout=60)
    assert completed.returncode == 0, completed.stderr
    assert (tmp_path / "a.txt").read_text() == "SIM000000002 [-10.0]\n"
    assert (tmp_path / "b.txt").read_text() == "BENCH-B [-20.0]\n"
