"""The exceptions of the pmcore module."""

from ._texts import classify


class PmcoreError(Exception):
    """A call into the library failed, or the library could not be used.

    ``text`` is the library's last-error text (``PmApi_GetLastError``) read right after the
    failure, or None where the library was not involved. The module empties that text before each
    call, so it is the failure's own ("" when the failure set none); a library too old to empty it
    may leave an earlier call's, which the message then says. ``condition`` is what the text
    means, from the library's table of texts ("unit_lost", "over_range", "no_unit", ...; "no_text"
    for none, "other" for one not known; None where the library was not involved).
    """

    def __init__(self, message, text=None):
        super().__init__(message)
        self.text = text
        self.condition = None if text is None else classify(text)


class LibraryLoadError(PmcoreError):
    """The library file was found but could not be loaded, or lacks an export."""


class LibraryNotFoundError(LibraryLoadError):
    """No library file where the module looked (see ``pmcore.load_library``)."""


class InitError(PmcoreError):
    """``PmApi_Init`` failed: ``code`` is its negative result, ``reason`` what the code means."""

    def __init__(self, message, text, code, reason):
        super().__init__(message, text)
        self.code = code
        self.reason = reason


class DiscoveryError(InitError):
    """``PmApi_Init`` gave -1 (PMAPI_INIT_DISCOVERY_FAILED): no unit attached, more than one, or the
    unit did not open.

    ``units`` is the number of units a fresh count found.
    """

    def __init__(self, message, text, code, reason, units):
        super().__init__(message, text, code, reason)
        self.units = units


class ArgumentError(PmcoreError, ValueError):
    """An argument the binding refuses before calling the library (out of range, wrong port)."""
