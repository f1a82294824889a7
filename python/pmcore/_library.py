"""Finding and loading the library, the prototypes of its exports, and calls into it."""

import contextlib
import ctypes
import ctypes.util
import os
import sys
import threading

from ._errors import ArgumentError, LibraryLoadError, LibraryNotFoundError, PmcoreError
from ._texts import explained

if sys.platform == "win32":
    LIBRARY_NAME = "Pmcore.dll"
    # The PmApi_ exports are stdcall on 32-bit Windows; on 64-bit Windows there is only one
    # calling convention and WinDLL is the same as CDLL.
    _Loader = ctypes.WinDLL
else:
    LIBRARY_NAME = "libPmcore.so"
    _Loader = ctypes.CDLL

ENVIRONMENT_VARIABLE = "PMCORE_LIBRARY"
# The library's setting of the unit to open, read once when it loads.
SERIAL_VARIABLE = "PMCORE_UNIT_SERIAL"
OUTPUTS = ("stderr", "stdout", "null")

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))

# char**: the address of the caller's pointer to a buffer. A c_void_p is used for the pointer so
# that the library clearing it (PmApi_GetModel on failure) shows as None.
_CharPtrPtr = ctypes.POINTER(ctypes.c_void_p)

# Exports the binding uses when the library has them (older libraries lack them).
_OPTIONAL_PROTOTYPES = (
    ("PmApi_ClearLastError", None, ()),
    ("PmApi_SetPathLoss", ctypes.c_bool, (ctypes.c_char_p,)),
    ("PmApi_ClearPathLoss", None, ()),
    ("PmApi_GetPathLoss", ctypes.c_bool,
     (ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_double))),
    ("PmApi_GetPathLossFile", ctypes.c_int, (ctypes.c_char_p, ctypes.c_int)),
)

# Every export the binding calls: name, result type, argument types.
_PROTOTYPES = (
    ("PmApi_Init", ctypes.c_int, (ctypes.c_char_p, ctypes.c_int)),
    ("PmApi_Close", None, ()),
    ("PmApi_Get_List", None, (ctypes.POINTER(ctypes.c_int),)),
    ("PmApi_Get_Device", ctypes.c_bool, (_CharPtrPtr,)),
    ("PmApi_GetModel", None, (ctypes.POINTER(ctypes.c_int),) + (_CharPtrPtr,) * 6),
    ("PmApi_RTS", ctypes.c_bool, (ctypes.c_int, ctypes.POINTER(ctypes.c_int))),
    ("PmApi_WTS", ctypes.c_bool, (ctypes.c_int, ctypes.c_char_p, ctypes.c_uint)),
    ("PmApi_SetPort", ctypes.c_bool, (ctypes.c_int, ctypes.c_int, ctypes.c_int)),
    ("PmApi_GetPower", ctypes.c_bool,
     (ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_double))),
    ("PmApi_GetPower3", ctypes.c_bool,
     (ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_double))),
    ("PmApi_GetLastError", ctypes.c_char_p, ()),
)


def _installed_library_dir():
    """The library folder of an installed copy of the package, or None in the source tree."""
    try:
        from . import _installed  # written by the installation
    except ImportError:
        return None
    return os.path.normpath(os.path.join(_PACKAGE_DIR, _installed.LIBRARY_DIR))


def _source_build_dir():
    """The build tree's library folder, build/bin beside python/ in the source tree; None for a
    copy of the package elsewhere (pip's), where that folder would be some other tree's."""
    source = os.path.dirname(os.path.dirname(_PACKAGE_DIR))
    if not os.path.isfile(os.path.join(source, "pmcore", "pmapi.h")):
        return None
    return os.path.join(source, "build", "bin")


def _as_file(path):
    """A path naming the library file itself, or the folder that holds it."""
    path = os.fspath(path)
    return os.path.join(path, LIBRARY_NAME) if os.path.isdir(path) else path


def search(path=None, environ=None, package_dir=None, installed_dir=None, build_dir=None):
    """Where the library is taken from: (file, origin), or (None, "system").

    In this order, the first that applies:
      1. ``path``, the caller's argument (a file, or a folder holding the library);
      2. the environment variable PMCORE_LIBRARY (the same; unset or empty: skipped);
      3. the library file in the package's own folder;
      4. an installed package: the installed library folder;
         the source tree: build/bin of the build tree beside python/;
      5. the system's: the dynamic loader's search by plain name, then ctypes.util.
    1 and 2 must name an existing file: a missing one is an error, not a reason to look on.
    3 and 4 are taken when the file exists.
    """
    environ = os.environ if environ is None else environ
    package_dir = _PACKAGE_DIR if package_dir is None else package_dir
    if installed_dir is None and build_dir is None:
        installed_dir = _installed_library_dir()
        build_dir = None if installed_dir is not None else _source_build_dir()

    for given, origin in ((path, "argument"), (environ.get(ENVIRONMENT_VARIABLE) or None, ENVIRONMENT_VARIABLE)):
        if given is None:
            continue
        candidate = _as_file(given)
        if not os.path.isfile(candidate):
            raise LibraryNotFoundError(f"{LIBRARY_NAME} not found: {candidate} (from the {origin})")
        return candidate, origin

    for folder, origin in ((package_dir, "package"), (installed_dir, "installed"), (build_dir, "build tree")):
        if folder is not None and os.path.isfile(os.path.join(folder, LIBRARY_NAME)):
            return os.path.join(folder, LIBRARY_NAME), origin
    return None, "system"


