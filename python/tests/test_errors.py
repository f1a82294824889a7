"""Failures as exceptions carrying the library's text, and arguments the binding refuses."""

import os
import re
import subprocess
import sys

import pytest

from conftest import PYTHON_DIR, SOURCE_DIR, WITHOUT_CLEARING, clean_environment

sys.path.insert(0, PYTHON_DIR)
from pmcore import _unit  # noqa: E402

RECORD = "VQ7016 {type} A1 B2 2020/04/14 100 0 C8 0.5 -0.3"

# name, units, the failing call, exception type, its code, the library's text, its condition, words
# of the message
CASES = [
    ("no unit", "--units 0", "pmcore.open()", "DiscoveryError", -1, "ExecInit_VQ712 fail", "no_unit",
     "initialisation failed (-1): no unit attached (ExecInit_VQ712 fail)"),
    ("two units", "--units 2", "pmcore.open()", "DiscoveryError", -1, "ExecInit_VQ712 fail", "no_unit",
     "2 units attached; choose one with serial="),
    # Nothing ever answers: the record read gives up and the record has no name.
    ("silent unit", "--silent", "pmcore.open()", "InitError", -8, "Name Invalid", "record_refused",
     "record name invalid"),
    ("record type", f"--record '{RECORD.format(type='T2')}'", "pmcore.open()", "InitError", -7, "Type Invalid",
     "record_refused", "record type invalid"),
    ("no reading", "--no-reading", "pmcore.open().power(1, 2200)", "PmcoreError", None, "No Power.", "no_reading",
     "port 1, 2200 MHz) failed: no reading from the unit (No Power.)"),
    ("over range", "--power 60", "pmcore.open().power(2, 2200)", "PmcoreError", None, "Over range", "over_range",
     "port 2, 2200 MHz) failed: over range (Over range)"),
]


def test_init_codes_are_those_of_the_header():
    # pmcore/pmapi.h is the source of PmApi_Init's codes; the module keeps a copy, by the same names.
    with open(os.path.join(SOURCE_DIR, "pmcore", "pmapi.h"), encoding="utf-8") as header:
        defined = {name: int(code) for name, code in re.findall(r"#define PMAPI_(INIT_\w+) \((-\d+)\)", header.read())}
    assert "INIT_DISCOVERY_FAILED" in defined
    assert {name: getattr(_unit, name, None) for name in defined} == defined
    assert set(_unit.INIT_CODES) == set(defined.values())


@pytest.mark.parametrize("name, options, call, kind, code, text, condition, words", CASES, ids=[c[0] for c in CASES])
def test_failure_raises_with_library_text(scenario, name, options, call, kind, code, text, condition, words):
    outcome = scenario(f"result = error_of(lambda: {call})", options)
    error = outcome.result
    assert error is not None, "no exception"
    assert (error["type"], error["code"], error["text"], error["condition"]) == (kind, code, text, condition)
    assert text in error["message"] and words in error["message"]
    if kind == "DiscoveryError":
        assert error["units"] == int(options.split()[1])


@pytest.mark.parametrize("clearing", [True, False], ids=["emptied before each call", "older library"])
def test_failure_without_a_new_text_says_so(scenario, clearing):
    # The unit refuses every port switch; the library sets no text for that. Emptied before the
    # call, the text is the call's own (none); otherwise the one the earlier failure left is
    # shown as possibly older.
    outcome = scenario(("" if clearing else WITHOUT_CLEARING) + """
        unit = pmcore.open()
        result = [error_of(unit.set_port, 3), error_of(unit.power, None, 2200), error_of(unit.set_port, 3)]
    """, "--set-answer NO --power 60")
    first, reading, second = outcome.result
    assert first["message"] == "set_port(3) failed (no error text)"
    assert reading["message"] == "power(port unchanged, 2200 MHz) failed: over range (Over range)"
    if clearing:
        assert (second["text"], second["message"]) == ("", "set_port(3) failed (no error text)")
    else:
        assert second["text"] == "Over range"
        assert second["message"] == "set_port(3) failed (last error text, possibly from an earlier call: Over range)"


# The edges of the ports and of the frequency windows (pmcore/protocol.cpp): call, port,
# frequency, accepted. The refused ones raise ArgumentError, the binding's own refusal, instead of
# reaching the library, whose answer to them would be a reading somewhere else (a port beyond the
# switch table leaves the switch where it was) or a vague "Invalid Freq.".
POWER_EDGES = [(300, False), (301, True), (499, True), (500, False), (800, False), (801, True), (899, True),
               (900, False), (2000, False), (2001, True), (2999, True), (3000, False), (5000, False),
               (5001, True), (5999, True), (6000, False)]
