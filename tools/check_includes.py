#!/usr/bin/env python3
"""check_includes.py - the README's "may include" table, checked.

    tools/check_includes.py [ROOT]      # ROOT: the source tree (default: this script's ../)

Reads every C and C++ source and header of the tree's code folders and
checks each #include against the rules of the folder it lives in: which of
our folders it may reach (a path from the tree's root, as every include of
ours is written) and which outside libraries (the standard library, the
system's calls, SDL2, Win32, emscripten, the test and benchmark peers).
Prints one line per include that breaks a rule, `path:line: #include X: why`,
and exits 1 when there is any; a header of no known library is such a line
too, so that a new dependency is a change of this table. Runs as the ctest
test `check_includes` in every build.
"""

import fnmatch
import os
import re
import sys

# Outside libraries, by the headers that name them. ----------------------------

STANDARD = set("""
algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes climits cmath compare
concepts cstddef cstdint cstdio cstdlib cstring ctime cwchar deque exception filesystem fstream functional
initializer_list iomanip ios iosfwd iostream istream iterator limits list map memory mutex new numbers numeric optional
ostream queue random ranges ratio regex set source_location span sstream stack stdexcept streambuf string string_view
system_error thread tuple type_traits typeinfo unordered_map unordered_set utility variant vector version
stddef.h stdint.h stdio.h stdlib.h string.h
""".split())

# The compiler's own SIMD headers count with the standard library.
INTRINSICS = {"emmintrin.h", "immintrin.h", "wasm_simd128.h"}

LIBRARIES = [
    # (name, header patterns)
    ("posix", ["unistd.h", "fcntl.h", "dlfcn.h", "link.h", "poll.h", "sys/*", "io.h", "process.h", "malloc.h"]),
    ("win32", ["windows.h", "shellapi.h"]),
    ("sdl2", ["SDL.h", "SDL_*.h", "SDL2/*"]),
    ("x11", ["X11/*"]),
    ("emscripten", ["emscripten.h", "emscripten/*"]),
    ("fast_float", ["fast_float.h", "fast_float/*"]),
    ("zlib", ["zlib.h"]),
    ("stb_image_write", ["stb_image_write.h"]),
    ("stb_image", ["stb_image.h"]),
    ("gtest", ["gtest/*", "gmock/*"]),
    ("benchmark", ["benchmark/*"]),
    ("cairo", ["cairo.h", "cairo/*"]),
    ("freetype", ["ft2build.h", "freetype/*", "FT_*"]),  # FT_*: FreeType's macro includes
    ("rapidjson", ["rapidjson/*"]),
    ("simdjson", ["simdjson.h"]),
]


def library_of(header):
    if header in STANDARD or header in INTRINSICS:
        return "std"
    for name, patterns in LIBRARIES:
        if any(fnmatch.fnmatchcase(header, p) for p in patterns):
            return name
    return None


# The folders and what each may include. ----------------------------------------
#
# `ours`: folders (ending in /) or files of the tree the folder's code may
# include; its own folder always. `libs`: outside libraries, each allowed in
# every file of the folder or only in the files matching its patterns.
# The most specific folder holding a file gives its rules.

MODULE_TOP = ["platform/module/NativeModule.h", "platform/module/ModuleSupport.h", "runtime/NativeExport.h"]
PLATFORM = ["platform/raster/", "platform/display/", "platform/os/", "platform/host/",
            "platform/module/NativeModule.h"]  # never a module's own folder
ABOVE_APP = ["runtime/", "font/", "text/"] + PLATFORM

