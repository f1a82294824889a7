"""The library's last-error texts: what each means (its condition) and the words a user is shown.

A copy of the client layer's table (client/library_texts.cpp), which every C++ caller uses; the
module's tests hold the two to each other.
"""

# text, how it is matched ("exact", or "prefix" for the texts the library completes with a serial
# number), condition
LIBRARY_TEXTS = (
    ("ExecInit_VQ712 fail", "exact", "no_unit"),
    ("ExecInit_VQ712 fail: no unit with serial number ", "prefix", "no_unit"),
    ("ExecInit_VQ712 fail: the unit with serial number ", "prefix", "not_opened"),
    ("No Hardware is found", "exact", "no_unit"),
    ("Hardware is too much", "exact", "several_units"),
    ("open Device fail.", "exact", "not_opened"),
    ("Pmcore isn't initialized.", "exact", "not_initialised"),
    ("No Init.", "exact", "not_initialised"),
    ("Unit lost", "exact", "unit_lost"),
    ("Invalid Freq.", "exact", "frequency_refused"),
    ("Over range", "exact", "over_range"),
    ("No Power.", "exact", "no_reading"),
    ("Power Format Error", "exact", "bad_answer"),
    ("read flash fail", "exact", "record_unreadable"),
    ("Name Invalid", "exact", "record_refused"),
    ("Type Invalid", "exact", "record_refused"),
    ("Counter Invalid", "exact", "record_refused"),
    ("Data is NULL", "exact", "record_refused"),
    ("Data is too long", "exact", "record_refused"),
    ("Record line too long", "exact", "record_refused"),
    ("write flash fail", "exact", "record_not_written"),
    ("write flash not kept", "exact", "record_not_written"),
    ("Invalid argument", "exact", "argument_refused"),
    ("cuSeq is invalid", "exact", "argument_refused"),
    ("Exception", "exact", "library_fault"),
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
    "other": "failed",
}


def trimmed(text):
    """The text without the line ends and blanks the library leaves at its end."""
    return (text or "").rstrip("\r\n ")


def classify(text):
    """The condition a last-error text stands for: "no_text" for none, "other" for one not known."""
    text = trimmed(text)
    if not text:
        return "no_text"
    for known, match, condition in LIBRARY_TEXTS:
        if text == known if match == "exact" else text.startswith(known):
            return condition
    return "other"
