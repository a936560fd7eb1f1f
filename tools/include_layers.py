#!/usr/bin/env python3
"""Fails on an include that runs up the layers of the tree.

Reads every `#include "..."` line of the C++ files under version control, finds the file of the
tree it names (as the compiler does: beside the including file, then the include folders) and
checks that the including file's layer may include that file's layer. Dear ImGui and GLFW, written
as <...>, are for the layers that draw only. An include that names no file of the tree is refused
as well, since its arrow cannot be checked: a system header is written as <...>.

  tools/include_layers.py [REPOSITORY]   checks the tree (default: the one this script is in)
  tools/include_layers.py --self-test    checks the verdicts of a table of allowed and refused pairs
"""

import os
import re
import subprocess
import sys

# The layers, each named by its folder; a file belongs to the layer of the longest folder that
# holds it. Any folder called tests/ (devserver/tests, tools/vesper-call/tests) is of "tests".
LAYERS = [
    "json", "shared", "rpc", "auth", "server", "src/types", "src/app", "src/ui", "src/shell",
    "src/ui/gui", "src/main", "devserver", "tools", "tests", "bench", "fuzz",
]

# For each layer, the layers right below it. A layer may include itself, the layers below it and
# everything below those; nothing else, so no arrow runs up or sideways.
BELOW = {
    "json": [],
    "shared": ["json"],
    "rpc": ["shared"],
    "auth": ["rpc"],
    "server": ["rpc"],
    "src/types": ["auth", "server"],
    "src/app": ["src/types"],
    # The layout layer over Dear ImGui knows nothing of chat, servers or the client core.
    "src/ui": ["shared"],
    # The window shell hands the application its store (src/app/key_value_store.hpp).
    "src/shell": ["src/app", "src/ui"],
    "src/ui/gui": ["src/app", "src/ui"],
    "src/main": ["src/shell", "src/ui/gui"],
    # The development server and vesper-call speak the protocol; they never see the client.
    "devserver": ["auth", "server"],
    "tools": ["auth", "server"],
    # What the tests, benchmarks and fuzzers exercise, they may include.
    "tests": ["src/main", "devserver", "tools"],
    "bench": ["tests"],
    "fuzz": ["tests"],
}

# The layers that may include the window toolkit (Dear ImGui, its backends, GLFW): the layout
# layer and the shell draw; the panels draw through the layout layer; the core never draws.
TOOLKIT = re.compile(r"(imgui\w*\.h|backends/imgui_impl_\w+\.h|GLFW/\w+\.h)$")
TOOLKIT_LAYERS = {"src/ui", "src/shell", "tests", "bench"}

# The include folders of the test, benchmark and fuzz targets besides the tree's root, in the
# order their targets give them (tests/ first: "rpc/loopback.hpp" there is tests/rpc's).
TEST_INCLUDE_FOLDERS = ["tests", "tests/shell"]
TEST_LAYERS = {"tests", "bench", "fuzz"}

