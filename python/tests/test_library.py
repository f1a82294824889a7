"""Finding the library: the order of the places, and what happens when it is missing or wrong."""

import os
import shutil
import sys

import pytest

from conftest import PYTHON_DIR

sys.path.insert(0, PYTHON_DIR)
from pmcore import _library  # noqa: E402
from pmcore import LibraryNotFoundError  # noqa: E402

NAME = "libPmcore.so"
PLACES = ("argument", "environment", "package", "installed", "build")

# Which places hold a library file, what the argument and PMCORE_LIBRARY say ("file", "folder",
# "missing", "" or None), and the place chosen (None: the error for a missing named file).
ORDER = [
    ("argument before all", PLACES, "file", "file", "argument"),
    ("argument naming a folder", PLACES, "folder", None, "argument"),
    ("missing argument is no reason to look on", PLACES[1:], "missing", "file", None),
    ("environment before the package", PLACES, None, "file", "environment"),
    ("missing environment file", PLACES[2:], None, "missing", None),
    ("empty environment is unset", PLACES[2:], None, "", "package"),
    ("package folder before installed and build", PLACES[2:], None, None, "package"),
    ("installed before build", ("installed", "build"), None, None, "installed"),
    ("build tree", ("build",), None, None, "build"),
    ("nothing: the system's", (), None, None, "system"),
]


@pytest.mark.parametrize("present, argument, environment, chosen", [c[1:] for c in ORDER], ids=[c[0] for c in ORDER])
def test_search_order(tmp_path, present, argument, environment, chosen):
    folders = {place: tmp_path / place for place in PLACES}
    for place, folder in folders.items():
        folder.mkdir()
        if place in present:
            (folder / NAME).write_bytes(b"")

    def named(how, place):
        return {"file": str(folders[place] / NAME), "folder": str(folders[place]),
                "missing": str(tmp_path / "nowhere" / NAME), "": "", None: None}[how]

    environ = {} if environment is None else {"PMCORE_LIBRARY": named(environment, "environment")}
    search = lambda: _library.search(named(argument, "argument"), environ, str(folders["package"]),  # noqa: E731
                                     str(folders["installed"]), str(folders["build"]))
    if chosen is None:
        with pytest.raises(LibraryNotFoundError, match="nowhere"):
            search()
    elif chosen == "system":
        assert search() == (None, "system")
    else:
        assert search()[0] == str(folders[chosen] / NAME)


def test_loading_from_the_package_folder_and_an_installed_tree(scenario, tmp_path, built_library):
    """A copy of the package without PMCORE_LIBRARY: nothing found, then the library beside its
    files, then an installed tree's library folder named by _installed.py."""
    package = tmp_path / "site" / "pmcore"
    shutil.copytree(os.path.join(PYTHON_DIR, "pmcore"), package, ignore=shutil.ignore_patterns("__pycache__"))
    text = """
        try:
            library = pmcore.load_library()
            result = [library.origin, library.path]
        except pmcore.LibraryNotFoundError as e:
            result = ["not found", str(e)]
    """
    env = {"PYTHONPATH": str(tmp_path / "site"), "PMCORE_LIBRARY": ""}

    origin, detail = scenario(text, env=env).result
    if origin == "system":
        pytest.skip(f"a system copy of the library is installed: {detail}")
    assert origin == "not found" and "libPmcore.so not found" in detail

    (tmp_path / "lib").mkdir(exist_ok=True)
    installed = tmp_path / "lib" / "installed" / NAME
    installed.parent.mkdir()
    shutil.copy2(built_library, installed)
    (package / "_installed.py").write_text('LIBRARY_DIR = "../../lib/installed"\n')
    assert scenario(text, env=env).result == ["installed", str(installed)]

    shutil.copy2(built_library, package / NAME)
    assert scenario(text, env=env).result == ["package", str(package / NAME)]


@pytest.mark.parametrize("what, words", [
    ("not a library", "cannot load"),
    ("another library", "not the Pmcore library: PmApi_Init is missing"),
])
def test_wrong_file(scenario, tmp_path, standin, what, words):
    wrong = tmp_path / "wrong" / NAME
    wrong.parent.mkdir()
    if what == "not a library":
        wrong.write_text("text\n")
    else:
        shutil.copy2(standin, wrong)
    outcome = scenario(f"""
        try:
            pmcore.open({str(wrong)!r})
            result = None
        except pmcore.LibraryNotFoundError:
            result = "not found"
        except pmcore.LibraryLoadError as e:
            result = str(e)
    """)
    assert words in outcome.result
