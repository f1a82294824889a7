"""The module's envelope is the client layer's (client/envelope.h), which pmctl, pmctl serve and
Kestrel use: the same windows, ports, limit, trace length, statistic port and band offsets."""

import os
import re
import sys

from conftest import PYTHON_DIR, SOURCE_DIR

sys.path.insert(0, PYTHON_DIR)
from pmcore import _envelope  # noqa: E402


def _header():
    with open(os.path.join(SOURCE_DIR, "client", "envelope.h"), encoding="utf-8") as source:
        return source.read()


def _constant(header, name):
    found = re.search(rf"constexpr \w+ {name} = ([-\d.]+);", header)
    assert found, f"{name} not found in client/envelope.h"
    return float(found.group(1))


def _windows(header, name):
    """The (low, high) pairs of a FrequencyWindow table or single window."""
    found = re.search(rf"{name}(?:\[\])? = \{{(.*?)\}};", header, re.S)
    assert found, f"{name} not found in client/envelope.h"
    return tuple((int(low), int(high)) for low, high in re.findall(r"(\d+), (\d+), \"", found.group(1)))


def test_the_envelope_is_the_client_layers():
    header = _header()
    assert tuple((w.low, w.high) for w in _envelope.POWER_WINDOWS) == _windows(header, "kPowerWindows")
    assert tuple((w.low, w.high) for w in _envelope.TRACE_WINDOWS) == _windows(header, "kTraceWindow")
    ports = _envelope.RF_PORTS
    assert (ports.start, ports.stop - 1) == (_constant(header, "kFirstPort"), _constant(header, "kLastPort"))
    assert _envelope.RESET_PORT == _constant(header, "kResetPort")
    assert _envelope.READING_LIMIT_DBM == _constant(header, "kReadingLimitDbm")
    assert _envelope.TRACE_SAMPLES == _constant(header, "kTraceSamples")
    assert _envelope.STATISTIC_PORT == _constant(header, "kStatisticPort")
    offsets = re.search(r"kBandOffsets\[\] = \{(.*?)\};", header, re.S)
    assert offsets, "kBandOffsets not found in client/envelope.h"
    assert _envelope.BAND_OFFSETS == tuple(
        (int(low), int(high), int(field)) for low, high, field in re.findall(r"\{(\d+), (\d+), (\d+),", offsets.group(1)))
