"""The module's table of the library's texts is the client layer's (client/library_texts.cpp),
and between them they know every text the library sets."""

import glob
import os
import re
import sys

import pytest

from conftest import PYTHON_DIR, SOURCE_DIR

sys.path.insert(0, PYTHON_DIR)
from pmcore import _texts  # noqa: E402


def _snake(name):
    return re.sub(r"(?<!^)(?=[A-Z])", "_", name).lower()


def _cpp_tables():
    with open(os.path.join(SOURCE_DIR, "client", "library_texts.cpp"), encoding="utf-8") as source:
        text = source.read()
    texts = tuple((known, match.lower(), _snake(condition), words or None) for known, match, condition, words in
                  re.findall(r'\{"([^"]*)", Match::k(Exact|Prefix), Condition::k(\w+)(?:,\s*"([^"]*)")?\}', text))
    words = {_snake(condition): said for condition, said in re.findall(r'\{Condition::k(\w+), "([^"]*)"\}', text)}
    return texts, words


def test_the_table_is_the_client_layers():
    texts, words = _cpp_tables()
    assert len(texts) > 20 and "unit_lost" in words  # the C++ tables were found
    assert any(entry[3] for entry in texts)  # prefixes' own words too
    assert _texts.LIBRARY_TEXTS == texts
    assert _texts.WORDS == words


# The ways pmcore sets its last-error text with a literal: SetLastErrorText("..."), a reading's
# Fail(unit, "log line", errText, "..."), a refused write-back, the discovery's texts, which it
# completes with a serial number ("%s"), and an export's texts for an exception (FaultTexts).
_SETTERS = (
    r'SetLastErrorText\("([^"]*)"\)',
    r'FaultTexts ?\w*\{"[^"]*", "([^"]*)"\}',
    r'Fail\(unit, "[^"]*", errText, "([^"]*)"\)',
    r'RefuseWriteBack\(unit, "([^"]*)"',
    r'snprintf\(why, kTextSize, "([^"]*)"',
)
_SERIAL = "SIM000000042"


def test_every_text_the_library_sets_is_known():
    found = set()
    for path in glob.glob(os.path.join(SOURCE_DIR, "pmcore", "*.cpp")):
        with open(path, encoding="utf-8") as source:
            code = source.read()
        for pattern in _SETTERS:
            found.update(text.encode().decode("unicode_escape").replace("%s", _SERIAL)
                         for text in re.findall(pattern, code))
    found.discard("")  # PmApi_ClearLastError's
    assert {"Unit lost", "Invalid Freq.", "ExecInit_VQ712 fail", "write flash not kept",
            f"ExecInit_VQ712 fail: no unit with serial number {_SERIAL}", "Exception - Get Power",
            "g_counter Exception"} <= found
    unknown = sorted(text for text in found if _texts.classify(text) == "other")
    assert unknown == []


# The C++ table's own cases (tests/client/client_test.cpp): the same words in both.
@pytest.mark.parametrize("text, words", [
    ("", ""),
    ("ExecInit_VQ712 fail", "no unit attached (ExecInit_VQ712 fail)"),
    ("ExecInit_VQ712 fail: no unit with serial number SIM42",
     "no unit with serial SIM42 (ExecInit_VQ712 fail: no unit with serial number SIM42)"),
    ("Unit lost\r\n", "unit lost (Unit lost)"),
    ("Unit lost twice", "Unit lost twice"),
])
def test_a_text_is_explained_in_the_users_words(text, words):
    assert _texts.explained(text) == words
