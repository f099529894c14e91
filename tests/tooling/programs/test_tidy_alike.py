"""Which i686 sources hold the same code of ours on x86-64: an #if on the
target or a build's define makes a source differ, what the system headers
do with the target does not; a source x86-64 never builds, or one that
can't be preprocessed with the directives alone, is read whole."""

from __future__ import annotations

import shutil

import pytest

from tooling.programs import tidy_alike


def test_our_code_is_the_text_of_our_files_named_from_the_root():
    text = "\n".join([
        '# 0 "/repo/launcher/Run.cpp"', '# 0 "/repo/build/win32//"', "# 0 \"<built-in>\"",
        "#define __SIZEOF_POINTER__ 4", '# 1 "/usr/include/c++/12/string" 1 3',
        "typedef unsigned int size_t;", '# 2 "launcher/Run.h" 1', "int Run();",
        '# 3 "/repo/launcher/Run.cpp" 2', "int Run() { return 0; }"])
    assert tidy_alike.our_code(text, "/repo").splitlines() == [
        "# launcher/Run.cpp", "# launcher/Run.h", "int Run();", "# launcher/Run.cpp",
        "int Run() { return 0; }"]


SOURCE = """#include <string>
#ifdef WIDE
using Text = std::wstring;
#else
using Text = std::string;
#endif
Text Name() { return {}; }
"""


def entry(tmp_path, *flags: str, compiler: str = "g++") -> dict:
    return {"directory": str(tmp_path / "build"), "file": str(tmp_path / "Name.cpp"),
            "arguments": [compiler, "-std=c++20", *flags, "-o", "Name.o", "-c",
                          str(tmp_path / "Name.cpp")]}


# Flags of the i686 command, of the x86-64 one (None: x86-64 builds no such
# source), the x86-64 compiler -> whether the source is alike.
@pytest.mark.parametrize("i686,x86_64,compiler,same", [
    ((), (), "g++", True),
    (("-D_GLIBCXX_ASSERTIONS",), (), "g++", True),
    (("-DWIDE",), (), "g++", False),
    ((), None, "g++", False),
    ((), (), "clang++-14", False),
], ids=["same-flags", "a-define-only-the-system-headers-read", "a-define-our-code-reads",
        "not-built-on-x86-64", "no-directives-only-preprocessing"])
def test_alike(i686, x86_64, compiler, same, tmp_path):
    if not shutil.which("g++"):
        pytest.skip("no g++ here")
    (tmp_path / "build").mkdir()
    (tmp_path / "Name.cpp").write_text(SOURCE)
    others = [] if x86_64 is None else [[entry(tmp_path, *x86_64, compiler=compiler)]]
    assert tidy_alike.alike([entry(tmp_path, *i686)], others, str(tmp_path), ()) == {"Name.cpp": same}
