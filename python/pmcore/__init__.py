"""pmcore: the KVT power controller unit from Python, over libPmcore.so (Pmcore.dll) with ctypes.

    import pmcore

    print(pmcore.list_units())                  # serial numbers of the attached units
    with pmcore.open() as unit:                 # closing calls PmApi_Close; serial=... chooses one
        print(unit.info)                        # port count and record fields
        unit.set_port(3)
        print(unit.power(3, 2442))              # dBm, a float
        print(unit.trace(3, 2442))              # 60 samples
        print(unit.stats(3, 2442))              # statistic over 20 traces

    with pmcore.open(path_loss="paths.csv") as unit:    # readings corrected by each port's loss
        print(unit.power(3, 2442), unit.path_loss(3, 2442))

Failures raise PmcoreError (or a subclass) carrying the library's last-error text. Ports (1 to
16) and frequencies outside the windows the unit measures in (POWER_WINDOWS for power,
TRACE_WINDOWS for trace and stats) are refused before the library is called (ArgumentError), as
pmctl refuses them.

The library is loaded once per process, at the first use: it then prints its banner and finds
and opens the one attached unit by itself. Where it is taken from: ``load_library``. Where its
printed lines go: ``open``. Every call into the library holds one lock of the module for its
whole length, so calls from several threads take turns; nothing relies on the library's own
lock, which guards its readings only.
"""

from ._errors import (
    ArgumentError,
    DiscoveryError,
    InitError,
    LibraryLoadError,
    LibraryNotFoundError,
    PmcoreError,
)
from ._envelope import POWER_WINDOWS, RF_PORTS, TRACE_WINDOWS, Window
from ._library import ENVIRONMENT_VARIABLE, LIBRARY_NAME, SERIAL_VARIABLE
from ._unit import (
    INIT_CODES,
    PORT_UNCHANGED,
    TRACE_SAMPLES,
    PathLossTable,
    Unit,
    UnitInfo,
    list_units,
    load_library,
    open,
)

__all__ = [
    "ArgumentError",
    "DiscoveryError",
    "ENVIRONMENT_VARIABLE",
    "INIT_CODES",
    "InitError",
    "LIBRARY_NAME",
    "LibraryLoadError",
    "LibraryNotFoundError",
    "PORT_UNCHANGED",
    "PathLossTable",
    "POWER_WINDOWS",
    "PmcoreError",
    "RF_PORTS",
    "SERIAL_VARIABLE",
    "TRACE_SAMPLES",
    "TRACE_WINDOWS",
    "Unit",
    "UnitInfo",
    "Window",
    "list_units",
    "load_library",
    "open",
]
