"""pmctl serve against clients that misbehave: garbage, endless lines, a crowd, one that never
reads. The service stays up, the other clients keep being served, the errors are clear. (A unit
unplugged during a query: tests/serve/serve_unplug_test.cpp, on the umockdev bench.)"""

import os
import random
import re
import select
import signal
import socket
import subprocess
import threading
import time
import urllib.request

import pytest

from conftest import UNIT, Client

REFUSED_CROWD = b"ERROR: pmctl serve: too many clients (at most 16 at once); try again later\n"


def test_garbage_bytes_are_queued_errors_and_the_session_goes_on(serve):
    service = serve()
    client = service.connect()
    noise = random.Random(7)
    for _ in range(20):
        client.send(bytes(noise.randrange(256) for _ in range(noise.randrange(1, 200))).replace(b"?", b"") + b"\n")
    client.send(b"\x00\xff\r\n;;;\n:::\n*IDN\n(@1)\n")
    assert client.query("*IDN?").startswith("KVT,")
    codes = set()
    while True:
        error = client.query("SYST:ERR?")
        code = int(error.split(",")[0])
        if code == 0:
            break
        codes.add(code)
    assert codes and codes <= {-100, -108, -109, -113, -222, -350}, codes
    assert service.connect().query("*IDN?").startswith("KVT,")


def test_a_line_past_four_kibibytes_is_refused_and_the_connection_closed(serve):
    service = serve()
    longest = service.connect()
    longest_line = "*IDN?;" + " " * (4096 - 6)
    assert longest.query(longest_line).startswith("KVT,"), "4096 bytes is still a line"
    assert longest.query(longest_line + "\r").startswith("KVT,"), "the CR of a CRLF is no part of the line"
    for too_long in (b"MEAS:POW?" + b"x" * 8000, longest_line.encode() + b";\n", longest_line.encode() + b";\r\n"):
        refused = service.connect()
        refused.send(too_long)
        assert refused.line() == "ERROR: pmctl serve: line longer than 4096 bytes; closing the connection"
        assert refused.line() is None
    assert longest.query("MEAS:POW?") == "-23.45"
    assert re.search(r"client 127\.0\.0\.1:\d+ disconnected \(refused a line longer than 4096 bytes\)", service.log())


def test_a_long_line_holds_up_only_its_own_client(serve):
    # 0.3 s a reading: the long line takes about 6 s, another client waits for one reading.
    service = serve("--metrics", "127.0.0.1:0", unit=UNIT + " --delay 100")
    long_line = service.connect(timeout=60)
    long_line.send(";".join(["MEAS:POW?"] * 20))
    service.wait_for_readings(1)
    other = service.connect(timeout=60)
    assert other.query("*IDN?").startswith("KVT,")
    assert other.query("ROUT:CLOS (@3);MEAS:POW?") == "-30.00"
    assert select.select([long_line.sock], [], [], 0)[0] == [], "the long line was still running"
    assert long_line.line() == ";".join(["-23.45"] * 20)


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT])
def test_a_signal_ends_a_long_line_at_the_next_command_and_closes_the_unit(serve, sig):
    # 0.6 s a reading: the line would take a minute; the service stops after the reading under way.
    service = serve("--metrics", "127.0.0.1:0", unit=UNIT + " --delay 200")
    client = service.connect(timeout=60)
    client.send(";".join(["MEAS:POW?"] * 100))
    service.wait_for_readings(2)
    assert service.stop(sig) == 0  # within Service.stop's 10 s
    answers = client.line().split(";")
    assert 2 <= len(answers) < 100 and set(answers) == {"-23.45"}, answers
    assert client.line() is None
    assert service.log().rstrip().endswith("stopped; unit closed"), service.log()
    assert service.unit_closed()


def test_a_hundred_connections_at_once(serve):
    service = serve()
    crowd = [Client(service.port) for _ in range(100)]
    for client in crowd:
        client.send("*IDN?")
    served, refused = 0, 0
    for client in crowd:
        answer = client.line()
        if answer is not None and answer.startswith("KVT,"):
            served += 1
        else:
            assert (answer + "\n").encode() == REFUSED_CROWD, answer
            assert client.line() is None
            refused += 1
    assert (served, refused) == (16, 84)
    for client in crowd:
        client.close()
    assert service.log().count(" refused (16 clients connected)") == 84
    # The places come free as clients leave (once the service has seen them go).
    deadline = time.monotonic() + 5
    while not service.connect().query("*IDN?").startswith("KVT,"):
        assert time.monotonic() < deadline, service.log()
        time.sleep(0.05)


def test_a_client_that_never_reads_holds_nobody_up_and_is_dropped_when_idle(serve):
    service = serve("--idle-timeout", "2")
    # Lines of 680 queries that need no unit: 20 KB of answers each, far more than the sockets
    # hold, so the service's writes to this client stall.
    stuck = Client(service.port, SO_RCVBUF=4096)
    many = ";".join(["*IDN?"] * 680).encode() + b"\n"
    flood = threading.Thread(target=lambda: _send_quietly(stuck.sock, many * 1000), daemon=True)
    flood.start()
    other = service.connect()
    dropped = f"client 127.0.0.1:{stuck.sock.getsockname()[1]} disconnected (idle for 2 s)"
    deadline = time.monotonic() + 15
    while dropped not in service.log():
        assert other.query("MEAS:POW?") == "-23.45"
        assert time.monotonic() < deadline, service.log()
        time.sleep(0.05)
    assert other.query("*IDN?").startswith("KVT,")


