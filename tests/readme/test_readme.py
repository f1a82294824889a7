"""The README's steps as a newcomer takes them, taken from README.md itself so that they stay true.

The commands of its Quick start and Python sections run as written, in a folder that stands for
the source tree: every top-level entry of the tree is linked there, except that build/ is the
tree this test belongs to (already built: nothing is rebuilt). What the commands write
(power.csv, reading.c, ...) stays in that folder. The quick start's build line is not run; its
configure step is, into a folder of its own, to check that it makes every program the README
names. README_BUILD_DIR names the build tree and README_GENERATOR its generator (CTest sets them).
"""

import os
import re
import select
import shutil
import signal
import subprocess
import time

import pytest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.environ.get("README_BUILD_DIR") or os.path.join(SOURCE_DIR, "build")
SECTIONS = ("Quick start", "Python")
COMMAND_TIMEOUT = 60


def readme():
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as text:
        return text.read()


def section(title):
    match = re.search(rf"^## {re.escape(title)}\n(.*?)(?=^## )", readme(), re.MULTILINE | re.DOTALL)
    assert match, f"README.md has no section {title}"
    return match.group(1)


def blocks(text):
    """The section's code blocks (lines indented by four spaces after a blank line), dedented."""
    found = []
    for match in re.finditer(r"(?:^\n)((?:^(?: {4}.*|)\n)+)", text, re.MULTILINE):
        lines = [line[4:] for line in match.group(1).splitlines()]
        while lines and not lines[-1].strip():
            lines.pop()
        if lines:
            found.append("\n".join(lines) + "\n")
    return found


def commands(block):
    """The block's shell commands, a continued line (ending in a backslash) joined to the next."""
    return [line.strip() for line in block.replace("\\\n", " ").splitlines() if line.strip()]


def source_kind(block):
    """"c" or "py" for a block that is a program's source, None for one of commands."""
    if block.startswith("#include"):
        return "c"
    if block.startswith("import "):
        return "py"
    return None


@pytest.fixture
def tree(tmp_path):
    """A folder that stands for the source tree, with the built tree as build/."""
    for name in os.listdir(SOURCE_DIR):
        if not name.startswith("build") and not name.startswith("."):
            os.symlink(os.path.join(SOURCE_DIR, name), tmp_path / name)
    os.symlink(BUILD_DIR, tmp_path / "build")
    return tmp_path


def environment(tree):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PMCORE_", "PMSIM_", "PYTHON"))}
    env.pop("LD_LIBRARY_PATH", None)
    env["XDG_STATE_HOME"] = str(tree / "state")  # the unit logs, out of the user's home
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    return env


def run(command, tree):
    completed = subprocess.run(["bash", "-c", command], cwd=str(tree), env=environment(tree), capture_output=True,
                               text=True, timeout=COMMAND_TIMEOUT)
    assert completed.returncode == 0, f"{command}\nexit {completed.returncode}\n{completed.stdout}\n{completed.stderr}"
    return completed.stdout


def runnable(command):
    # The build line is checked on its own; scripts/run opens Kestrel and waits for its user; pip's
    # install with PyPI needs the network (python/tests/test_packaging.py installs offline).
    return not command.startswith(("scripts/", "cmake ", "python3 -m venv"))


def run_section(title, tree):
    """Runs the section's commands in order; a source block goes into the file the next command
    names. Returns each command's standard output."""
    outputs = {}
    source = None
    for block in blocks(section(title)):
        kind = source_kind(block)
        if kind is not None:
            source = (kind, block)
            continue
        for command in commands(block):
            if source is not None:
                name = re.search(rf"(?<![\w/.-])([\w-]+\.{source[0]})\b", command)
                assert name, f"no file named for the {source[0]} source before: {command}"
                (tree / name.group(1)).write_text(source[1])
                source = None
            if runnable(command):
                outputs[command] = run(command, tree)
    return outputs


def csv_parts(path):
    """(comment lines, column line, rows) of a CSV file as pmctl writes it."""
    lines = path.read_text().splitlines()
    comments = [line for line in lines if line.startswith("# ")]
    rest = lines[len(comments):]
    return comments, rest[0], rest[1:]


