"""The library's last-error texts: what each means (its condition) and the words a user is shown.

A copy of the client layer's table (client/library_texts.cpp), which every C++ caller uses; the
module's tests hold the two to each other.
"""

# text, how it is matched ("exact", or "prefix" for the texts the library completes with a serial
# number, a file name or a port), condition, and a prefix's own words for the user, which the rest of the text completes
# (None: the condition's words)
LIBRARY_TEXTS = (
    ("ExecInit_VQ712 fail", "exact", "no_unit", None),
    ("ExecInit_VQ712 fail: no unit with serial number ", "prefix", "no_unit", "no unit with serial "),
    ("ExecInit_VQ712 fail: the unit with serial number ", "prefix", "not_opened", "the unit with serial "),
    ("No Hardware is found", "exact", "no_unit", None),
    ("Hardware is too much", "exact", "several_units", None),
    ("open Device fail.", "exact", "not_opened", None),
    ("Pmcore isn't initialized.", "exact", "not_initialised", None),
    ("No Init.", "exact", "not_initialised", None),
    ("Unit lost", "exact", "unit_lost", None),
    ("Invalid Freq.", "exact", "frequency_refused", None),
    ("Over range", "exact", "over_range", None),
    ("No Power.", "exact", "no_reading", None),
    ("Power Format Error", "exact", "bad_answer", None),
    ("read flash fail", "exact", "record_unreadable", None),
    ("Name Invalid", "exact", "record_refused", None),
    ("Type Invalid", "exact", "record_refused", None),
    ("Counter Invalid", "exact", "record_refused", None),
    ("Data is NULL", "exact", "record_refused", None),
    ("Data is too long", "exact", "record_refused", None),
    ("Record line too long", "exact", "record_refused", None),
    ("write flash fail", "exact", "record_not_written", None),
    ("write flash not kept", "exact", "record_not_written", None),
    ("Invalid argument", "exact", "argument_refused", None),
    ("cuSeq is invalid", "exact", "argument_refused", None),
    ("Exception", "exact", "library_fault", None),
    ("Exception - Get Power", "exact", "library_fault", None),
    ("g_counter Exception", "exact", "library_fault", None),
    ("path loss table ", "prefix", "path_loss_unusable", None),
    ("no path loss for port ", "prefix", "path_loss_unusable", None),
)

# condition: the user's words for it
WORDS = {
    "no_text": "no reason from the library",
    "no_unit": "no unit attached",
    "several_units": "more than one unit attached",
    "not_opened": "the unit did not open",
    "not_initialised": "no unit open",
    "unit_lost": "unit lost",
    "frequency_refused": "frequency not taken by the unit",
    "over_range": "over range",
    "no_reading": "no reading from the unit",
    "bad_answer": "the unit's answer was not a level",
    "record_unreadable": "the unit's record could not be read",
    "record_refused": "the record was refused",
    "record_not_written": "the record was not written",
    "argument_refused": "an argument was refused",
    "library_fault": "the library failed",
    "path_loss_unusable": "path loss table not usable",
    "other": "failed",
}


def trimmed(text):
    """The text without the line ends and blanks the library leaves at its end."""
    return (text or "").rstrip("\r\n ")


def _find(text):
    """The table's entry for a trimmed text; None for none (an empty text included)."""
    for entry in LIBRARY_TEXTS if text else ():
        known, match = entry[:2]
        if text == known if match == "exact" else text.startswith(known):
            return entry
    return None


def classify(text):
    """The condition a last-error text stands for: "no_text" for none, "other" for one not known."""
    text = trimmed(text)
    entry = _find(text)
    if entry is not None:
        return entry[2]
    return "other" if text else "no_text"


def explained(text):
    """A failure's text as every tool shows it: the user's words with the library's text after them
    in brackets ("unit lost (Unit lost)"); a text the table does not know as it came; "" for none."""
    text = trimmed(text)
    entry = _find(text)
    if entry is None:
        return text
    known, _, condition, words = entry
    return (WORDS[condition] if words is None else words + text[len(known):]) + f" ({text})"
