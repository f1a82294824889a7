"""The attached unit as a Python object."""

import collections
import ctypes
import operator
import os

from . import _library
from ._envelope import POWER_WINDOWS, STATISTIC_PORT, TRACE_SAMPLES, TRACE_WINDOWS, check_frequency, check_port
from ._errors import ArgumentError, DiscoveryError, InitError, PmcoreError
from ._texts import classify, explained, trimmed

# Port value that leaves the RF port as it is (pmapi.h); None stands for it in this module.
PORT_UNCHANGED = -812
_MAX_COUNTER = 0xFFFF
# The conditions of a failed write-back of the record (PmApi_WTS).
_WRITE_BACK_CONDITIONS = frozenset({"record_refused", "record_not_written", "record_unreadable"})
_FIELD_SIZE = 16  # a record field and its terminator
_SERIAL_SIZE = 13  # PmApi_Get_Device writes 13 bytes
_UNIT = 0  # the library opens unit 0 only

# The negative results of PmApi_Init: pmcore/pmapi.h's PMAPI_INIT_ codes under the same names
# without PMAPI_. The header is their source (python/tests/test_errors.py holds these to it).
INIT_DISCOVERY_FAILED = -1
INIT_RECORD_NAME_INVALID = -8
INIT_RECORD_TYPE_INVALID = -7
INIT_RECORD_CONVERSION_FAILED = -2
INIT_OTHER_FAILURE = -3
# What each means, as InitError.reason says it.
INIT_CODES = {
    INIT_DISCOVERY_FAILED: "discovery failed",
    INIT_RECORD_NAME_INVALID: "record name invalid",
    INIT_RECORD_TYPE_INVALID: "record type invalid",
    INIT_RECORD_CONVERSION_FAILED: "record conversion failed",
    INIT_OTHER_FAILURE: "initialisation failed",
}

# PmApi_GetPathLossFile's answers, and the room for the file name it copies.
_TABLE_NONE, _TABLE_IN_USE, _TABLE_REFUSED = 0, 1, 2
_TABLE_FILE_SIZE = 4096

PathLossTable = collections.namedtuple("PathLossTable", "file refused")
PathLossTable.__doc__ = ("The path loss table the library has set: its file as it was given, and whether "
                         "it was refused (every reading then fails with the reason).")

UnitInfo = collections.namedtuple("UnitInfo", "port_count type detail3 detail4 date detail8")
UnitInfo.__doc__ = ("The unit record as the library holds it (PmApi_GetModel): the port count "
                    "and the record fields type, detail3, detail4, date and detail8.")

_INT_MIN, _INT_MAX = -(2 ** 31), 2 ** 31 - 1


def _whole(value, name):
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}") from None
    if isinstance(value, bool) or not _INT_MIN <= number <= _INT_MAX:
        raise ArgumentError(f"{name} out of range: {value!r}")
    return number


def _port(port, what):
    """The port to pass: an RF port, or PORT_UNCHANGED for None."""
    return PORT_UNCHANGED if port is None else check_port(_whole(port, "port"), what)


def _where(port, freq):
    return f"{'port unchanged' if port == PORT_UNCHANGED else f'port {port}'}, {freq} MHz"


def _text(buffer):
    return buffer.value.decode("latin-1")


def _count_units(api):
    count = ctypes.c_int(0)
    api.PmApi_Get_List(ctypes.byref(count))
    return count.value


def _serials(api):
    serials = []
    for _ in range(_count_units(api)):
        buffer = ctypes.create_string_buffer(_SERIAL_SIZE + 3)
        pointer = ctypes.c_void_p(ctypes.addressof(buffer))
        if not api.PmApi_Get_Device(ctypes.byref(pointer)):
            break  # the library keeps the first 16
        serials.append(_text(buffer))
    return serials


def _why(words, text):
    """The module's own words for a failed initialisation, which know more than the library's text
    (how many units are attached), with that text in brackets."""
    text = trimmed(text)
    return f"{words} ({text})" if text else words


