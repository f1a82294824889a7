"""pmctl serve with the clients labs use, unchanged: pyvisa over pyvisa-py, a pymeasure
instrument class (python/examples/pmcore_instrument.py), and a Prometheus server scraping it."""

import json
import os
import re
import socket
import subprocess
import sys
import time
import urllib.parse
import urllib.request

import pytest
import pyvisa

from conftest import FLAT_RECORD, SOURCE_DIR, UNIT, free_port

sys.path.insert(0, os.path.join(SOURCE_DIR, "python", "examples"))


def test_pyvisa_reads_identity_settings_readings_trace_and_errors(serve):
    service = serve()
    rm = pyvisa.ResourceManager("@py")
    unit = rm.open_resource(f"TCPIP0::127.0.0.1::{service.port}::SOCKET", read_termination="\n",
                            write_termination="\n", timeout=5000)
    try:
        assert unit.query("*IDN?") == "KVT,T0,SIM000000001,6.2.0.1"
        unit.write("SENS:FREQ 2.442 GHZ")
        assert unit.query("SENS:FREQ?") == "2442000000"
        unit.write("ROUT:CLOS (@3)")
        assert unit.query("ROUT:CLOS?") == "(@3)"
        assert unit.query("MEAS:POW?") == "-30.00"
        assert unit.query("FETC?") == "-30.00"
        trace = unit.query_ascii_values("TRAC:DATA?")
        assert trace == [-30.0] * 60
        unit.write("SENS:CORR:OFFS 1.5;ROUT:CLOS (@1)")
        assert unit.query("READ?") == "-21.95"

        unit.write("SENS:VOLT 5")
        assert unit.query("SYST:ERR?").startswith('-113,"Undefined header')
        unit.write("ROUT:CLOS (@17)")
        assert unit.query("SYST:ERR?").startswith('-222,"Data out of range')
        assert unit.query("SYST:ERR?") == '0,"No error"'
        assert unit.query("*RST;SENS:FREQ?;ROUT:CLOS?;SENS:CORR:OFFS?") == "2442000000;(@1);0.00"
    finally:
        unit.close()
        rm.close()



def test_pyvisa_reads_through_the_path_loss_table_the_service_was_started_with(serve, tmp_path):
    table = tmp_path / "t.csv"
    table.write_text("# Pmcore path loss\n# serial: SIM000000001\nport,freq_mhz,loss_db\n1,2442,3\n3,2402,1\n"
                     "3,2482,2\n")
    services = {"none": serve(), "table": serve("--path-loss", str(table))}
    rm = pyvisa.ResourceManager("@py")
    units = {name: rm.open_resource(f"TCPIP0::127.0.0.1::{service.port}::SOCKET", read_termination="\n",
                                    write_termination="\n", timeout=5000) for name, service in services.items()}
    try:
        assert units["none"].query("SENS:CORR:LOSS?;LOSS:STAT?") == "0.00;0"
        unit = units["table"]
        assert unit.query("SENS:CORR:LOSS:STAT?") == "1"
        # The client's own port and frequency: port 3 half way between its points.
        assert unit.query("ROUT:CLOS (@3);:SENS:CORR:LOSS?;:MEAS:POW?") == "1.50;-28.50"
        assert unit.query("ROUT:CLOS (@1);:SENS:CORR:LOSS?;:MEAS:POW?") == "3.00;-20.45"
        # A port the table has no loss for: the reading fails with the library's text.
        assert unit.query("ROUT:CLOS (@2);:MEAS:POW?;SENS:CORR:LOSS?") == "9.91E37;9.91E37"
        said = f"path loss table not usable (no path loss for port 2 in {table})"
        assert unit.query("SYST:ERR?") == f'1,"reading failed: {said}"'
        assert unit.query("SYST:ERR?") == f'5,"path loss failed: {said}"'
    finally:
        for unit in units.values():
            unit.close()
        rm.close()

def test_pymeasure_instrument_class(serve):
    from pmcore_instrument import PmcoreUnit

    service = serve()
    unit = PmcoreUnit(f"TCPIP0::127.0.0.1::{service.port}::SOCKET")
    try:
        assert unit.id == "KVT,T0,SIM000000001,6.2.0.1"
        unit.frequency = 2.442e9
        unit.port = 3
        assert unit.frequency == 2.442e9
        assert unit.port == 3
        assert unit.power == -30.0
        assert unit.trace == [-30.0] * 60
        unit.offset = -2
        assert unit.power == -32.0
        unit.write("FOO:BAR")
        assert unit.check_errors() == [(-113, "Undefined header; FOO:BAR")]
    finally:
        unit.adapter.connection.close()