TRACE_EDGES = [(100, False), (101, True), (9999, True), (10000, False)]
PORT_EDGES = [(0, False), (1, True), (16, True), (17, False)]
EDGES = ([("power", 1, freq, ok) for freq, ok in POWER_EDGES]
         + [("trace", 1, freq, ok) for freq, ok in TRACE_EDGES]
         + [("stats", 1, freq, ok) for freq, ok in TRACE_EDGES[::3]]
         + [(call, port, 2442, ok) for call in ("power", "trace", "stats") for port, ok in PORT_EDGES]
         + [("set_port", port, None, ok) for port, ok in [(-1, False), (0, True), (16, True), (17, False)]])


# Each edge tried through the module: the error each call raised, or None.
EDGES_SCRIPT = f"""
    unit = pmcore.open()
    result = []
    for call, port, freq, _ in {EDGES!r}:
        arguments = (port,) if freq is None else (port, freq)
        result.append(error_of(getattr(unit, call), *arguments))
"""

def test_edges_of_ports_and_frequency_windows(scenario):
    outcome = scenario(EDGES_SCRIPT, "--form alternate")
    for (call, port, freq, accepted), error in zip(EDGES, outcome.result):
        where = f"{call}({port}, {freq})"
        if accepted:
            assert error is None, where
            continue
        assert error is not None and error["type"] == "ArgumentError", where
        if freq is not None and f"port {port}" not in error["message"]:
            windows = "power at 301-499, 801-899, 2001-2999 or 5001-5999 MHz" if call == "power" \
                else "traces at 101-9999 MHz"
            assert error["message"] == f"{call}: the unit measures {windows}, not {freq} MHz", where


def test_arguments_refused_before_the_library(scenario):
    # A port beyond a C int would otherwise reach the library cut to its low 32 bits (2**32 + 1
    # as port 1), and ports 99 and 100 mean no trace to the library.
    outcome = scenario("""
        unit = pmcore.open()
        calls = {
            "port beyond int": lambda: unit.power(2**32 + 1, 2200),
            "frequency beyond int": lambda: unit.trace(1, -2**31 - 1),
            "trace on the statistic's port": lambda: unit.trace(99, 2200),
            "trace on port 100": lambda: unit.trace(100, 2200),
            "counter above 65535": lambda: unit.write_counter(65536, "x"),
            "negative counter": lambda: unit.write_counter(-1, "x"),
            "code with a zero": lambda: unit.write_counter(1, "a\\0b"),
            "no port to switch to": lambda: unit.set_port(None),
            "empty serial number": lambda: pmcore.open(serial=""),
        }
        result = {name: error_of(call) for name, call in calls.items()}
        try:
            unit.power(1.5, 2200)
            result["float port"] = None
        except TypeError:
            result["float port"] = "TypeError"
        unit.close()
    """)
    assert outcome.result.pop("float port") == "TypeError"
    for name, error in outcome.result.items():
        assert error is not None and error["type"] == "ArgumentError" and error["is_value_error"], name
    # Nothing reached the library between its initialisation and the close.
    log = outcome.library_log()
    assert log.endswith("Init Pmcore ok\nEnter PmApi_Close\nClose Pmcore OK\r\nLeave PmApi_Close\n"), log


def pmctl_refusal(pmctl, env, call, port, freq):
    """None when pmctl takes the command, else its refusal (exit code 1, usage)."""
    arguments = ["port", str(port)] if freq is None else [call, "--port", str(port), "--freq", str(freq)]
    completed = subprocess.run([pmctl] + arguments, env=env, capture_output=True, text=True, timeout=30)
    assert completed.returncode in (0, 1), f"pmctl {arguments}: {completed.returncode}\n{completed.stderr}"
    return None if completed.returncode == 0 else completed.stderr.splitlines()[0]


def windows_named(message):
    found = re.search(r"the unit measures (\w+ at .*?), not (\d+) MHz", message)
    return found.groups() if found else None


def test_pmctl_and_the_module_agree_on_the_edges(scenario, tmp_path, pmctl, standin):
    # The same table through the built pmctl: the same verdicts, and the same windows named.
    outcome = scenario(EDGES_SCRIPT, "--form alternate")
    env = clean_environment()
    env.update({"PMCORE_LIBRARY": str(tmp_path / "lib" / "libPmcore.so"), "PMCORE_HIDAPI": standin,
                "PMSIM_OPTIONS": "--form alternate", "PMCORE_UNIT_LOG_DIR": str(tmp_path / "unit-logs")})
    for (call, port, freq, _), error in zip(EDGES, outcome.result):
        refusal = pmctl_refusal(pmctl, env, call, port, freq)
        where = f"{call} port {port} at {freq} MHz: pmctl {refusal!r}, module {error and error['message']!r}"
        assert (refusal is None) == (error is None), where
        if refusal is not None and windows_named(refusal) is not None:
            assert windows_named(error["message"]) == windows_named(refusal), where