# ---- Where the library's standard output goes ---------------------------------------------

def _c_stdout_flusher():
    """A function flushing the C runtime's stdout, which the library prints through."""
    if sys.platform == "win32":
        return lambda: None
    try:
        libc = ctypes.CDLL(None)
        stream = ctypes.c_void_p.in_dll(libc, "stdout")
        fflush = libc.fflush
        fflush.argtypes = (ctypes.c_void_p,)
        fflush.restype = ctypes.c_int
    except (OSError, AttributeError, ValueError):
        return lambda: None
    return lambda: fflush(stream)


_flush_c_stdout = _c_stdout_flusher()
_null_fd = None


def _target_fd(output):
    global _null_fd
    if output == "stderr":
        return 2
    if _null_fd is None:
        _null_fd = os.open(os.devnull, os.O_WRONLY)
    return _null_fd


@contextlib.contextmanager
def _library_output(output):
    """Points file descriptor 1 at the chosen target while the library runs.

    On Windows the library prints through its own C runtime, which a descriptor change made by
    Python's runtime does not reach: there its lines stay where that runtime writes them.
    """
    try:
        if sys.stdout is not None:
            sys.stdout.flush()  # what the script printed so far goes out first, to stdout
    except (AttributeError, OSError, ValueError):
        pass
    if output == "stdout" or sys.platform == "win32":
        yield
        return
    _flush_c_stdout()
    try:
        saved = os.dup(1)
    except OSError:  # no standard output at all
        yield
        return
    try:
        os.dup2(_target_fd(output), 1)
    except OSError:
        os.close(saved)
        yield
        return
    try:
        yield
    finally:
        _flush_c_stdout()
        os.dup2(saved, 1)
        os.close(saved)


def check_output(output):
    if output not in OUTPUTS:
        raise ValueError(f"library_output must be one of {', '.join(OUTPUTS)}, not {output!r}")
    return output


# ---- The loaded library --------------------------------------------------------------------

def _file_of(handle, function):
    """The file the loader took the library from, or None."""
    try:
        if sys.platform == "win32":
            buffer = ctypes.create_unicode_buffer(32768)
            get = ctypes.windll.kernel32.GetModuleFileNameW
            get.argtypes = (ctypes.c_void_p, ctypes.c_wchar_p, ctypes.c_uint32)
            get.restype = ctypes.c_uint32
            return buffer.value if get(handle._handle, buffer, len(buffer)) else None

        class DlInfo(ctypes.Structure):
            _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                        ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]

        dladdr = getattr(ctypes.CDLL(None), "dladdr", None)  # in libc since glibc 2.34
        if dladdr is None:
            dladdr = ctypes.CDLL("libdl.so.2").dladdr
        dladdr.argtypes = (ctypes.c_void_p, ctypes.POINTER(DlInfo))
        dladdr.restype = ctypes.c_int
        info = DlInfo()
        if dladdr(ctypes.cast(function, ctypes.c_void_p), ctypes.byref(info)) and info.dli_fname:
            return os.fsdecode(info.dli_fname)
    except (OSError, AttributeError):
        pass
    return None


class Api:
    """The library's exports, bound and declared, for use inside ``Library.session``."""

    def __init__(self, handle):
        for name, restype, argtypes in _PROTOTYPES:
            try:
                function = getattr(handle, name)
            except AttributeError:
                raise LibraryLoadError(f"not the Pmcore library: {name} is missing") from None
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, function)
        for name, restype, argtypes in _OPTIONAL_PROTOTYPES:
            function = getattr(handle, name, None)
            if function is not None:
                function.restype = restype
                function.argtypes = argtypes
            setattr(self, name, function)

    def last_error(self):
        text = self.PmApi_GetLastError()
        return "" if text is None else text.decode("latin-1")

    def fresh_text(self):
        """Empties the last-error text before a call, so that a failure's text is the call's own
        (the library never empties it itself); returns the text the call starts from, to pass
        to ``failure``. A library without PmApi_ClearLastError keeps its text, which is then
        returned, so that ``failure`` can tell whether the call changed it."""
        if self.PmApi_ClearLastError is not None:
            self.PmApi_ClearLastError()
        return self.last_error()

    def failure(self, before, what):
        """The exception for a failed call, with the library's text; ``before`` is the text as
        it was before the call (``fresh_text``), to tell whether the call set it."""
        text = self.last_error()
        if text != before:
            return PmcoreError(f"{what} failed: {explained(text)}", text)
        if text:
            return PmcoreError(f"{what} failed (last error text, possibly from an earlier call: {text.strip()})", text)
        return PmcoreError(f"{what} failed (no error text)", text)


