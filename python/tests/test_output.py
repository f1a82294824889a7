"""Where the library's own lines go: its banner at load, and the answer of each text reading."""

import pytest

BANNER = "-       KVT Power Controllor Unit       -"
READING = "$-23.45 dBm"


@pytest.mark.parametrize("choice, on_stdout, on_stderr", [
    (None, False, False),  # by default the script sees none of it, as pmctl without -v
    ("stderr", False, True),
    ("stdout", True, False),
    ("null", False, False),
])
def test_library_output(scenario, choice, on_stdout, on_stderr):
    argument = "" if choice is None else f'library_output="{choice}"'
    outcome = scenario(f"""
        print("script: before")
        with pmcore.open({argument}) as unit:
            print("script: open")
            reading = unit.power(1, 2200)
            print("script: read")
        result = reading
    """, clean_stdout=False)
    assert outcome.result == -23.45
    for text, expected in ((outcome.stdout, on_stdout), (outcome.stderr, on_stderr)):
        assert (BANNER in text) is expected
        assert (READING in text) is expected
    # The script's own lines stay on standard output, in their order among the library's.
    lines = [line for line in outcome.stdout.splitlines() if line.startswith(("script:", "-    ", "$"))]
    expected = ["script: before", "script: open", "script: read"]
    if on_stdout:
        expected[1:1] = [line for line in lines if line.startswith("-    ")]
        expected.insert(-1, READING)
    assert lines == expected

