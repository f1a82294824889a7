"""Fixtures: the built pmctl serving virtual units of the stand-in hidapi, started per test.

``serve(*args, unit=OPTIONS)`` starts ``pmctl serve --scpi 127.0.0.1:0 ARGS`` on its own copy of
pmctl and libPmcore.so (so the library log is the test's own), with the units PMSIM_OPTIONS
describes, and waits for the line that names its ports. PMCTL_TEST_PROGRAM and
PMCORE_TEST_STANDIN name the built files (CTest sets them); unset, those of build/.
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import time
import urllib.request

import pytest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# A record without band offsets, so that a reading is the level the unit is given.
FLAT_RECORD = "VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0 0"
# Port 3 at -30 dBm, the others at the model's -23.45 dBm; readings and traces both answered.
UNIT = f"--form alternate --port-power 3:-30 --record '{FLAT_RECORD}'"


def _built(variable, name):
    path = os.environ.get(variable) or os.path.join(SOURCE_DIR, "build", "bin", name)
    if not os.path.isfile(path):
        pytest.exit(f"{name} not built: set {variable} or build build/ first", returncode=2)
    return path


def service_environment(standin, unit_options, unit_log_dir):
    """The environment of a service over the stand-in's units: the test's own settings alone."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PMCORE_", "PMSIM_", "PMCTL_"))}
    env.update(PMCORE_HIDAPI=standin, PMSIM_OPTIONS=unit_options, PMCORE_UNIT_LOG_DIR=unit_log_dir)
    return env


def private_copy(program, folder):
    """pmctl and the library beside it copied into `folder`, so that the library log is the test's
    own; the copy's pmctl."""
    folder.mkdir()
    shutil.copy2(program, folder / "pmctl")
    shutil.copy2(os.path.join(os.path.dirname(program), "libPmcore.so"), folder / "libPmcore.so")
    return str(folder / "pmctl")


class Service:
    def __init__(self, folder, program, standin, unit_options, args, extra_env=None):
        self.folder = folder
        self.log_path = os.path.join(folder, "serve.err")
        env = service_environment(standin, unit_options, os.path.join(folder, "unit-logs"))
        env.update(extra_env or {})
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen([program, "serve", "--scpi", "127.0.0.1:0", *args], env=env,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
        self.port = self.metrics_port = None
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and self.process.poll() is None:
            found = re.search(r"SCPI on 127\.0\.0\.1:(\d+)(?:, metrics on http://[^:]+:(\d+)/)?", self.log())
            if found:
                self.port = int(found.group(1))
                self.metrics_port = int(found.group(2)) if found.group(2) else None
                return
            time.sleep(0.02)
        raise AssertionError("pmctl serve did not start:\n" + self.log())

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def connect(self, timeout=10):
        return Client(self.port, timeout)

    def metric(self, name):
        """The sum of the metric's samples on /metrics (the service needs --metrics)."""
        with urllib.request.urlopen(f"http://127.0.0.1:{self.metrics_port}/metrics", timeout=10) as answer:
            page = answer.read().decode()
        samples = re.findall(rf"^{re.escape(name)}(?:\{{[^}}]*\}})? (\S+)$", page, re.M)
        assert samples, page
        return sum(float(value) for value in samples)

    def wait_for_readings(self, count, timeout=30):
        """Waits until the service has taken `count` readings in all (polls and clients')."""
        deadline = time.monotonic() + timeout
        while self.metric("pmcore_readings_total") < count:
            assert time.monotonic() < deadline, self.log()
            time.sleep(0.02)

    def unit_closed(self):
        """Whether the library has logged the unit's close (PmApi_Close) in the unit logs."""
        folder = os.path.join(self.folder, "unit-logs")
        for name in os.listdir(folder) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as log:
                if "Close Pmcore OK" in log.read():
                    return True
        return False

    def stop(self, sig=signal.SIGTERM):
        """Sends the signal; the exit code once the service has ended."""
        self.process.send_signal(sig)
        return self.process.wait(timeout=10)


class Client:
    """A raw SCPI client: a line out, a line back."""

    def __init__(self, port, timeout=10, source=None, **options):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        for level_option, value in options.items():
            self.sock.setsockopt(socket.SOL_SOCKET, getattr(socket, level_option), value)
        if source is not None:
            self.sock.bind((source, 0))  # another loopback address, as a client from elsewhere
        self.sock.settimeout(timeout)
        self.sock.connect(("127.0.0.1", port))
        self.pending = b""

    def send(self, data):
        self.sock.sendall(data if isinstance(data, bytes) else data.encode() + b"\n")

    def line(self):
        """The next line without its newline; None at the end of the connection."""
        while b"\n" not in self.pending:
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode("utf-8", errors="replace")

    def query(self, text):
        self.send(text)
        return self.line()

    def close(self):
        self.sock.close()


@pytest.fixture(scope="session")
def program():
    return _built("PMCTL_TEST_PROGRAM", "pmctl")


@pytest.fixture(scope="session")
def standin():
    return _built("PMCORE_TEST_STANDIN", "libpmsim-hidapi.so")


@pytest.fixture
def serve(tmp_path, program, standin):
    """Starts services on the test's own copy of pmctl and the library; stops them at the end."""
    started = []
    copy = private_copy(program, tmp_path / "bin")

    def start(*args, unit=UNIT, env=None):
        service = Service(str(tmp_path), copy, standin, unit, list(args), env)
        started.append(service)
        return service

    yield start
    for service in started:
        if service.process.poll() is None:
            service.process.kill()
            service.process.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