def test_slow_http_clients_cannot_lock_out_a_scrape(serve):
    # Sixty connections each sending a header byte every half second, for ever: every one holds
    # a thread of the HTTP side until its request's deadline.
    service = serve("--metrics", "127.0.0.1:0")
    slow = [socket.create_connection(("127.0.0.1", service.metrics_port), timeout=10) for _ in range(60)]
    stop = threading.Event()

    def trickle():
        while True:
            for sock in slow:
                _send_quietly(sock, b"G")
            if stop.wait(0.5):
                return

    trickling = threading.Thread(target=trickle, daemon=True)
    trickling.start()
    try:
        for _ in range(5):
            with urllib.request.urlopen(f"http://127.0.0.1:{service.metrics_port}/metrics", timeout=5) as answer:
                assert "pmcore_unit_up" in answer.read().decode()
    finally:
        stop.set()
        trickling.join()
        for sock in slow:
            sock.close()


def test_a_request_that_trickles_in_is_cut_off_at_its_deadline(serve):
    service = serve("--metrics", "127.0.0.1:0")
    sock = socket.create_connection(("127.0.0.1", service.metrics_port), timeout=0.5)
    start = time.monotonic()
    request = b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Padding: " + b"x" * 8000
    closed = False
    # A byte each half second, well within any time-out per read; the request never whole.
    for byte in request:
        if time.monotonic() - start > 30:
            break
        _send_quietly(sock, bytes([byte]))
        try:
            if sock.recv(4096) == b"":
                closed = True
                break
        except socket.timeout:
            continue
        except OSError:
            closed = True
            break
    took = time.monotonic() - start
    sock.close()
    assert closed, "still open after 30 s"
    assert 2 < took < 30, "cut off at the 5 s deadline, loosely"


@pytest.mark.parametrize("side", ["scpi", "metrics"])
def test_a_burst_of_connections_waits_for_no_retries(serve, side):
    # With a short listen backlog, connections past it wait a second for the kernel's retry.
    service = serve("--metrics", "127.0.0.1:0")
    port = service.port if side == "scpi" else service.metrics_port
    burst, slowest = [], 0.0
    try:
        for _ in range(1000):
            start = time.monotonic()
            burst.append(socket.create_connection(("127.0.0.1", port), timeout=10))
            slowest = max(slowest, time.monotonic() - start)
    finally:
        for sock in burst:
            sock.close()
    assert slowest < 0.9, f"a connect took {slowest:.2f} s: a retry after a full backlog"
    with urllib.request.urlopen(f"http://127.0.0.1:{service.metrics_port}/metrics", timeout=10) as answer:
        assert "pmcore_unit_up" in answer.read().decode()


def _send_quietly(sock, data):
    try:
        sock.sendall(data)
    except OSError:
        pass  # dropped by the service


def test_signals_end_the_service_cleanly(serve):
    for sig, name in ((signal.SIGTERM, "SIGTERM"), (signal.SIGINT, "SIGINT")):
        service = serve()
        client = service.connect()
        assert client.query("*OPC?") == "1"
        assert service.stop(sig) == 0
        assert client.line() is None, "the connection is closed"
        log = service.log()
        assert re.search(r"client 127\.0\.0\.1:\d+ connected \(1 of 16\)", log), log
        assert f"stopping ({name})" in log
        assert "disconnected (the service is stopping)" in log
        assert log.rstrip().endswith("stopped; unit closed"), log



def test_the_library_printing_is_not_kept_while_the_service_runs(serve):
    # The library prints a line for every text reading; a service that kept them (as a one-off
    # command keeps them to show after a failure) would grow for as long as it runs.
    service = serve()
    client = service.connect()
    for _ in range(3):
        client.query("MEAS:POW?")
    assert os.readlink(f"/proc/{service.process.pid}/fd/1") == "/dev/null"


@pytest.mark.parametrize("args, says", [
    (["--scpi", "nonsense"], '--scpi: "nonsense" is not ADDRESS:PORT'),
    (["--metrics", "127.0.0.1:0", "--poll", "1@2442,17@2442"], '--poll: "17@2442" is not PORT@MHZ'),
    (["--metrics", "127.0.0.1:0", "--poll", "1@1000"],
     '--poll: "1@1000": the unit reads 301-499, 801-899, 2001-2999 or 5001-5999 MHz, not 1000 MHz'),
    (["--poll", "1@2442"], "--poll requires --metrics"),
    (["--scpi", "192.0.2.1:5025"], "pmctl: cannot serve SCPI on 192.0.2.1:5025"),
])
def test_an_address_or_point_it_cannot_serve_is_a_usage_error(program, standin, tmp_path, args, says):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PMCORE_", "PMSIM_"))}
    env.update(PMCORE_HIDAPI=standin, PMCORE_UNIT_LOG_DIR=str(tmp_path))
    done = subprocess.run([program, "serve", *args], env=env, capture_output=True, text=True, timeout=20)
    assert done.returncode == 1, done.stderr
    assert says in done.stderr