SCRIPT = "tools/include_layers.py"
CPP_FILES = (".cpp", ".hpp", ".h", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(path):
    parts = path.split("/")
    if "tests" in parts[:-1]:
        return "tests"
    best = None
    for layer in LAYERS:
        if path.startswith(layer + "/") and (best is None or len(layer) > len(best)):
            best = layer
    return best


def reachable(layer):
    seen, waiting = set(), [layer]
    while waiting:
        current = waiting.pop()
        if current not in seen:
            seen.add(current)
            waiting.extend(BELOW[current])
    return seen


def resolve(including, name, tree):
    folders = [os.path.dirname(including)]
    if layer_of(including) in TEST_LAYERS:
        folders += TEST_INCLUDE_FOLDERS
    folders.append("")
    for folder in folders:
        candidate = os.path.normpath(os.path.join(folder, name))
        if candidate in tree:
            return candidate
    return None


def check(files, tree):
    """Problems in `files` (path -> text) whose includes name files of `tree` (a set of paths)."""
    problems = []
    for path in sorted(files):
        layer = layer_of(path)
        if layer is None:
            problems.append(f"{path}: is in no layer; add its folder to LAYERS in {SCRIPT}")
            continue
        allowed = reachable(layer)
        for number, line in enumerate(files[path].splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            where = f"{path}:{number}"
            if kind == "<":
                if TOOLKIT.search(name) and layer not in TOOLKIT_LAYERS:
                    only = ", ".join(sorted(TOOLKIT_LAYERS))
                    problems.append(f"{where}: includes <{name}>, the window toolkit, which "
                                    f"{layer} may not include (only {only} do)")
                continue
            target = resolve(path, name, tree)
            if target is None:
                problems.append(f'{where}: includes "{name}", which names no file of the tree '
                                f"(a system header is written as <{name}>)")
                continue
            target_layer = layer_of(target)
            if target_layer not in allowed:
                below = ", ".join(sorted(allowed))
                problems.append(f'{where}: includes "{name}" ({target_layer}), which {layer} '
                                f"may not include (it may include {below})")
    return problems


def tracked_files(repository):
    try:
        listed = subprocess.run(["git", "-C", repository, "ls-files", "-z"], check=True,
                                capture_output=True).stdout.decode().split("\0")
        # A file deleted but not yet committed is no longer the tree's.
        return {path for path in listed if path and os.path.isfile(os.path.join(repository, path))}
    except (OSError, subprocess.CalledProcessError):
        # Not a git checkout: every file but the build folders and hidden ones.
        found = set()
        for folder, subfolders, names in os.walk(repository):
            top = folder == repository
            subfolders[:] = [s for s in subfolders
                             if not s.startswith(".") and not (top and s.startswith("build"))]
            for name in names:
                found.add(os.path.relpath(os.path.join(folder, name), repository))
        return found



def check_tree(repository):
    tree = tracked_files(repository)
    files = {}
    for path in tree:
        if path.endswith(CPP_FILES):
            with open(os.path.join(repository, path), encoding="utf-8", errors="replace") as file:
                files[path] = file.read()
    problems = check(files, tree)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} includes run against the layers (the table is in {SCRIPT})",
              file=sys.stderr)
        return 1
    includes = sum(1 for text in files.values() for line in text.splitlines()
                   if INCLUDE.match(line))
    print(f"{includes} includes in {len(files)} files follow the layers")
    return 0