def _init_error(api, code, serial):
    text = api.last_error()
    reason = INIT_CODES.get(code, "unknown result")
    if code != INIT_DISCOVERY_FAILED:
        return InitError(f"initialisation failed ({code}): {_why(reason, text)}", text, code, reason)
    units = _count_units(api)
    if serial:
        found = serial in _serials(api)
        detail = f"the unit with serial {serial} did not open" if found else \
            f"no unit with serial {serial} among the {units} attached"
    elif units == 0:
        detail = "no unit attached"
    elif units > 1:
        detail = f"{units} units attached; choose one with serial= (pmcore.list_units() gives their serial numbers)"
    else:
        detail = "the unit did not open"
    return DiscoveryError(f"initialisation failed ({code}): {_why(detail, text)}", text, code, reason, units)


def load_library(path=None, *, library_output="null"):
    """The loaded library, loading it if needed; its ``path`` is the file loaded.

    Where it is taken from, the first that applies: ``path`` (a file or its folder); the
    environment variable PMCORE_LIBRARY; the library file in this package's folder; for an
    installed package the installed library folder, in the source tree build/bin; the system's
    library search path. Loading runs the library's discovery and prints its banner, which goes
    to ``library_output`` (see ``open``).
    """
    return _library.load(path, _library.check_output(library_output))


def list_units(path=None, *, library_output="null"):
    """The serial numbers of the attached units (a fresh count; the open unit is not touched)."""
    library = load_library(path, library_output=library_output)
    with library.session(library_output) as api:
        return _serials(api)


def _older_library(library):
    return f"{library.path} has no path loss tables (a library older than this module)"


def _set_path_loss(library, api, path_loss):
    """Sets the table in file ``path_loss`` ("" sets none, whatever the library's setting says).
    A refused table raises PmcoreError with the library's reason, and is cleared again so that the
    process is not left with readings that fail."""
    if not isinstance(path_loss, (str, bytes)) and not hasattr(path_loss, "__fspath__"):
        raise TypeError(f"path_loss must be a file name, not {type(path_loss).__name__}")
    file = os.fsencode(path_loss)
    if b"\0" in file:
        raise ArgumentError("path_loss must not contain a zero character")
    if api.PmApi_SetPathLoss is None:
        if file:
            raise PmcoreError(f"path_loss: {_older_library(library)}")
        return
    before = api.fresh_text()
    if not api.PmApi_SetPathLoss(file):
        error = api.failure(before, f"path_loss {os.fsdecode(file)}")
        api.PmApi_ClearPathLoss()
        raise error


def open(path=None, *, serial=None, path_loss=None, library_output="null"):  # noqa: A001 - the module's main entry
    """Opens the attached unit; use as ``with pmcore.open() as unit:``.

    ``serial`` chooses the unit by its serial number, however many are attached (the library's
    setting unitSerial, which it reads when it loads: a library loaded earlier in this process
    with another choice is unloaded and loaded again). None leaves the choice to
    PMCORE_UNIT_SERIAL or Pmcore.ini, else the one attached unit is opened.

    ``path_loss`` names a path loss table (CSV; the README describes it), set once the unit is
    open in place of the one the library's setting names: every reading is then corrected by the
    loss of its port at its frequency (``Unit.path_loss`` gives it). A table the library refuses
    raises PmcoreError with its reason, and the unit stays closed. "" sets no table whatever the
    setting says; None leaves the setting's.

    ``path`` names the library (see ``load_library``). ``library_output`` is where the library's
    own lines go (its banner at load, each text reading's answer, record lines): "null" (the
    default: discarded, as pmctl does without -v; a raw answer lacks the band offset the value
    returned has), "stderr" (keeping the caller's standard output for its own data) or "stdout"
    (left as the library does it). Raises InitError (DiscoveryError when no single
    unit was found, or not the one chosen) with the library's code and text when the library
    cannot initialise.
    """
    library = _library.load(path, _library.check_output(library_output), serial)
    with library.session(library_output) as api:
        if library.unit is not None:
            raise PmcoreError("a unit is already open in this process; close it first")
        if not library.initialised:
            code = api.PmApi_Init(None, 0)
            if code < 0:
                raise _init_error(api, code, library.serial)
            library.initialised = True
        if path_loss is not None:
            _set_path_loss(library, api, path_loss)
        library.unit = Unit(library, library_output, library.serial)
        return library.unit


