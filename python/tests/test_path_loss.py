"""Path loss tables through the module: the table set at open, readings corrected by the library,
the loss asked for, a table's failures, and a library older than path loss tables."""

import pytest

# Ports 1 and 2 behind paths of 3 and 5.5 dB from a -10 dBm source; no band offsets.
UNIT = ("--record 'VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0 0' --power -30 "
        "--port-power 1:-13 --port-power 2:-15.5")
# The library's own path loss exports, as an older library lacks them.
WITHOUT_PATH_LOSS = ("\n        api = pmcore.load_library()._api\n        for name in ('PmApi_SetPathLoss', "
                     "'PmApi_ClearPathLoss', 'PmApi_GetPathLoss', 'PmApi_GetPathLossFile'):\n"
                     "            setattr(api, name, None)")


def table(tmp_path, rows, serial="SIM000000001", name="t.csv"):
    file = tmp_path / name
    file.write_text(f"# Pmcore path loss\n# serial: {serial}\nport,freq_mhz,loss_db\n{rows}")
    return str(file)


def test_readings_are_corrected_by_the_table_set_at_open(scenario, tmp_path):
    file = table(tmp_path, "1,2442,3\n2,2402,5\n2,2482,6\n")
    outcome = scenario(f"""
        with pmcore.open(path_loss={file!r}) as unit:
            result = dict(power=[unit.power(1, 2442), unit.power(2, 2442), unit.power(2, 2200)],
                          loss=[unit.path_loss(1, 2442), unit.path_loss(2, 2442), unit.path_loss(None, 2442)],
                          table=unit.path_loss_table)
    """, UNIT)
    r = outcome.result
    # Port 2 half way between its points; below its first one, that point's loss.
    assert r["power"] == [-10.0, -10.0, -10.5]
    assert r["loss"] == [3.0, 5.5, 5.5]  # None: the port the last reading left
    assert r["table"] == [file, False]


def test_no_table_and_the_librarys_setting(scenario, tmp_path):
    file = table(tmp_path, "1,2442,3\n")
    outcome = scenario("""
        with pmcore.open() as unit:
            setting = [unit.power(1, 2442), unit.path_loss(1, 2442), unit.path_loss_table]
        with pmcore.open(path_loss="") as unit:  # none, whatever the setting says
            none = [unit.power(1, 2442), unit.path_loss(1, 2442), unit.path_loss_table]
        result = dict(setting=setting, none=none)
    """, UNIT, env={"PMCORE_PATH_LOSS_FILE": file})
    assert outcome.result == dict(setting=[-10.0, 3.0, [file, False]], none=[-13.0, 0.0, None])


# Each failure carries the library's text, its condition, and the user's words.
@pytest.mark.parametrize("rows, serial, text", [
    ("1,2442,3\n2,2442,5\n", "SIM000000099", "path loss table {file} is for unit SIM000000099, not SIM000000001"),
    ("1,2442,3\n", "SIM000000001", "no path loss for port 2 in {file}"),
])
def test_a_reading_the_table_cannot_serve_fails_with_its_text(scenario, tmp_path, rows, serial, text):
    file = table(tmp_path, rows, serial)
    outcome = scenario(f"""
        with pmcore.open(path_loss={file!r}) as unit:
            result = [error_of(unit.power, 2, 2442), error_of(unit.path_loss, 2, 2442)]
    """, UNIT)
    text = text.format(file=file)
    for error in outcome.result:
        assert error["type"] == "PmcoreError"
        assert error["text"] == text
        assert error["condition"] == "path_loss_unusable"
        assert error["message"].endswith(f"failed: path loss table not usable ({text})")


def test_a_refused_table_fails_the_open_and_leaves_no_table(scenario, tmp_path):
    file = table(tmp_path, "1,2442,3\n1,2442,4\n")
    outcome = scenario(f"""
        refused = error_of(pmcore.open, path_loss={file!r})
        with pmcore.open() as unit:
            result = dict(refused=refused, power=unit.power(1, 2442), table=unit.path_loss_table)
    """, UNIT)
    r = outcome.result
    assert r["refused"]["type"] == "PmcoreError"
    assert r["refused"]["text"].startswith(f"path loss table {file}, line 5: ")
    assert r["refused"]["condition"] == "path_loss_unusable"
    assert r["refused"]["message"].startswith(f"path_loss {file} failed: path loss table not usable (")
    assert r == dict(refused=r["refused"], power=-13.0, table=None)


def test_a_missing_table_and_arguments(scenario, tmp_path):
    missing = str(tmp_path / "missing.csv")
    outcome = scenario(f"""
        missing = error_of(pmcore.open, path_loss={missing!r})
        with pmcore.open() as unit:
            port = error_of(unit.path_loss, 17, 2442)
            freq = error_of(unit.path_loss, 1, 50)
        kind = None
        try:
            pmcore.open(path_loss=5)
        except TypeError as e:
            kind = str(e)
        result = dict(missing=missing, port=port, freq=freq, kind=kind)
    """, UNIT)
    r = outcome.result
    assert r["missing"]["text"].startswith(f"path loss table {missing}: ")
    assert r["port"]["type"] == "ArgumentError" and r["port"]["text"] is None
    assert r["freq"]["message"] == "path_loss: the unit measures readings at 101-9999 MHz, not 50 MHz"
    assert r["kind"] == "path_loss must be a file name, not int"


def test_an_older_library_reads_without_a_table_and_refuses_one(scenario, tmp_path):
    file = table(tmp_path, "1,2442,3\n")
    outcome = scenario(WITHOUT_PATH_LOSS + f"""
        refused = error_of(pmcore.open, path_loss={file!r})
        with pmcore.open() as unit:
            result = dict(refused=refused, power=unit.power(1, 2442), loss=unit.path_loss(1, 2442),
                          table=unit.path_loss_table)
    """, UNIT)
    r = outcome.result
    assert r["refused"]["type"] == "PmcoreError"
    assert r["refused"]["message"].startswith("path_loss: ")
    assert r["refused"]["message"].endswith("has no path loss tables (a library older than this module)")
    assert r == dict(refused=r["refused"], power=-13.0, loss=0.0, table=None)