def test_quick_start(tree):
    outputs = run_section("Quick start", tree)
    listed = next(out for command, out in outputs.items() if "pmctl list" in command)
    assert listed == "SIM000000001\n"
    # pmctl's file and the Python example's: the same comment lines and columns, ten rows each.
    pmctl, python = csv_parts(tree / "power.csv"), csv_parts(tree / "power-py.csv")
    assert [line.split(":")[0] for line in python[0]] == [line.split(":")[0] for line in pmctl[0]]
    assert python[0][:2] == pmctl[0][:2] == ["# serial: SIM000000001", "# model: T0, 16 ports"]
    assert python[1] == pmctl[1]
    assert len(python[2]) == len(pmctl[2]) == 10
    reading = next(out for command, out in outputs.items() if command.endswith("./reading"))
    assert reading.endswith("\n-22.95 dBm\n"), reading


def test_python(tree):
    outputs = run_section("Python", tree)
    first = next(out for command, out in outputs.items() if command.endswith("first.py"))
    assert first.startswith("['SIM000000001']\nUnitInfo(port_count=16, type='T0'"), first
    assert (tree / "power.csv").read_text().startswith("# serial: SIM000000001\n")


def test_build_line_makes_every_program_named(tmp_path):
    # The build line's configure step, into a folder of its own: every program the README runs
    # from build/bin must be a target of that configuration (pmprobe once was a test's only).
    build = next(command for block in blocks(section("Quick start")) for command in commands(block)
                 if command.startswith("scripts/setup"))
    configure = re.search(r"cmake -S \. -B build( [^&]*)?(?:&&|$)", build)
    assert configure, build
    options = (configure.group(1) or "").split()
    generator = os.environ.get("README_GENERATOR")
    folder = tmp_path / "build"
    subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", str(folder)] + (["-G", generator] if generator else []) + options,
                   check=True, capture_output=True, timeout=120)
    targets = subprocess.run(["cmake", "--build", str(folder), "--target", "help"], check=True, capture_output=True,
                             text=True, timeout=60).stdout
    # programs; libraries end in .so, folders (the library's own hidapi) in /
    named = set(re.findall(r"build/bin/([A-Za-z][\w-]*)(?![\w./-])", readme()))
    assert "pmprobe" in named
    missing = [name for name in sorted(named) if not re.search(rf"(^|[\s.]){re.escape(name)}(:|\s|$)", targets, re.M)]
    assert not missing, f"not made by the quick start's build: {missing}"


def test_kestrel_developer_notes(tmp_path):
    # "With WXTRACE=kestrel set, Kestrel writes its developer notes (such as why the library did
    # not load) to standard error": a Kestrel alone in its folder, on a virtual display.
    assert "With `WXTRACE=kestrel` set" in readme()
    kestrel = os.path.join(BUILD_DIR, "bin", "Kestrel")
    if not os.path.isfile(kestrel) or shutil.which("Xvfb") is None:
        pytest.skip("needs the built Kestrel and Xvfb")
    shutil.copy2(kestrel, tmp_path / "Kestrel")
    read_end, write_end = os.pipe()
    display = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"], pass_fds=(write_end,),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        number = os.read(read_end, 16).decode().strip()
        env = environment(tmp_path)
        env.update({"DISPLAY": f":{number}", "WXTRACE": "kestrel", "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1",
                    "GSETTINGS_BACKEND": "memory"})
        program = subprocess.Popen([str(tmp_path / "Kestrel")], cwd=str(tmp_path), env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        try:
            notes = wait_for_line(program.stderr, "Trace: (kestrel)", seconds=20)
        finally:
            program.send_signal(signal.SIGTERM)
            program.wait(timeout=10)
    finally:
        os.close(read_end)
        display.terminate()
        display.wait(timeout=10)
    assert "libPmcore.so" in notes, notes


def wait_for_line(stream, words, seconds):
    """The first line of stream holding words (what came, when none did within seconds)."""
    seen = b""
    end = time.monotonic() + seconds
    while time.monotonic() < end and words.encode() not in seen:
        if select.select([stream], [], [], 0.1)[0]:
            chunk = os.read(stream.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
    text = seen.decode(errors="replace")
    return next((line for line in text.splitlines() if words in line), text)
