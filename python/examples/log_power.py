#!/usr/bin/env python3
"""Logs power readings of the attached unit as CSV, one row per reading.

    PYTHONPATH=python python3 python/examples/log_power.py --port 1 --freq 2442 --count 10 > power.csv

A failed reading gives a row with an empty dBm column and the error. The library's own lines go
to standard error, so standard output holds the CSV alone.
"""

import argparse
import csv
import datetime
import sys
import time

import pmcore


def main():
    parser = argparse.ArgumentParser(description="Log power readings of the attached unit as CSV.")
    parser.add_argument("--port", type=int, default=1, help="RF port, 1 to 16 (default 1)")
    parser.add_argument("--freq", type=int, default=2442, help="centre frequency in MHz (default 2442)")
    parser.add_argument("--count", type=int, default=10, help="number of readings, 0 for no end (default 10)")
    parser.add_argument("--interval", type=float, default=1.0, help="seconds between readings (default 1)")
    parser.add_argument("--output", help="CSV file to write (default: standard output)")
    parser.add_argument("--library", help="the libPmcore.so to use (default: PMCORE_LIBRARY, then the usual places)")
    args = parser.parse_args()

    out = open(args.output, "w", newline="") if args.output else sys.stdout
    writer = csv.writer(out)
    writer.writerow(["time", "port", "freq_mhz", "dbm", "error"])
    try:
        with pmcore.open(args.library) as unit:
            taken = 0
            while args.count == 0 or taken < args.count:
                if taken:
                    time.sleep(args.interval)
                # UTC, as pmctl writes it: 2025-01-31T12:00:00.250Z
                now = datetime.datetime.now(datetime.timezone.utc)
                stamp = now.isoformat(timespec="milliseconds").replace("+00:00", "Z")
                try:
                    row = [f"{unit.power(args.port, args.freq):.2f}", ""]
                except pmcore.PmcoreError as error:
                    row = ["", str(error)]
                writer.writerow([stamp, args.port, args.freq] + row)
                out.flush()
                taken += 1
    except pmcore.PmcoreError as error:
        print(f"log_power: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        pass
    finally:
        if out is not sys.stdout:
            out.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