def test_a_failed_reading_answers_not_a_number_and_queues_the_library_text(serve):
    # Readings that are all zeros: the library's "No Power.", never a hang.
    service = serve(unit="--no-reading")
    client = service.connect()
    assert client.query("MEAS:POW?") == "9.91E37"
    error = client.query("SYST:ERR?")
    assert error.startswith("1,") and error != '1,""', error
    assert client.query("FETC?") == "9.91E37"
    assert client.query("SYST:ERR?").startswith('-230,"Data stale')


TOO_MANY_READINGS = ";".join(["MEAS:POW?"] * 101)


@pytest.mark.parametrize("line, answer, error", [
    # A setting changed since the last reading: FETC? has nothing taken under it.
    ("ROUT:CLOS (@3);FETC?", "9.91E37", '-230,"Data stale'),
    ("FREQ 5500 MHZ;FETC?", "9.91E37", '-230,"Data stale'),
    ("CORR:OFFS 10;FETC?", "9.91E37", '-230,"Data stale'),
    ("*RST;FETC?", "9.91E37", '-230,"Data stale'),
    ("ROUT:CLOS (@3);MEAS:POW?;FETC?", "-30.00;-30.00", '0,"No error"'),
    ("CORR:OFFS?;FETC?", "0.00;-23.45", '0,"No error"'),
    # A parameter a query does not take is refused (no answer), never ignored.
    ("*IDN? extra", None, '-108,"Parameter not allowed; *IDN? takes no parameter"'),
    ("SYST:ERR? 1", None, '-108,"Parameter not allowed; SYST:ERR? takes no parameter"'),
    ("MEAS:POW? junk", None, '-108,"Parameter not allowed; MEAS:POW? takes no parameter"'),
    ("MEAS:POW? (@2)", None,
     '-108,"Parameter not allowed; MEAS:POW? takes no channel list (ROUT:CLOS (@n) chooses the port)"'),
    # A frequency the unit does not take for the kind of reading asked: the client's mistake.
    ("FREQ 1000 MHZ;MEAS:POW?", "9.91E37",
     '-221,"Settings conflict; a reading takes 301-499, 801-899, 2001-2999 or 5001-5999 MHz, not 1000 MHz"'),
    # A frequency no reading takes is refused when set; the one set before stays.
    ("FREQ 50 MHZ;FREQ?", "2442000000",
     '-222,"Data out of range; frequency outside the unit\'s windows: a reading takes 301-499, 801-899, 2001-2999 '
     'or 5001-5999 MHz, a trace 101-9999 MHz"'),
    pytest.param(TOO_MANY_READINGS, None, '-223,"Too much data; the line asks for 101 readings, at most 100',
                 id="101 readings"),
])
def test_refusals_and_stale_readings_are_errors_of_the_client_not_the_unit(serve, line, answer, error):
    service = serve("--metrics", "127.0.0.1:0")
    client = service.connect()
    assert client.query("MEAS:POW?") == "-23.45"
    client.send(line)
    if answer is not None:
        assert client.line() == answer
    assert client.query("SYST:ERR?").startswith(error)
    assert client.query("SYST:ERR?") == '0,"No error"'
    assert service.metric("pmcore_reading_failures_total") == 0, "an alert on failures means the unit"


