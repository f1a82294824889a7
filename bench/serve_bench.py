#!/usr/bin/env python3
"""pmctl serve's figures, as rows of bench/run's table: MEAS:POW? over loopback against a 1 ms
unit of the stand-in hidapi, against the library's own reading rate on the same unit, and four
clients at once with each one's share.

    bench/serve_bench.py BUILD_DIR [--quick] [--library PATH]

The library's own rate is pmctl power's loop (PmApi_GetPower back to back, --interval 0), timed
from its first reading's time stamp to its last, so that loading the library is not counted.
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
    rounds, seconds, count = (1, 1, 100) if quick else (3, 4, 1200)

    own, single, pipelined, shares = [], [], [], []
    service = Service(pmctl, library_args, env)
    try:
        for _ in range(rounds):
            own.append(library_rate(pmctl, library_args, env, count))
            single.append(service_rates(service.port, 1, seconds)[0])
            pipelined.append(service_rates(service.port, 1, seconds, ahead=1)[0])
            shares.append(service_rates(service.port, 4, seconds))
        trip = round_trip(service.port, 1 if quick else 2)
    finally:
        service.stop()

    own_rate, single_rate = statistics.median(own), statistics.median(single)
    pipelined_rate = statistics.median(pipelined)
    four = sorted(shares, key=sum)[len(shares) // 2]  # the round with the median total
    spread = (max(four) - min(four)) / max(four)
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
