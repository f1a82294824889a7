#!/usr/bin/env python3
"""pmctl serve's figures, as rows of bench/run's table: MEAS:POW? over loopback against a 1 ms
unit of the stand-in hidapi, against the library's own reading rate on the same unit, four
clients at once with each one's share, and all 16 ports in one command (MEAS:POW? (@1:16))
against the library's own time for the same 16 readings.

    bench/serve_bench.py BUILD_DIR [--quick] [--library PATH]

The library's own rate is pmctl power's loop (PmApi_GetPower back to back, --interval 0), timed
from its first reading's time stamp to its last, so that loading the library is not counted.
The library's time for 16 ports is PmApi_GetPower on ports 1 to 16 back to back, called through
ctypes in a process of its own (the library loaded there as any program loads it).
Each figure is the median of a few rounds, the library's and the service's taken in turns.
"""

import os
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

ONE_MS_UNIT = "--delay 1 --form text"
ALL_PORTS = range(1, 17)

# Seconds per sweep of PmApi_GetPower over ports 1 to 16, on standard error (the library's lines
# go to standard output, which is discarded, as pmctl serve discards them): python3 -c SWEEP
# LIBRARY SWEEPS.
SWEEP = r"""
import ctypes, sys, time
library = ctypes.CDLL(sys.argv[1])
library.PmApi_GetPower.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_double)]
library.PmApi_GetPower.restype = ctypes.c_bool
dbm = ctypes.c_double()
def sweep():
    for port in range(1, 17):
        if not library.PmApi_GetPower(0, port, 2442, ctypes.byref(dbm)):
            raise SystemExit("serve_bench: a reading failed")
sweep()  # the unit's first switch away from port 0 is no part of a sweep
sweeps = int(sys.argv[2])
start = time.perf_counter()
for _ in range(sweeps):
    sweep()
print((time.perf_counter() - start) / sweeps, file=sys.stderr)
"""


def environment(standin):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PMCORE_", "PMSIM_"))}
    env.update(PMCORE_HIDAPI=standin, PMSIM_OPTIONS=ONE_MS_UNIT, PMCORE_UNIT_LOG_DIR="/tmp/pmctl-serve-bench-logs")
    return env


def stamp_seconds(stamp):
    # 2025-01-31T12:00:00.250Z
    hours, minutes, seconds = stamp[11:23].split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


def library_rate(pmctl, library_args, env, count):
    rows = subprocess.run([pmctl, *library_args, "power", "--port", "1", "--freq", "2442", "--count", str(count),
                           "--interval", "0"], env=env, capture_output=True, text=True, check=True).stdout.split("\n")
    first, last = stamp_seconds(rows[0].split()[0]), stamp_seconds(rows[count - 1].split()[0])
    return (count - 1) / (last - first)