# (including file, what it includes, whether that is allowed), each checked in a small tree that
# holds every file named here.
SELF_TEST_CASES = [
    ("shared/timestamp.hpp", '"json/codec.hpp"', True),
    ("rpc/connection.hpp", '"shared/log.hpp"', True),
    ("rpc/envelope.hpp", '"json/codec.hpp"', True),
    ("server/src/types/client.hpp", '"rpc/service_client.hpp"', True),
    ("src/types/c_server.hpp", '"server/src/types/client.hpp"', True),
    ("src/app/vesper_app.hpp", '"src/types/c_user.hpp"', True),
    ("src/app/vesper_app.hpp", '"json/codec.hpp"', True),
    ("src/shell/store_file.hpp", '"src/app/key_value_store.hpp"', True),
    ("src/ui/gui/rooms.cpp", '"src/ui/layout.hpp"', True),
    ("src/main/program.cpp", '"src/ui/gui/update.hpp"', True),
    ("src/main/program.cpp", '"src/shell/theme.hpp"', True),
    ("devserver/chat_server.cpp", '"server/src/types/client.hpp"', True),
    ("devserver/tests/chat_test.cpp", '"tests/support/log_capture.hpp"', True),
    ("devserver/tests/chat_test.cpp", '"devserver/chat_server.hpp"', True),
    ("tools/vesper-call/call.hpp", '"auth/src/types/client.hpp"', True),
    ("tests/app/road_test.cpp", '"src/app/vesper_app.hpp"', True),
    ("tests/rpc/call_test.cpp", '"rpc/loopback.hpp"', True),  # tests/rpc/loopback.hpp
    ("tests/e2e/e2e_test.cpp", '"child_process.hpp"', True),  # tests/shell/child_process.hpp
    ("bench/ui/bench_frame.cpp", '"src/ui/gui/update.hpp"', True),
    ("bench/ui/bench_startup.cpp", '"child_process.hpp"', True),
    ("fuzz/fuzz_store_file.cpp", '"src/shell/store_file.hpp"', True),
    ("src/ui/layout.cpp", "<imgui.h>", True),
    ("src/ui/layout.cpp", "<imgui_internal.h>", True),
    ("src/shell/window_shell.cpp", "<GLFW/glfw3.h>", True),
    ("src/shell/window_shell.cpp", "<backends/imgui_impl_glfw.h>", True),
    ("src/app/vesper_app.cpp", "<asio/io_context.hpp>", True),
    ("json/codec.hpp", '"shared/log.hpp"', False),
    ("shared/timestamp.hpp", '"rpc/frame.hpp"', False),
    ("rpc/frame.hpp", '"server/src/types/client.hpp"', False),
    ("auth/src/types/client.hpp", '"server/src/types/client.hpp"', False),
    ("server/src/types/client.hpp", '"auth/src/types/client.hpp"', False),
    ("src/types/c_user.hpp", '"src/app/vesper_app.hpp"', False),
    ("src/app/vesper_app.cpp", '"src/ui/layout.hpp"', False),
    ("src/app/vesper_app.cpp", '"src/ui/gui/update.hpp"', False),
    ("src/app/vesper_app.cpp", '"src/shell/theme.hpp"', False),
    ("src/app/vesper_app.cpp", '"tests/support/log_capture.hpp"', False),
    ("src/ui/layout.cpp", '"src/app/vesper_app.hpp"', False),
    ("src/ui/layout.cpp", '"rpc/frame.hpp"', False),
    ("src/shell/theme.hpp", '"src/ui/gui/update.hpp"', False),
    ("src/ui/gui/rooms.cpp", '"src/shell/theme.hpp"', False),
    ("src/ui/gui/rooms.cpp", '"src/main/program.hpp"', False),
    ("devserver/chat_server.cpp", '"src/app/vesper_app.hpp"', False),
    ("devserver/chat_server.cpp", '"tests/support/log_capture.hpp"', False),
    ("server/src/types/client.hpp", '"devserver/chat_server.hpp"', False),
    ("tools/vesper-call/call.hpp", '"src/types/c_user.hpp"', False),
    ("src/app/vesper_app.cpp", "<imgui.h>", False),
    ("src/ui/gui/rooms.cpp", "<imgui.h>", False),
    ("src/main/main.cpp", "<GLFW/glfw3.h>", False),
    ("shared/log.cpp", "<backends/imgui_impl_opengl3.h>", False),
    ("src/app/vesper_app.cpp", '"nowhere.hpp"', False),
    ("src/app/vesper_app.cpp", '"vector"', False),
    ("src/app/vesper_app.cpp", '"../../rpc/frame.hpp"', True),  # rpc/frame.hpp, named the long way
    ("docs/example.cpp", '"json/codec.hpp"', False),  # a folder the table does not name
]


def self_test():
    tree = {including for including, _, _ in SELF_TEST_CASES}
    tree |= {"json/codec.hpp", "shared/log.hpp", "rpc/frame.hpp", "rpc/service_client.hpp",
             "auth/src/types/client.hpp", "server/src/types/client.hpp", "src/types/c_user.hpp",
             "src/app/vesper_app.hpp", "src/app/key_value_store.hpp", "src/ui/layout.hpp",
             "src/ui/gui/update.hpp", "src/shell/theme.hpp", "src/main/program.hpp",
             "src/shell/store_file.hpp", "devserver/chat_server.hpp", "tests/rpc/loopback.hpp",
             "tests/shell/child_process.hpp", "tests/support/log_capture.hpp"}
    failures = 0
    for including, included, allowed in SELF_TEST_CASES:
        # The include on the second line, so that the line number is seen to be its own.
        problems = check({including: f"#pragma once\n#include {included}\n"}, tree)
        if (not problems) != allowed or any(f"{including}:2:" not in p for p in problems
                                            if "no layer" not in p):
            verdict = "allowed" if allowed else "refused"
            print(f"FAILED: {including} including {included} should be {verdict}; got {problems}",
                  file=sys.stderr)
            failures += 1
    if failures:
        return 1
    print(f"{len(SELF_TEST_CASES)} include pairs judged as the table says")
    return 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    if len(arguments) > 1 or (arguments and arguments[0].startswith("-")):
        print(__doc__, file=sys.stderr)
        return 2
    repository = arguments[0] if arguments else os.path.join(os.path.dirname(__file__), "..")
    return check_tree(os.path.abspath(repository))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
