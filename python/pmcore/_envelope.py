"""What the unit measures: its RF ports and the frequency windows of each kind of reading.

A copy of the client layer's envelope (client/envelope.h), which the module's tests hold to it.

The library sends a frequency outside these windows on to the unit as it is (a port beyond the
switch table leaves the switch where it was), so the module refuses both before the call, with
the same bounds as pmctl, and names the windows in the refusal.
"""

import collections

from ._errors import ArgumentError

Window = collections.namedtuple("Window", "low high measured_at")
Window.__doc__ = ("Frequencies from ``low`` to ``high`` MHz, both included. ``measured_at``: the one frequency the "
                  "unit measures at for the whole window, or None when it measures at the frequency asked.")

# Text readings (power): the command carries a four-digit frequency code, 4330 and 8680 (433.0
# and 868.0 MHz) for the two low bands. The record's band offsets apply from 2401 to 2999 and
# from 5001 to 5999 MHz.
POWER_WINDOWS = (Window(301, 499, 433), Window(801, 899, 868), Window(2001, 2999, None), Window(5001, 5999, None))
# Traces (trace, stats): the frequency itself, in three or four digits.
TRACE_WINDOWS = (Window(101, 9999, None),)

RF_PORTS = range(1, 17)
RESET_PORT = 0  # the switch's reset position: set_port only

# A text reading outside +-READING_LIMIT_DBM fails; traces are not checked.
READING_LIMIT_DBM = 50.0
# PmApi_GetPower3: a trace is TRACE_SAMPLES values; STATISTIC_PORT asks for the statistic over 20 traces.
TRACE_SAMPLES = 60
STATISTIC_PORT = 99
# The record's band offsets, added to text readings in these windows only: low, high, record field.
BAND_OFFSETS = ((2401, 2999, 8), (5001, 5999, 9))


def describe(windows):
    """'301-499, 801-899, 2001-2999 or 5001-5999 MHz': the windows as pmctl's refusals name them."""
    spans = [f"{window.low}-{window.high}" for window in windows]
    return (", ".join(spans[:-1]) + " or " if len(spans) > 1 else "") + spans[-1] + " MHz"


def check_frequency(freq, windows, what, readings):
    """freq when a window holds it; else ArgumentError: '<what>: the unit measures <readings> at
    <windows>, not <freq> MHz', pmctl's words."""
    if not any(window.low <= freq <= window.high for window in windows):
        raise ArgumentError(f"{what}: the unit measures {readings} at {describe(windows)}, not {freq} MHz")
    return freq


def check_port(port, what, reset_allowed=False):
    if port in RF_PORTS or (reset_allowed and port == RESET_PORT):
        return port
    lowest = RESET_PORT if reset_allowed else RF_PORTS.start
    raise ArgumentError(f"{what}: port {port} is not an RF port ({lowest} to {RF_PORTS.stop - 1})")