def test_urls_of_an_ipv6_service_carry_brackets(program, standin, tmp_path):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PMCORE_", "PMSIM_"))}
    env.update(PMCORE_HIDAPI=standin, PMSIM_OPTIONS=UNIT, PMCORE_UNIT_LOG_DIR=str(tmp_path))
    log_path = tmp_path / "serve.err"
    with open(log_path, "wb") as log:
        service = subprocess.Popen([program, "serve", "--scpi", "[::1]:0", "--metrics", "[::1]:0"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=log)
    try:
        deadline = time.monotonic() + 15
        while not (found := re.search(r"SCPI on \[::1\]:(\d+), metrics on (http://\[::1\]:\d+/metrics)\n",
                                      log_path.read_text())):
            assert time.monotonic() < deadline and service.poll() is None, log_path.read_text()
            time.sleep(0.02)
        with urllib.request.urlopen(found.group(2), timeout=10) as answer:
            assert "pmcore_unit_up" in answer.read().decode()
        with socket.create_connection(("::1", int(found.group(1))), timeout=10) as scpi:
            scpi.sendall(b"*IDN?\n")
            assert scpi.recv(256).startswith(b"KVT,")
    finally:
        service.terminate()
        service.wait(timeout=10)


@pytest.mark.parametrize("unit, text, reason", [
    ("--power 60", "reading failed: over range (Over range)", "over_range"),
    # 0.0 read twice: a failure that sets no text.
    ("--power 0", "reading failed (the library gave no reason)", "no_text"),
])
def test_each_failure_reports_and_counts_its_own_text_the_second_time_too(serve, unit, text, reason):
    service = serve("--metrics", "127.0.0.1:0", unit=unit)
    rm = pyvisa.ResourceManager("@py")
    client = rm.open_resource(f"TCPIP0::127.0.0.1::{service.port}::SOCKET", read_termination="\n",
                              write_termination="\n", timeout=5000)
    try:
        for _ in range(2):
            assert client.query("MEAS:POW?") == "9.91E37"
            assert client.query("SYST:ERR?") == f'1,"{text}"'
    finally:
        client.close()
        rm.close()
    with urllib.request.urlopen(f"http://127.0.0.1:{service.metrics_port}/metrics", timeout=5) as answer:
        page = answer.read().decode()
    assert f'pmcore_reading_failures_total{{serial="SIM000000001",reason="{reason}"}} 2\n' in page, page


PROMETHEUS = os.environ.get("PROMETHEUS") or "/usr/bin/prometheus"


@pytest.mark.skipif(not os.path.isfile(PROMETHEUS), reason="prometheus not installed (scripts/setup)")
def test_prometheus_scrapes_the_polled_points(serve, tmp_path):
    service = serve("--metrics", "127.0.0.1:0", "--poll", "1@2442,3@2442", "--poll-interval", "200")
    port = free_port()
    config = tmp_path / "prometheus.yml"
    config.write_text(f"""global:
  scrape_interval: 1s
scrape_configs:
  - job_name: pmcore
    static_configs:
      - targets: ['127.0.0.1:{service.metrics_port}']
""")
    with open(tmp_path / "prometheus.log", "wb") as log:
        prometheus = subprocess.Popen(
            [PROMETHEUS, f"--config.file={config}", f"--storage.tsdb.path={tmp_path / 'tsdb'}",
             f"--web.listen-address=127.0.0.1:{port}"], stdout=log, stderr=subprocess.STDOUT)
    try:
        query = urllib.parse.urlencode({"query": 'pmcore_power_dbm{port="3"}'})
        result = []
        deadline = time.monotonic() + 30
        while not result and time.monotonic() < deadline:
            time.sleep(0.5)
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/v1/query?{query}", timeout=2) as answer:
                    result = json.load(answer)["data"]["result"]
            except OSError:
                continue  # not listening yet
        assert result, (tmp_path / "prometheus.log").read_text(errors="replace")
        metric, (_, value) = result[0]["metric"], result[0]["value"]
        assert metric["serial"] == "SIM000000001"
        assert metric["frequency_hz"] == "2442000000"
        assert metric["job"] == "pmcore"
        assert float(value) == -30.0
    finally:
        prometheus.terminate()
        prometheus.wait(timeout=10)


def test_metrics_page(serve):
    service = serve("--metrics", "127.0.0.1:0", "--poll", "3@2442", "--poll-interval", "100")
    client = service.connect()
    assert client.query("MEAS:POW?") == "-23.45"
    deadline = time.monotonic() + 5
    while True:
        with urllib.request.urlopen(f"http://127.0.0.1:{service.metrics_port}/metrics", timeout=2) as answer:
            content_type = answer.headers["Content-Type"]
            page = answer.read().decode()
        if 'pmcore_power_dbm{serial="SIM000000001",port="3",frequency_hz="2442000000"} -30\n' in page:
            break
        assert time.monotonic() < deadline, page
        time.sleep(0.1)
    assert content_type.startswith("text/plain; version=0.0.4")
    assert 'pmcore_power_watts{serial="SIM000000001",port="3",frequency_hz="2442000000"} 1e-06\n' in page
    assert 'pmcore_unit_up{serial="SIM000000001"} 1\n' in page
    assert "pmcore_scpi_clients 1\n" in page
    assert "\nprocess_start_time_seconds " in page
    readings = int(page.split('pmcore_readings_total{serial="SIM000000001"} ')[1].split()[0])
    assert readings >= 2  # the poll's and the client's


def test_two_units_on_one_pc_each_served_by_its_own_service_chosen_by_serial(serve):
    # Two services, one per unit, as two benches' scripts on one PC would have them.
    units = (f"--serial SIMA00000001 --power -11 --record '{FLAT_RECORD}' "
             f"--units 1 --serial SIMB00000002 --power -22 --record '{FLAT_RECORD}'")
    for serial, level in (("SIMB00000002", "-22.00"), ("SIMA00000001", "-11.00")):
        client = serve("--serial", serial, unit=units).connect()
        assert client.query("*IDN?") == f"KVT,T0,{serial},6.2.0.1"
        assert client.query("MEAS:POW?") == level