RULES = {
    "runtime/": dict(ours=[], libs={"std": "*", "fast_float": ["runtime/Numbers.cpp"]}),
    "font/": dict(ours=["runtime/"], libs={"std": "*"}),
    "platform/raster/": dict(ours=[], libs={"std": "*"}),
    "platform/display/": dict(ours=["platform/raster/", "runtime/"], libs={"std": "*"}),
    "platform/os/": dict(ours=["runtime/", "platform/module/NativeModule.h"],
                         libs={"std": "*", "posix": "*", "win32": ["*Win32.cpp", "platform/os/Win32Text.h"]},
                         only={"platform/module/NativeModule.h": ["platform/os/SharedLibraryBuiltin.cpp"]}),
    "platform/host/": dict(ours=["platform/display/", "platform/raster/", "platform/os/",
                                 "platform/module/NativeModule.h", "runtime/"],
                           libs={"std": "*", "zlib": ["platform/host/Snapshot.cpp"],
                                 "stb_image_write": ["platform/host/Snapshot.cpp"], "win32": ["*Win32.cpp"]}),
    "platform/module/": dict(ours=MODULE_TOP, libs={"std": "*"}),
    "platform/module/sdl2/": dict(ours=MODULE_TOP, libs={"std": "*", "sdl2": "*", "x11": "*", "posix": "*"}),
    "platform/module/win32/": dict(ours=MODULE_TOP + ["platform/os/Win32Text.h"], libs={"std": "*", "win32": "*"}),
    "platform/module/web/": dict(ours=MODULE_TOP, libs={"std": "*", "emscripten": "*"}),
    "text/": dict(ours=PLATFORM + ["runtime/"], libs={"std": "*"}),
    "app/": dict(ours=ABOVE_APP, libs={"std": "*", "win32": ["*Win32.cpp"]}),
    "tools/": dict(ours=ABOVE_APP + ["app/"], libs={"std": "*"}),
    "bench/": dict(ours=ABOVE_APP + ["app/", "tools/", "tests/support/"],
                   libs={"std": "*", "posix": "*", "benchmark": "*", "cairo": "*", "freetype": "*", "rapidjson": "*",
                         "simdjson": "*", "stb_image_write": "*",
                         "sdl2": ["bench/StartupPeer.cpp"]}),
    # The tests reach everything, a module's own folder included, and every
    # library the tests use, each system's calls behind its #ifdef.
    "tests/": dict(ours=ABOVE_APP + ["app/", "tools/", "tests/", "platform/module/"],
                   libs={name: "*" for name in ["std", "posix", "win32", "gtest", "cairo", "stb_image", "zlib"]}),
}

SOURCES = (".c", ".cpp", ".h", ".hpp", ".cpp.in", ".h.in")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>|([A-Za-z_][A-Za-z0-9_]*))')


def rules_for(path):
    best = None
    for folder in RULES:
        if path.startswith(folder) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def matches(path, patterns):
    return patterns == "*" or any(fnmatch.fnmatchcase(path, p) or fnmatch.fnmatchcase(os.path.basename(path), p)
                                  for p in patterns)


def reaches(target, allowed):
    return any(target == a or (a.endswith("/") and target.startswith(a)) for a in allowed)


def check_file(root, path, folder):
    rule = RULES[folder]
    faults = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            ours, system, macro = m.groups()
            where = f"{path}:{number}: #include {line.strip()[len('#include'):].strip()}"
            if ours is not None:
                if not os.path.isfile(os.path.join(root, ours)):
                    faults.append(f"{where}: not a file of the tree (ours are named from its root)")
                elif not reaches(ours, [folder] + rule["ours"]):
                    faults.append(f"{where}: {folder} may not include {ours}")
                elif ours in rule.get("only", {}) and not matches(path, rule["only"][ours]):
                    faults.append(f"{where}: only {', '.join(rule['only'][ours])} may include it")
                continue
            header = system if system is not None else macro
            library = library_of(header)
            if library is None:
                faults.append(f"{where}: a header of no library the table knows (tools/check_includes.py)")
            elif library not in rule["libs"]:
                faults.append(f"{where}: {folder} may not use {library}")
            elif not matches(path, rule["libs"][library]):
                faults.append(f"{where}: {library} only in {', '.join(rule['libs'][library])}")
    return faults


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults, checked = [], 0
    for folder in sorted({f.split("/")[0] + "/" for f in RULES}):
        for directory, subdirs, files in os.walk(os.path.join(root, folder)):
            subdirs[:] = sorted(d for d in subdirs if d not in ("corpus", "data"))
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")
                rule = rules_for(path)
                if rule is None:
                    faults.append(f"{path}: in no folder of the table")
                    continue
                faults += check_file(root, path, rule)
                checked += 1
    for fault in faults:
        print(fault)
    if checked == 0:
        print(f"no sources under {root}")
        return 1
    print(f"check_includes: {checked} files, {len(faults)} includes against the table")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
