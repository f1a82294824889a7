"""The unit through the module: listing, record, readings, port, counter, closing, threads."""

import csv
import io
import os

import pytest

from conftest import PYTHON_DIR, WITHOUT_CLEARING

RECORD = "VQ7008 T0 A1 B2 2021/05/06 100 0 C8 0.5 -0.3"
# Readings alternate between the text and trace forms, so that both kinds of reading find theirs.
# Port 3 and port 5 read levels of their own; every other port reads --power.
UNIT = (f"--serial KVT000004711 --record '{RECORD}' --form alternate --power -30 "
        "--port-power 3:-7.25 --port-power 5:-12")
# Outside the 2.4 and 5 GHz windows: no band offset is added.
FREQ = 2200


def test_listing_record_and_readings(scenario):
    outcome = scenario(f"""
        serials = pmcore.list_units()
        with pmcore.open() as unit:
            info = unit.info
            power = unit.power(1, {FREQ})
            trace = unit.trace(5, {FREQ})
            unit.set_port(3)
            unchanged = unit.power(None, {FREQ})
            unit.set_port(7)
            stats = unit.stats(5, {FREQ})
        result = dict(serials=serials, info=info._asdict(), power=power, trace=trace,
                      unchanged=unchanged, stats=stats,
                      types=[type(v).__name__ for v in (power, unchanged, stats)] + [type(trace[0]).__name__])
    """, UNIT)
    r = outcome.result
    assert r["serials"] == ["KVT000004711"]
    assert r["info"] == dict(port_count=8, type="T0", detail3="A1", detail4="B2", date="2021/05/06", detail8="C8")
    assert r["types"] == ["float"] * 4
    assert r["power"] == -30.0
    assert r["trace"] == [-12.0] * 60
    # No port given: the reading is taken where set_port left the switch.
    assert r["unchanged"] == -7.25
    # stats switches to its port first (the switch was left on port 7, which reads -30).
    assert r["stats"] == -12.0


def test_band_offset_of_the_record_reaches_the_reading(scenario):
    outcome = scenario("""
        with pmcore.open() as unit:
            result = [unit.power(1, 2442), unit.power(1, 5500)]
    """, f"--record '{RECORD}' --power -10")
    assert outcome.result == [-9.5, -10.3]


def test_closing_and_opening_again(scenario):
    outcome = scenario("""
        with pmcore.open() as unit:
            first = unit.power(1, 2200)
            again = error_of(pmcore.open)
        closed = unit.closed
        after = error_of(unit.power, 1, 2200)
        unit.close()  # a second close does nothing
        with pmcore.open() as unit:
            second = unit.power(1, 2200)
        result = dict(first=first, again=again, closed=closed, after=after, second=second)
    """)
    r = outcome.result
    assert r["first"] == r["second"] == -23.45
    assert r["again"]["type"] == "PmcoreError" and "already open" in r["again"]["message"]
    assert r["closed"] is True
    assert r["after"]["message"] == "the unit is closed"
    # Each with block ends in PmApi_Close; the second open initialises the library again.
    log = outcome.library_log()
    assert log.count("Leave PmApi_Close") == 2
    assert log.count("Init Pmcore ok") == 2


COUNTER_CODE = "right-code-5150"


def test_counter_read_and_write(scenario):
    outcome = scenario(f"""
        with pmcore.open() as unit:
            before = unit.counter()
            unit.write_counter(4242, "{COUNTER_CODE}")
            after = unit.counter()
            refused = error_of(unit.write_counter, 7, "wrong-code-8086")
            unchanged = unit.counter()
        result = dict(before=before, after=after, refused=refused, unchanged=unchanged)
    """, env={"PMCORE_COUNTER_ACCESS_CODE": COUNTER_CODE})
    r = outcome.result
    assert (r["before"], r["after"], r["unchanged"]) == (100, 4242, 4242)
    assert r["refused"]["type"] == "PmcoreError" and "refused the access code" in r["refused"]["message"]
    # Neither code, right or wrong, is shown or written anywhere.
    for text in (outcome.stdout, outcome.stderr, outcome.library_log(), outcome.unit_logs()):
        assert COUNTER_CODE not in text and "wrong-code-8086" not in text