class Library:
    """One loaded copy of the library. Every call into it goes through ``session``.

    ``serial``: the unit serial number PMCORE_UNIT_SERIAL chose when the library loaded (None:
    the variable was unset, so Pmcore.ini's choice or none).
    """

    def __init__(self, api, handle, path, origin, output, serial):
        self._api = api
        self._handle = handle
        self.path = path
        self.origin = origin
        self.serial = serial
        self.unit = None  # the open Unit, if any
        # The load step has already run PmApi_Init. Its text stays empty exactly when that
        # initialisation succeeded, as nothing else has run yet.
        with self.session(output) as api:
            self.initialised = api.last_error() == ""

    @contextlib.contextmanager
    def session(self, output):
        """Holds the library for one operation: no other thread calls it meanwhile, and what it
        prints goes to the chosen output."""
        with _turn, _library_output(output):
            yield self._api

    def unload(self, output):
        """Unloads the library (its unload step closes the unit); the exports go with it."""
        with self.session(output):
            _unload_handle(self._handle)
        self._api = None

    def __repr__(self):
        return f"<pmcore library {self.path} ({self.origin})>"


def _unload_handle(handle):
    import _ctypes  # ctypes itself offers no unloading

    if sys.platform == "win32":
        _ctypes.FreeLibrary(handle._handle)
    else:
        _ctypes.dlclose(handle._handle)


@contextlib.contextmanager
def _serial_setting(serial):
    """PMCORE_UNIT_SERIAL set to ``serial`` (None: left as it is) while the library loads, and put
    back after: the library reads it once, at load, and the process's later children should not
    inherit a choice they did not make."""
    if serial is None:
        yield
        return
    saved = os.environ.get(SERIAL_VARIABLE)
    os.environ[SERIAL_VARIABLE] = serial
    try:
        yield
    finally:
        if saved is None:
            del os.environ[SERIAL_VARIABLE]
        else:
            os.environ[SERIAL_VARIABLE] = saved


def _load_by_name():
    """The system's library: the loader's own search by plain name, then ctypes.util's."""
    try:
        return _Loader(LIBRARY_NAME)
    except OSError:
        pass
    found = ctypes.util.find_library("Pmcore")
    if found is not None and found != LIBRARY_NAME:
        try:
            return _Loader(found)
        except OSError:
            pass
    return None


_loaded = {}
# Taken by every call into a loaded library and by loading one: the library's state is the
# process's, and so is the standard output that calls point elsewhere for their length.
_turn = threading.RLock()


def _forget(library):
    for key in [key for key, loaded in _loaded.items() if loaded is library]:
        del _loaded[key]


def load(path=None, output="null", serial=None):
    """The loaded library (loading it once per file); see ``search`` for where it is taken from.

    Loading runs the library's load step: it prints its banner (sent to ``output``) and finds
    and opens the attached unit, the one with serial number ``serial`` when given. A library
    already loaded with another choice of unit is unloaded and loaded again with this one,
    unless a unit is open in it (PmcoreError).
    """
    check_output(output)
    if serial is not None and (not isinstance(serial, str) or not serial or "\0" in serial):
        raise ArgumentError(f"serial must be a non-empty text without a zero character, not {serial!r}")
    candidate, origin = search(path)
    key = os.path.realpath(candidate) if candidate is not None else None
    with _turn:
        loaded = _loaded.get(key)
        if loaded is not None and (serial is None or loaded.serial == serial):
            return loaded
        if loaded is not None:
            if loaded.unit is not None:
                raise PmcoreError(f"a unit is already open in this process; close it before opening unit {serial}")
            loaded.unload(output)
            _forget(loaded)
        with _serial_setting(serial), _library_output(output):
            if candidate is not None:
                try:
                    handle = _Loader(candidate)
                except OSError as error:
                    raise LibraryLoadError(f"cannot load {candidate} (from the {origin}): {error}") from None
            else:
                handle = _load_by_name()
        if handle is None:
            raise LibraryNotFoundError(
                f"{LIBRARY_NAME} not found: no path given, {ENVIRONMENT_VARIABLE} unset, none in "
                f"{_PACKAGE_DIR}, the installed or build tree's library folder, or the system's "
                f"library search path")
        api = Api(handle)
        file = _file_of(handle, handle.PmApi_Init) or candidate
        file = os.path.realpath(file) if file is not None else LIBRARY_NAME
        # One Library per file, however it was named.
        chosen = serial or os.environ.get(SERIAL_VARIABLE)
        library = _loaded.get(file) or Library(api, handle, file, origin, output, chosen)
        _loaded[key] = _loaded[file] = library
        return library