class Unit:
    """The one attached unit, opened by ``pmcore.open()``. Closing it calls PmApi_Close.

    Every method holds the library for its whole length, so a Unit may be used from several
    threads; the calls then take turns.
    """

    def __init__(self, library, output, serial):
        self._library = library
        self._output = output
        self._closed = False
        self._serial = serial

    @property
    def serial(self):
        """The unit's serial number: the one chosen, else (read once) the one unit listed; None
        when the unit has none."""
        if self._serial is None:
            with self._session() as api:
                serials = _serials(api)
            # Without a choice, the library opened the unit only because it was the one attached.
            self._serial = serials[0] if len(serials) == 1 else None
        return self._serial

    # ---- life ---------------------------------------------------------------------------------

    @property
    def closed(self):
        return self._closed

    @property
    def library_path(self):
        """The library file in use."""
        return self._library.path

    def close(self):
        """Closes the unit (PmApi_Close); a second close does nothing."""
        with self._library.session(self._output) as api:
            if self._closed:
                return
            api.PmApi_Close()
            self._closed = True
            self._library.initialised = False
            self._library.unit = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        state = "closed" if self._closed else "open"
        return f"<pmcore.Unit {state}, library {self._library.path}>"

    def _session(self):
        if self._closed:
            raise PmcoreError("the unit is closed")
        return self._library.session(self._output)

    # ---- record ------------------------------------------------------------------------------

    @property
    def info(self):
        """The record as read when the unit was opened (UnitInfo)."""
        count = ctypes.c_int(0)
        buffers = [ctypes.create_string_buffer(_FIELD_SIZE) for _ in range(6)]
        pointers = [ctypes.c_void_p(ctypes.addressof(b)) for b in buffers]
        with self._session() as api:
            api.PmApi_GetModel(ctypes.byref(count), *(ctypes.byref(p) for p in pointers))
        if any(p.value is None for p in pointers[:5]):  # cleared: the library's copy failed
            raise PmcoreError("the unit record could not be read (Get Info Fail)")
        return UnitInfo(count.value, *(_text(b) for b in buffers[:5]))

    def counter(self):
        """The counter, read again from the unit's record (PmApi_RTS). Raises PmcoreError
        when the unit gives no record (condition "record_unreadable")."""
        value = ctypes.c_int(0)
        with self._session() as api:
            before = api.fresh_text()
            if not api.PmApi_RTS(_UNIT, ctypes.byref(value)):
                raise api.failure(before, "counter()")
        return value.value

    def write_counter(self, value, access_code):
        """Sets the record's counter (0 to 65535) in the unit (PmApi_WTS).

        ``access_code`` (str or bytes) is passed to the library and not kept, logged or shown.
        Returning means the library read the record back and found the unit holding the new
        counter. Raises PmcoreError when the library refuses the code (nothing is sent), or
        when the write-back fails, with the library's reason as ``text`` and its ``condition``:
        "record_refused" (a field of the record it refuses to write), "record_not_written" (the
        unit did not acknowledge, or holds another line) or "record_unreadable" (no record came
        back: the unit may hold either counter). After a failure the library keeps the counter it
        had.
        """
        value = _whole(value, "value")
        if not 0 <= value <= _MAX_COUNTER:
            raise ArgumentError(f"counter value out of range 0 to {_MAX_COUNTER}: {value}")
        if isinstance(access_code, str):
            access_code = access_code.encode("utf-8")
        if not isinstance(access_code, bytes):
            raise TypeError("access_code must be str or bytes")
        if b"\0" in access_code:
            raise ArgumentError("access_code must not contain a zero character")
        with self._session() as api:
            before = api.fresh_text()
            written = api.PmApi_WTS(_UNIT, access_code, value)
            del access_code
            if written:
                return
            text = api.last_error()
            if text != before:
                raise api.failure(before, "write_counter")
            # A refused code leaves the text as it was: empty, once emptied. A library that cannot
            # empty it keeps an older text, and a write-back that fails for the reason that text
            # already holds cannot be told from a refusal.
            if classify(text) in _WRITE_BACK_CONDITIONS:
                raise PmcoreError("write_counter failed: the library refused the access code, or the write-back "
                                  f"failed again: {explained(text)}", text)
            raise PmcoreError("write_counter: the library refused the access code")

    # ---- port and power ----------------------------------------------------------------------

    def set_port(self, port):
        """Switches the unit to an RF port: 1 to 16, 0 the reset position."""
        if port is None:
            raise ArgumentError("set_port needs a port")
        port = check_port(_whole(port, "port"), "set_port", reset_allowed=True)
        with self._session() as api:
            before = api.fresh_text()
            if not api.PmApi_SetPort(_UNIT, port, 0):
                raise api.failure(before, f"set_port({port})")

    def power(self, port, freq_mhz):
        """One reading in dBm on ``port`` (1 to 16; None: the port as it is) at ``freq_mhz``, which
        must lie in one of POWER_WINDOWS (ArgumentError otherwise).

        The library range-checks it (within +-50 dBm, else a failure of condition "over_range")
        and adds the record's band offset from 2401 to 2999 and from 5001 to 5999 MHz.
        """
        port = _port(port, "power")
        freq = check_frequency(_whole(freq_mhz, "freq_mhz"), POWER_WINDOWS, "power", "power")
        value = ctypes.c_double(0.0)
        with self._session() as api:
            before = api.fresh_text()
            if not api.PmApi_GetPower(_UNIT, port, freq, ctypes.byref(value)):
                raise api.failure(before, f"power({_where(port, freq)})")
        return value.value

    def trace(self, port, freq_mhz):
        """One trace: 60 samples in whole dBm (-100: no level), after switching to ``port``
        (1 to 16; None: the port as it is), at ``freq_mhz`` in TRACE_WINDOWS. No band offset is
        added."""
        port = _port(port, "trace")
        freq = check_frequency(_whole(freq_mhz, "freq_mhz"), TRACE_WINDOWS, "trace", "traces")
        samples = (ctypes.c_double * TRACE_SAMPLES)()
        with self._session() as api:
            before = api.fresh_text()
            if not api.PmApi_GetPower3(_UNIT, port, freq, samples):
                raise api.failure(before, f"trace({_where(port, freq)})")
        return list(samples)

    # ---- path loss ---------------------------------------------------------------------------

    @property
    def path_loss_table(self):
        """The path loss table the library has set (PathLossTable), or None."""
        buffer = ctypes.create_string_buffer(_TABLE_FILE_SIZE)
        with self._session() as api:
            if api.PmApi_GetPathLossFile is None:
                return None
            state = api.PmApi_GetPathLossFile(buffer, len(buffer))
        if state not in (_TABLE_IN_USE, _TABLE_REFUSED):
            return None
        return PathLossTable(os.fsdecode(buffer.value), state == _TABLE_REFUSED)

    def path_loss(self, port, freq_mhz):
        """The loss in dB the library adds to a reading on ``port`` (1 to 16; None: the port as
        it is) at ``freq_mhz`` (in TRACE_WINDOWS, which hold POWER_WINDOWS): 0.0 with no table, or
        with a library older than path loss tables. Reads nothing from the unit. Raises PmcoreError
        (condition "path_loss_unusable") where the table fails such a reading, with the same text.
        """
        port = _port(port, "path_loss")
        freq = check_frequency(_whole(freq_mhz, "freq_mhz"), TRACE_WINDOWS, "path_loss", "readings")
        value = ctypes.c_double(0.0)
        with self._session() as api:
            if api.PmApi_GetPathLoss is None:
                return 0.0
            before = api.fresh_text()
            if not api.PmApi_GetPathLoss(_UNIT, port, freq, ctypes.byref(value)):
                raise api.failure(before, f"path_loss({_where(port, freq)})")
        return value.value

    def stats(self, port, freq_mhz):
        """The statistic over 20 traces at ``freq_mhz`` (in TRACE_WINDOWS) on ``port`` (1 to 16;
        None: the port as it is), in whole dBm, without the band offsets. Takes a little over a
        second (the library waits 50 ms before each trace).
        """
        port = _port(port, "stats")
        freq = check_frequency(_whole(freq_mhz, "freq_mhz"), TRACE_WINDOWS, "stats", "traces")
        value = ctypes.c_double(0.0)
        with self._session() as api:  # the switch and the traces in one turn
            before = api.fresh_text()
            if port != PORT_UNCHANGED and not api.PmApi_SetPort(_UNIT, port, 0):
                raise api.failure(before, f"stats: set_port({port})")
            if not api.PmApi_GetPower3(_UNIT, STATISTIC_PORT, freq, ctypes.byref(value)):
                raise api.failure(before, f"stats({_where(port, freq)})")
        return value.value