# A unit that answers the two commands of loading (the read of its record, the switch to the
# reset position) and nothing after them (PMSIM_SCRIPT: the stand-in's scripted answers).
SILENT_AFTER_LOADING = "model\nmodel\nnone\nnone\n"
# After loading, the unit takes the write of the record and then gives no record back, or gives
# back the record it held before instead of the line written.
SILENT_AFTER_THE_WRITE = "model\nmodel\nmodel\nnone\n"
OLD_LINE_AFTER_THE_WRITE = f"model\nmodel\nmodel\ntext {RECORD}\n"

# The user's words for each reason of a failed write-back.
WORDS = {"write flash fail": "the record was not written", "write flash not kept": "the record was not written",
         "read flash fail": "the unit's record could not be read", "Counter Invalid": "the record was refused"}
# name, the unit's options, its scripted answers, the library's reason
WRITE_BACK_FAILURES = [
    ("not acknowledged", f"--record '{RECORD}' --no-write-ack", None, "write flash fail"),
    ("not read back", f"--record '{RECORD}'", SILENT_AFTER_THE_WRITE, "read flash fail"),
    ("not kept", f"--record '{RECORD}'", OLD_LINE_AFTER_THE_WRITE, "write flash not kept"),
    ("field refused", "--record 'VQ7008 T0 A1 B2 2021/05/06 1x0 0 C8 0.5 -0.3'", None, "Counter Invalid"),
]


@pytest.mark.parametrize("options, script, reason", [c[1:] for c in WRITE_BACK_FAILURES],
                         ids=[c[0] for c in WRITE_BACK_FAILURES])
def test_counter_write_back_that_fails(scenario, tmp_path, options, script, reason):
    env = {"PMCORE_COUNTER_ACCESS_CODE": COUNTER_CODE}
    if script is not None:
        (tmp_path / "answers.txt").write_text(script)
        env["PMSIM_SCRIPT"] = str(tmp_path / "answers.txt")
    outcome = scenario(f"""
        with pmcore.open() as unit:
            result = error_of(unit.write_counter, 9, "{COUNTER_CODE}")
    """, options, env=env)
    # The library's reason, not a refused code: the code was right.
    assert outcome.result["type"] == "PmcoreError"
    assert outcome.result["text"] == reason
    assert outcome.result["message"] == f"write_counter failed: {WORDS[reason]} ({reason})"


@pytest.mark.parametrize("clearing", [True, False], ids=["emptied before each call", "older library"])
def test_counter_refusal_after_earlier_failures(scenario, clearing):
    # A refused code leaves the library's text as it was. After an unrelated failure that text
    # still means a refusal; after a failed write-back, with a library that cannot empty the
    # text first, it may as well be the same failure again, which must not pass for a wrong code.
    outcome = scenario(("" if clearing else WITHOUT_CLEARING) + f"""
        with pmcore.open() as unit:
            error_of(unit.power, 1, 2200)  # a reading out of range
            refused = error_of(unit.write_counter, 9, "wrong-code-8086")
            failed = error_of(unit.write_counter, 9, "{COUNTER_CODE}")
            again = error_of(unit.write_counter, 9, "{COUNTER_CODE}")
        result = dict(refused=refused, failed=failed, again=again)
    """, "--no-write-ack --power 60", env={"PMCORE_COUNTER_ACCESS_CODE": COUNTER_CODE})
    r = outcome.result
    assert r["refused"]["message"] == "write_counter: the library refused the access code"
    assert r["failed"]["message"] == "write_counter failed: the record was not written (write flash fail)"
    assert r["again"]["text"] == "write flash fail"
    if clearing:
        assert r["again"]["message"] == "write_counter failed: the record was not written (write flash fail)"
    else:
        assert r["again"]["message"] == ("write_counter failed: the library refused the access code, "
                                         "or the write-back failed again: the record was not written (write flash "
                                         "fail)")


def test_counter_the_unit_does_not_give(scenario, tmp_path):
    script = tmp_path / "answers.txt"
    script.write_text(SILENT_AFTER_LOADING)
    outcome = scenario("""
        with pmcore.open() as unit:
            result = error_of(unit.counter)
    """, env={"PMSIM_SCRIPT": str(script)})
    assert outcome.result["type"] == "PmcoreError"
    assert outcome.result["text"] == "read flash fail"
    assert outcome.result["message"] == "counter() failed: the unit's record could not be read (read flash fail)"