class Service:
    def __init__(self, pmctl, library_args, env):
        self.process = subprocess.Popen([pmctl, *library_args, "serve", "--scpi", "127.0.0.1:0"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        for line in self.process.stderr:
            found = re.search(r"SCPI on 127\.0\.0\.1:(\d+)", line)
            if found:
                self.port = int(found.group(1))
                break
        else:
            raise SystemExit("serve_bench: pmctl serve did not start")
        # Its connect and disconnect lines must not fill the pipe.
        threading.Thread(target=self.process.stderr.read, daemon=True).start()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def readings(port, seconds, results, index, start, ahead=0):
    """MEAS:POW? for `seconds` on one connection, as a VISA client asks: query, answer, next; with
    `ahead`, that many more queries are kept on their way (written before the answers are read)."""
    with socket.create_connection(("127.0.0.1", port)) as sock:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        start.wait()
        sock.sendall(b"MEAS:POW?\n" * ahead)
        count, end, pending = 0, time.monotonic() + seconds, b""
        while time.monotonic() < end:
            sock.sendall(b"MEAS:POW?\n")
            while b"\n" not in pending:
                pending += sock.recv(4096)
            answer, _, pending = pending.partition(b"\n")
            if answer.startswith(b"9.91E37"):
                raise SystemExit("serve_bench: a reading failed")
            count += 1
        results[index] = count / seconds


def round_trip(port, seconds):
    """*IDN? back to back: a query's way through the service without the unit, in microseconds."""
    with socket.create_connection(("127.0.0.1", port)) as sock:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        count, start = 0, time.monotonic()
        while time.monotonic() - start < seconds:
            sock.sendall(b"*IDN?\n")
            answer = b""
            while not answer.endswith(b"\n"):
                answer += sock.recv(256)
            count += 1
        return (time.monotonic() - start) / count * 1e6


def library_sweep(library, env, sweeps):
    return float(subprocess.run([sys.executable, "-c", SWEEP, library, str(sweeps)], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True).stderr)


def service_sweep(port, sweeps):
    """Seconds per MEAS:POW? (@1:16), one after another on one connection."""
    with socket.create_connection(("127.0.0.1", port)) as sock:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        query = f"MEAS:POW? (@{ALL_PORTS[0]}:{ALL_PORTS[-1]})\n".encode()
        sock.sendall(query)  # as the library's first sweep: the unit leaves port 0
        pending = b""
        start = None
        for sweep in range(sweeps + 1):
            while b"\n" not in pending:
                pending += sock.recv(4096)
            answer, _, pending = pending.partition(b"\n")
            if b"9.91E37" in answer or answer.count(b",") != len(ALL_PORTS) - 1:
                raise SystemExit(f"serve_bench: {answer!r}")
            start = start or time.perf_counter()
            if sweep < sweeps:
                sock.sendall(query)
        return (time.perf_counter() - start) / sweeps


def service_rates(port, clients, seconds, ahead=0):
    results = [0.0] * clients
    start = threading.Barrier(clients)
    threads = [threading.Thread(target=readings, args=(port, seconds, results, k, start, ahead))
               for k in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def row(what, figure, goal="", met=""):
    return (what, figure, goal, met)


def main(argv):
    build = argv[1]
    quick = "--quick" in argv
    library_args = []
    if "--library" in argv:
        library_args = ["--library", os.path.abspath(argv[argv.index("--library") + 1])]
    pmctl = os.path.join(build, "bin", "pmctl")
    env = environment(os.path.join(build, "bin", "libpmsim-hidapi.so"))
    library = library_args[1] if library_args else os.path.join(build, "bin", "libPmcore.so")
    if os.path.isdir(library):
        library = os.path.join(library, "libPmcore.so")
    rounds, seconds, count, sweeps = (1, 1, 100, 5) if quick else (3, 4, 1200, 60)

    own, single, pipelined, shares, own_sweep, served_sweep = [], [], [], [], [], []
    service = Service(pmctl, library_args, env)
    try:
        for _ in range(rounds):
            own.append(library_rate(pmctl, library_args, env, count))
            single.append(service_rates(service.port, 1, seconds)[0])
            pipelined.append(service_rates(service.port, 1, seconds, ahead=1)[0])
            shares.append(service_rates(service.port, 4, seconds))
            own_sweep.append(library_sweep(library, env, sweeps))
            served_sweep.append(service_sweep(service.port, sweeps))
        trip = round_trip(service.port, 1 if quick else 2)
    finally:
        service.stop()

    own_rate, single_rate = statistics.median(own), statistics.median(single)
    pipelined_rate = statistics.median(pipelined)
    four = sorted(shares, key=sum)[len(shares) // 2]  # the round with the median total
    spread = (max(four) - min(four)) / max(four)
    own_16, served_16 = statistics.median(own_sweep), statistics.median(served_sweep)
    rows = [
        row("PmApi_GetPower loop (pmctl power), 1 ms unit", f"{own_rate:.1f}/s"),
        row("pmctl serve: MEAS:POW? over loopback, 1 client", f"{single_rate:.1f}/s = {100 * single_rate / own_rate:.1f} "
            "% of the library's", ">= 95 %", "met" if single_rate >= 0.95 * own_rate else "NOT met"),
        row("  with the next query written before each answer is read", f"{pipelined_rate:.1f}/s = "
            f"{100 * pipelined_rate / own_rate:.1f} % of the library's", ">= 95 %",
            "met" if pipelined_rate >= 0.95 * own_rate else "NOT met"),
        row("  *IDN? round trip (the service without the unit)", f"{trip:.0f} µs"),
        row("pmctl serve: 4 clients at once, total", f"{sum(four):.1f}/s = {100 * sum(four) / own_rate:.1f} % of the "
            "library's"),
        row("  each client's rate", ", ".join(f"{r:.1f}/s" for r in four) + f" (spread {100 * spread:.1f} %)",
            "within 20 %", "met" if spread <= 0.20 else "NOT met"),
        row("PmApi_GetPower on ports 1 to 16, back to back", f"{1000 * own_16:.1f} ms"),
        row("pmctl serve: MEAS:POW? (@1:16), 1 client", f"{1000 * served_16:.1f} ms = {served_16 / own_16:.3f} × the "
            "library's", "<= 1.05 ×", "met" if served_16 <= 1.05 * own_16 else "NOT met"),
    ]
    widths = [max(len(r[k]) for r in rows + [("measure", "figure", "goal", "met")]) for k in range(4)]
    print()
    print("| " + " | ".join(h.ljust(w) for h, w in zip(("measure", "figure", "goal", "met"), widths)) + " |")
    print("| " + " | ".join("-" * w for w in widths) + " |")
    for r in rows:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
