"""A path loss table measured and used end to end, through the real hidapi: pmsim's unit behind
two paths, a table calibrated with pmctl, and pmctl, the SCPI service over pyvisa and the module
each reading the source's level back through it; a table for another unit fails all three with
the library's text."""

import json
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

from conftest import PYTHON_DIR, clean_environment

pyvisa = pytest.importorskip("pyvisa")
# pyvisa-py imports a module Python 3.12 deprecates; nothing of this test's.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")

SOURCE_DBM = -10
# Ports 1 and 2 read -13 and -15.5 dBm from the source: paths of 3 and 5.5 dB. No band offsets.
UNIT = ["--record", "VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0 0", "--port-power", "1:-13", "--port-power", "2:-15.5"]
OTHER_UNIT = "SIM000000099"
TIMEOUT = 60


@pytest.fixture
def bench(tmp_path, built_library, pmsim, pmctl):
    """run(*command): the command under pmsim with the unit attached, in tmp_path, with its own
    copy of the library and the library's own hidapi beside it; start(*command): the same left
    running (a Popen, its standard error in serve.err)."""
    folder = tmp_path / "lib"
    folder.mkdir()
    shutil.copy2(built_library, folder / "libPmcore.so")
    shutil.copytree(Path(built_library).parent / "pmcore", folder / "pmcore")
    env = clean_environment()
    env.update(PYTHONPATH=PYTHON_DIR, PMCORE_LIBRARY=str(folder / "libPmcore.so"),
               PMCORE_UNIT_LOG_DIR=str(tmp_path / "unit-logs"))
    started = []

    class Bench:
        program = pmctl

        @staticmethod
        def run(*command):
            return subprocess.run([pmsim, *UNIT, "--", *command], cwd=str(tmp_path), env=env, capture_output=True,
                                  text=True, timeout=TIMEOUT)

        @staticmethod
        def start(*command):
            with open(tmp_path / "serve.err", "wb") as log:
                process = subprocess.Popen([pmsim, *UNIT, "--", *command], cwd=str(tmp_path), env=env,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
            started.append(process)
            return process

    yield Bench
    for process in started:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def scpi_port(tmp_path, process):
    """The port the service listens on, once its log names it."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline and process.poll() is None:
        found = re.search(r"SCPI on 127\.0\.0\.1:(\d+)", (tmp_path / "serve.err").read_text(errors="replace"))
        if found:
            return int(found.group(1))
        time.sleep(0.02)
    raise AssertionError("pmctl serve did not start:\n" + (tmp_path / "serve.err").read_text(errors="replace"))


def scpi_queries(bench, tmp_path, table, lines):
    """The answers of a service started with the table to each line, over pyvisa."""
    process = bench.start(bench.program, "--path-loss", table, "serve", "--scpi", "127.0.0.1:0")
    port = scpi_port(tmp_path, process)
    rm = pyvisa.ResourceManager("@py")
    unit = rm.open_resource(f"TCPIP0::127.0.0.1::{port}::SOCKET", read_termination="\n", write_termination="\n",
                            timeout=10000)
    try:
        return [unit.query(line) for line in lines]
    finally:
        unit.close()
        rm.close()


READ_BOTH = ("import json, sys, pmcore\n"
             "try:\n"
             "    with pmcore.open(path_loss=sys.argv[1]) as unit:\n"
             "        print(json.dumps([unit.power(1, 2442), unit.power(2, 2442)]))\n"
             "except pmcore.PmcoreError as e:\n"
             "    print(json.dumps({'text': e.text}))\n")


def test_a_calibrated_table_reads_the_source_level_back_everywhere(bench, tmp_path):
    calibrated = bench.run(bench.program, "calibrate", "--source-level", str(SOURCE_DBM), "--freq", "2442",
                           "--ports", "1,2", "--all-connected", "--out", "t.csv")
    assert calibrated.returncode == 0, calibrated.stderr
    rows = [line.split(",") for line in (tmp_path / "t.csv").read_text().splitlines() if not line.startswith("#")]
    assert rows[0] == ["port", "freq_mhz", "loss_db", "sigma_db", "count"]
    assert [row[:3] for row in rows[1:]] == [["1", "2442", "3.00"], ["2", "2442", "5.50"]]

    for port in ("1", "2"):
        read = bench.run(bench.program, "--path-loss", "t.csv", "power", "--port", port, "--freq", "2442", "--json")
        assert read.returncode == 0, read.stderr
        assert json.loads(read.stdout)["dbm"] == SOURCE_DBM

    assert scpi_queries(bench, tmp_path, "t.csv", ["ROUT:CLOS (@1);:MEAS:POW?", "ROUT:CLOS (@2);:MEAS:POW?"]) == \
        ["-10.00", "-10.00"]

    python = bench.run(sys.executable, "-c", READ_BOTH, "t.csv")
    assert python.returncode == 0, python.stderr
    assert json.loads(python.stdout) == [SOURCE_DBM, SOURCE_DBM]


def test_a_table_for_another_unit_fails_everywhere_with_the_librarys_text(bench, tmp_path):
    (tmp_path / "other.csv").write_text(f"# Pmcore path loss\n# serial: {OTHER_UNIT}\nport,freq_mhz,loss_db\n"
                                        "1,2442,3.00\n2,2442,5.50\n")
    text = f"path loss table other.csv is for unit {OTHER_UNIT}, not SIM000000001"

    read = bench.run(bench.program, "--path-loss", "other.csv", "power", "--port", "1", "--freq", "2442")
    assert read.returncode == 3
    assert f"({text})" in read.stderr

    answers = scpi_queries(bench, tmp_path, "other.csv", ["MEAS:POW?", "SYST:ERR?"])
    assert answers == ["9.91E37", f'1,"reading failed: path loss table not usable ({text})"']

    python = bench.run(sys.executable, "-c", READ_BOTH, "other.csv")
    assert python.returncode == 0, python.stderr
    assert json.loads(python.stdout) == {"text": text}