def test_threads_take_turns(scenario):
    # Each call points standard output elsewhere and back: from two threads at once this must
    # neither lose a reading nor leave standard output pointing at standard error.
    outcome = scenario("""
        import threading
        readings = {1: [], 3: []}
        with pmcore.open(library_output="stderr") as unit:
            def read(port):
                for _ in range(200):
                    readings[port].append(unit.power(port, 2200))
            threads = [threading.Thread(target=read, args=(port,)) for port in readings]
            for t in threads: t.start()
            for t in threads: t.join()
        result = {port: sorted(set(values)) + [len(values)] for port, values in readings.items()}
    """, "--power -30 --port-power 3:-7.25")
    assert outcome.result == {"1": [-30.0, 200], "3": [-7.25, 200]}
    assert outcome.stderr.count("$-30.00 dBm") == 200


def run_example(scenario, arguments, options):
    """log_power.py with these arguments against these units: (exit status, CSV text, stderr)."""
    example = os.path.join(PYTHON_DIR, "examples", "log_power.py")
    outcome = scenario(f"""
        import runpy
        sys.argv = ["log_power.py"] + {arguments!r} + ["--output", "power.csv"]
        try:
            runpy.run_path({example!r}, run_name="__main__")
        except SystemExit as end:
            status = end.code
        result = [status, open("power.csv").read()]
    """, options)
    return outcome.result + [outcome.stderr]


def test_example_logs_csv_as_pmctl_does(scenario):
    # The README's example: pmctl's CSV file (comment lines, then the columns); a failed reading
    # is a row with the library's text, the run goes on, and its end says how many failed.
    status, text, stderr = run_example(scenario, ["--port", "2", "--freq", "2200", "--count", "5", "--interval", "0"],
                                       "--serial KVT000004711 --power-list -10,-11,60,-12.5")
    assert status == 3
    assert "log_power: 1 of 5 readings on port 2 at 2200 MHz failed (error rows)" in stderr
    lines = text.splitlines()
    assert lines[0] == "# serial: KVT000004711"
    assert lines[1] == "# model: T0, 16 ports"
    assert lines[2].startswith("# start: ") and lines[2].endswith("Z")
    rows = list(csv.reader(io.StringIO("\n".join(lines[3:]))))
    assert rows[0] == ["time", "port", "freq_mhz", "dbm", "seq", "error"]
    assert [row[1:] for row in rows[1:]] == [
        ["2", "2200", "-10.00", "0", ""],
        ["2", "2200", "-11.00", "1", ""],
        ["2", "2200", "", "2", "Over range"],
        ["2", "2200", "-12.50", "3", ""],
        ["2", "2200", "-10.00", "4", ""],
    ]
    assert all(row[0].endswith("Z") for row in rows[1:])  # UTC stamps, as pmctl writes them


def test_example_keeps_its_schedule_and_shows_overruns(scenario):
    # Every exchange answered 150 ms late: a reading (three exchanges) overruns two 200 ms slots,
    # which are skipped, not made up; the sequence numbers show it.
    status, text, stderr = run_example(scenario, ["--count", "3", "--interval", "200"], "--delay 150")
    assert status == 0
    seqs = [int(row[4]) for row in list(csv.reader(io.StringIO(text)))[4:]]
    assert len(seqs) == 3 and seqs[0] == 0
    assert all(later - earlier >= 3 for earlier, later in zip(seqs, seqs[1:])), seqs
    assert "log_power" not in stderr  # as pmctl, nothing but the rows on success


def test_example_row_of_a_failure_without_text(scenario):
    # The unit refuses every port switch, for which the library sets no text: pmctl's words.
    status, text, _ = run_example(scenario, ["--count", "2", "--interval", "0"], "--set-answer NO")
    assert status == 3
    errors = [row[5] for row in list(csv.reader(io.StringIO(text)))[4:]]
    assert errors == ["no reason from the library (a port switch not acknowledged, or 0.0 read twice)"] * 2


@pytest.mark.parametrize("arguments, options, status, words", [
    (["--freq", "1000"], None, 1, "the unit measures power at 301-499, 801-899, 2001-2999 or 5001-5999 MHz, not 1000"),
    (["--port", "17"], None, 1, "port 17 is not an RF port"),
    (["--stop-on-error"], "--power 60", 3, "Over range"),
    ([], "--units 0", 2, "no unit attached"),
])
def test_example_refusals_and_failures(scenario, arguments, options, status, words):
    got, text, stderr = run_example(scenario, arguments + ["--interval", "0"], options)
    assert got == status
    assert words in stderr
