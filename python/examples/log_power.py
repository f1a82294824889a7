#!/usr/bin/env python3
"""Logs power readings of the attached unit as CSV, in pmctl's format, one row per reading.

    PYTHONPATH=python python3 python/examples/log_power.py --port 1 --freq 2442 --count 10 > power.csv

The same options and file as `pmctl power ... --csv FILE`: comment lines with the unit's serial
number, model and start time, a line of column names, then one row a reading. Readings come on a
fixed schedule, one every --interval milliseconds from the start; a reading that overruns its slot
makes the next wait for the next slot still ahead (the slots passed are skipped, never made up, and
show as a gap in the sequence numbers). A failed reading gives a row with an empty dBm column and
the library's text, and the run goes on (--stop-on-error ends it instead, without a row). The
library's own lines go to standard error, so standard output holds the CSV alone. Exit codes as
pmctl's: 0 success (Ctrl-C ending the run included), 1 a port or frequency the unit does not
take, 2 no usable unit, 3 a reading failed (the run's summary on standard error), 4 the output
could not be written.
"""

import argparse
import csv
import datetime
import itertools
import math
import sys
import time

import pmcore

EXIT_NO_UNIT = 2
EXIT_UNIT_FAILED = 3
EXIT_OUTPUT = 4
COLUMNS = ["time", "port", "freq_mhz", "dbm", "seq", "error"]
# pmctl's words for a failure the library gives no text for.
NO_REASON = "no reason from the library (a port switch not acknowledged, or 0.0 read twice)"


def timestamp():
    """UTC with milliseconds, as pmctl writes it: 2025-01-31T12:00:00.250Z."""
    now = datetime.datetime.now(datetime.timezone.utc)
    return now.isoformat(timespec="milliseconds").replace("+00:00", "Z")


def header(unit, start):
    """pmctl's comment lines: serial number, model (the record's type and the port count), start."""
    info = unit.info
    model = f"{info.type or '?'}, {info.port_count} ports"
    return [f"# serial: {unit.serial or ''}", f"# model: {model}", f"# start: {start}"]


def arguments():
    parser = argparse.ArgumentParser(description="Log power readings of the attached unit as CSV, as pmctl does.")
    parser.add_argument("--port", type=int, default=1, help="RF port, 1 to 16 (default 1)")
    parser.add_argument("--freq", type=int, default=2442, help="centre frequency in MHz (default 2442)")
    runs = parser.add_mutually_exclusive_group()
    runs.add_argument("--count", type=int, default=10, help="number of readings (default 10)")
    runs.add_argument("--follow", action="store_true", help="read until Ctrl-C")
    parser.add_argument("--interval", type=int, default=1000, metavar="MS",
                        help="period of the readings in milliseconds (default 1000)")
    parser.add_argument("--offset", type=float, default=0.0, metavar="DB", help="added to every reading (dB)")
    parser.add_argument("--stop-on-error", action="store_true", help="end the run at the first failed reading")
    parser.add_argument("--serial", help="the unit to open, by serial number, when several are attached")
    parser.add_argument("--output", help="CSV file to write (default: standard output)")
    parser.add_argument("--library", help="the libPmcore.so to use (default: PMCORE_LIBRARY, then the usual places)")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="show what the library prints (its banner, raw answers) on standard error")
    args = parser.parse_args()
    if args.count < 1 or args.interval < 0:
        parser.error("--count must be 1 or more and --interval 0 or more")
    return args


def readings(unit, args):
    """(seq, time, dbm or None, error text or None) on the schedule, seq counting the slots."""
    period = args.interval / 1000.0
    start = time.monotonic()
    seq = 0
    taken = 0
    while args.follow or taken < args.count:
        due = start + seq * period
        wait = due - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        stamp = timestamp()
        try:
            yield seq, stamp, unit.power(args.port, args.freq) + args.offset, None
        except pmcore.ArgumentError:  # the port or frequency, refused at the first reading
            raise
        except pmcore.PmcoreError as error:  # its text is this reading's own: the module empties it first
            yield seq, stamp, None, (error.text or "").strip() or NO_REASON
        taken += 1
        seq += 1
        if period > 0 and (args.follow or taken < args.count):
            # The next slot is the first one still to come: those the reading ran into are skipped.
            seq = max(seq, math.ceil((time.monotonic() - start) / period))


def log(unit, args, out):
    start = timestamp()
    rows = readings(unit, args)
    first = next(rows)  # a port or frequency the unit does not take is refused here, before any output
    writer = csv.writer(out, lineterminator="\n")
    for line in header(unit, start):
        out.write(line + "\n")
    writer.writerow(COLUMNS)
    out.flush()
    where = f"on port {args.port} at {args.freq} MHz"
    taken = failed = 0
    try:
        for seq, stamp, dbm, error in itertools.chain([first], rows):
            if error is not None and args.stop_on_error:
                print(f"log_power: {error} (reading {where} failed)", file=sys.stderr)
                return EXIT_UNIT_FAILED
            writer.writerow([stamp, args.port, args.freq, "" if dbm is None else f"{dbm:.2f}", seq, error or ""])
            out.flush()
            taken += 1
            failed += error is not None
    except KeyboardInterrupt:  # Ctrl-C ends the run, every row so far written
        pass
    if failed:
        print(f"log_power: {failed} of {taken} readings {where} failed (error rows)", file=sys.stderr)
        return EXIT_UNIT_FAILED
    return 0


def main():
    args = arguments()
    try:
        out = open(args.output, "w", newline="") if args.output else sys.stdout
    except OSError as error:
        print(f"log_power: cannot create {args.output}: {error.strerror}", file=sys.stderr)
        return EXIT_OUTPUT
    try:
        with pmcore.open(args.library, serial=args.serial,
                         library_output="stderr" if args.verbose else "null") as unit:
            return log(unit, args, out)
    except pmcore.ArgumentError as error:  # a port or frequency the unit does not take
        print(f"log_power: {error}", file=sys.stderr)
        return 1
    except pmcore.PmcoreError as error:
        print(f"log_power: {error}", file=sys.stderr)
        return EXIT_NO_UNIT
    except OSError as error:
        print(f"log_power: cannot write: {error.strerror}", file=sys.stderr)
        return EXIT_OUTPUT
    except KeyboardInterrupt:
        return 0
    finally:
        if out is not sys.stdout:
            out.close()


if __name__ == "__main__":
    sys.exit(main())
