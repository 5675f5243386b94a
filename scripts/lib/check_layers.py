#!/usr/bin/env python3
"""Checks that includes and library links point down the layers.

    check_layers.py [--repo DIR] [--exceptions FILE]

Reads every `#include "a/b/c.h"` of the C++ files git tracks and every
library link of the CMakeLists (`target_link_libraries`, the LIBS of
`tuvo_add_library`), maps both ends to a layer
(the table below, docs/architecture.md draws it) and fails on an edge that
points up, or sideways between two modules of a closed layer (one service
including another), unless layer_exceptions.txt beside this script lists it
with its reason, and on code other than tests, fuzz targets and benchmarks
that reaches into the test-only layer (framework/testing). It also fails
on a cycle between library targets and on an exception that no longer
matches anything (a mended exception is deleted).
It always prints the include graph between layers first, so a change to the
structure can be shown before and after.

The Markdown files are read too: a path in backticks whose first folder is
one of the repository's top folders (`services/rec/README.md`) or one beside
the Markdown file (`tests/x_test.cpp` in a module's README) must name a
tracked file or folder (a file's name without its ending counts: `avi/riff`
for avi/riff.h). A path that only looks like one is listed as
`docpath FILE PATH | reason`.

A mutex is the project's `Mutex` (platform/sync/annotated_mutex.h), which
the thread-safety analysis can check: a plain `std::mutex` in code other
than tests, fuzz targets and benchmarks, outside platform/sync, fails
unless listed as `mutex FILE | reason`.

Growth is shown, not refused: a C++ or Python file over 800 lines and a
function over 80 lines (a definition at the start of a line in a .cpp
file, to its closing brace at the start of a line) are printed as
warnings, and the check still passes.

The setup program reaches the toolkit through the desktop layer
(platform/desktop) and its own dialog controls (setup/dialogs/control_set,
setup/dialogs/row_drag, setup/dialogs/section_picker): any other file of setup/ that includes a Qt
header (`#include <Q...>`) fails unless the exceptions list it as
`qt FILE | reason` (tests are left out). A listed file that no longer
includes Qt must leave the list.

Inside one module (a closed layer's module, an open layer, a platform
facility or a control) the sub-folders are units of their own as well: an
include both ways between two sub-folders of one folder (`a/` includes `b/`
and `b/` includes `a/`) fails unless the exceptions list the pair as
`subcycle DIR1 DIR2 | reason`. Test code is left out: a folder's tests
may use every folder of their module.
"""
import argparse
import collections
import fnmatch
import os
import re
import subprocess
import sys

# Lowest first. A layer may use itself and every layer of an earlier tier;
# layers of one tier know nothing of each other. In a closed layer each
# module (the folder one below the layer's prefix) is a program or component
# of its own and uses no other module of the layer; in an open one the
# modules build on each other (the platform facilities, the controls that
# host other controls).
TIERS = [
    [("platform", "platform/", "open")],
    [("framework/base", "framework/base/", "open")],
    [("framework/values", "framework/values/", "open")],
    [("framework/transport", "framework/transport/", "open")],
    [("framework/session", "framework/session/", "open")],
    [("framework/service", "framework/service/", "open")],
    # Test-only: the tests, fuzz targets and benchmarks of every layer use it,
    # and no other code does (a program that included it would ship the
    # fixtures).
    [("framework/testing", "framework/testing/", "test-only")],
    # What the recorder and the readers of its files share, and the device
    # family's runtime that the device services build on: the services build
    # on them, they know no service and nothing of each other (listed before
    # services/ so their prefixes are matched first).
    [("services/rec-format", "services/rec-format/", "open"),
     ("services/device-family", "services/device-family/", "open")],
    [("services", "services/", "closed"), ("controls", "controls/", "open")],
    [("viewer", "viewer/", "open"), ("setup", "setup/", "open")],
    [("tools", "tools/", "closed")],
    [("tests/system", "tests/", "closed")],
]
LAYERS = {name: (tier, prefix, kind) for tier, layers in enumerate(TIERS) for name, prefix, kind in layers}

SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
TARGET_DEFINITION = re.compile(r"\b(?:add_library|add_executable|tuvo_add_library)\(\s*([A-Za-z0-9_.+-]+)")
# tuvo_add_library(<name> ... LIBS <targets...>) links as well (cmake/tuvo.cmake).
MODULE_LIBRARY = re.compile(r"\btuvo_add_library\(\s*([A-Za-z0-9_.+-]+)([^)]*)\)", re.S)
LINK = re.compile(r"\btarget_link_libraries\(\s*([A-Za-z0-9_.+-]+)([^)]*)\)", re.S)


def layer_of(path):
    for name, (_, prefix, _) in LAYERS.items():
        if path.startswith(prefix):
            return name
    return None


def module_of(path, layer):
    rest = path[len(LAYERS[layer][1]):].split("/")
    return rest[0] if len(rest) > 1 else ""


def is_test_code(path):
    """A test, fuzz replay or benchmark of a module (its tests/, fuzz/ or bench/ folder)."""
    return any(part in ("tests", "fuzz", "bench") for part in path.split("/")[:-1])


# Where a module's own folder ends, per layer: the layer's prefix itself, or
# one folder further down (the layer's modules: each service, facility,
# control or tool).
MODULE_PER_FOLDER = {"platform", "services", "controls", "tools", "tests/system"}


def module_root(path):
    layer = layer_of(path)
    if layer is None:
        return None
    prefix = LAYERS[layer][1]
    if layer not in MODULE_PER_FOLDER:
        return prefix
    rest = path[len(prefix):].split("/")
    return prefix + rest[0] + "/" if len(rest) > 1 else None


def sub_folders(source, target):
    """(folder of source, folder of target) as two sibling sub-folders of one module, or None."""
    root = module_root(source)
    if root is None or root != module_root(target) or is_test_code(source) or is_test_code(target):
        return None
    a, b = source[len(root):].split("/")[:-1], target[len(root):].split("/")[:-1]
    common = 0
    while common < min(len(a), len(b)) and a[common] == b[common]:
        common += 1
    if common >= len(a) or common >= len(b):
        return None  # one of them sits in the other's parent folder, not beside it
    parent = root + "".join(part + "/" for part in a[:common])
    return parent + a[common] + "/", parent + b[common] + "/"


def verdict(source, target):
    """None when an edge from file `source` to file `target` is allowed, else 'up' or 'sideways'."""
    a, b = layer_of(source), layer_of(target)
    if a is None or b is None:
        return None
    if LAYERS[b][2] == "test-only" and a != b:
        # The testing library serves the tests of every layer, and only them.
        return None if is_test_code(source) else "into test-only code"
    tier_a, _, kind = LAYERS[a]
    tier_b = LAYERS[b][0]
    if a == b:
        if kind == "closed" and module_of(source, a) != module_of(target, b):
            return "sideways"
        return None
    return "up" if tier_b >= tier_a else None


def read_exceptions(path):
    """Lines `FROM -> TO | reason`: FROM and TO are path patterns (`*` matches across folders, and a
    pattern matches every path it begins); `cycle T1 T2 ... | reason` lists a link cycle,
    `subcycle DIR1 DIR2 | reason` two sub-folders of one module that include each other."""
    edges, cycles = [], []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            rule, sep, reason = line.partition("|")
            if not sep or not reason.strip():
                sys.exit(f"{path}:{number}: an exception needs a reason after '|'")
            if rule.startswith("qt "):
                words = rule.split()
                if len(words) != 2:
                    sys.exit(f"{path}:{number}: expected 'qt FILE | reason'")
                cycles.append(("qt", words[1], number))
                continue
            if rule.startswith("mutex "):
                cycles.append(("mutex", rule.split()[1], number))
                continue
            if rule.startswith("docpath "):
                words = rule.split()
                if len(words) != 3:
                    sys.exit(f"{path}:{number}: expected 'docpath FILE PATH | reason'")
                cycles.append(("docpath", (words[1], words[2]), number))
                continue
            if rule.startswith(("cycle ", "subcycle ")):
                kind, *members = rule.split()
                cycles.append((kind, frozenset(members), number))
                continue
            source, arrow, target = rule.partition("->")
            if not arrow:
                sys.exit(f"{path}:{number}: expected 'FROM -> TO | reason'")
            edges.append((source.strip(), target.strip(), number))
    return edges, cycles


# The files of setup/ that may use the toolkit itself: the dialogs' control
# set, its lists' row drag and its date picker (the desktop layer has no
# edits, lists or pickers).
QT_AREA = "setup/"
QT_BOUNDARY = ("setup/dialogs/control_set.", "setup/dialogs/row_drag.", "setup/dialogs/section_picker.")
QT_INCLUDE = re.compile(r"^\s*#\s*include\s*<Q", re.M)


def qt_users(repo, files):
    """The non-test C++ files of setup/ outside its Qt boundary that include a Qt header."""
    for path in files:
        if not path.startswith(QT_AREA) or not path.endswith(SOURCE_ENDINGS) or is_test_code(path):
            continue
        if path.startswith(QT_BOUNDARY):
            continue
        with open(os.path.join(repo, path), encoding="utf-8", errors="replace") as f:
            if QT_INCLUDE.search(f.read()):
                yield path


DOC_TICK = re.compile(r"`([^`\n]+)`")
DOC_PATH = re.compile(r"^[A-Za-z0-9_.\-/]+$")
DOC_FENCE = re.compile(r"^```.*?^```", re.S | re.M)
STEM_ENDINGS = (".h", ".cpp", ".py", ".md", ".txt")


def missing_doc_paths(repo, files):
    """(markdown file, line, path) for every backticked repository path that names nothing tracked."""
    known = set(files)
    folders = {path.rsplit("/", depth)[0] for path in files for depth in range(1, path.count("/") + 1)}
    top = {path.split("/")[0] for path in files}

    def names_something(path):
        path = path.rstrip("/")
        return path in known or path in folders or any(path + e in known for e in STEM_ENDINGS)

    for doc in files:
        if not doc.endswith(".md"):
            continue
        here = os.path.dirname(doc)
        with open(os.path.join(repo, doc), encoding="utf-8", errors="replace") as f:
            text = DOC_FENCE.sub(lambda m: "\n" * m.group(0).count("\n"), f.read())
        for number, line in enumerate(text.split("\n"), 1):
            for m in DOC_TICK.finditer(line):
                path = m.group(1).strip()
                if "/" not in path or path.startswith("/") or "//" in path or not DOC_PATH.match(path):
                    continue
                first = path.split("/")[0]
                readings = []
                if first in top:
                    readings.append(path)
                if here and f"{here}/{first}" in known | folders:
                    readings.append(f"{here}/{path}")
                if readings and not any(names_something(r) for r in readings):
                    yield doc, number, path


FILE_LINES_LIMIT = 800
FUNCTION_LINES_LIMIT = 80
NOT_A_FUNCTION = re.compile(r"^(?:namespace|class|struct|enum|union|extern|using|template\s*<\s*>|typedef|static_assert)\b")


def long_functions(text):
    """(first line, lines, name) of each function defined at the start of a line, in a .cpp file's text."""
    lines = text.split("\n")
    at = 0
    while at < len(lines):
        line = lines[at]
        if not line or line[0] in " \t#/}{)" or NOT_A_FUNCTION.match(line) or "(" not in line:
            at += 1
            continue
        opened = None
        for look in range(at, min(at + 10, len(lines))):
            code = lines[look].split("//")[0].rstrip()
            if code.endswith(";") or (look > at and lines[look][:1] not in (" ", "\t", ")", "{")):
                break
            if code.endswith("{"):
                opened = look
                break
        if opened is None:
            at += 1
            continue
        end = next((i for i in range(opened + 1, len(lines)) if lines[i].startswith("}")), None)
        if end is None:
            return
        name = line.split("(")[0].split()[-1] if line.split("(")[0].split() else line
        yield at + 1, end - at + 1, name
        at = end + 1


def size_warnings(repo, files):
    for path in files:
        if not path.endswith(SOURCE_ENDINGS + (".py",)):
            continue
        with open(os.path.join(repo, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        count = text.count("\n")
        if count > FILE_LINES_LIMIT:
            yield f"{path}: {count} lines (more than {FILE_LINES_LIMIT})"
        if path.endswith((".cpp", ".cc")):
            for first, length, name in long_functions(text):
                if length > FUNCTION_LINES_LIMIT:
                    yield f"{path}:{first}: {name} has {length} lines (more than {FUNCTION_LINES_LIMIT})"


PLAIN_MUTEX = re.compile(r"\bstd::mutex\b")
SYNC_FOLDER = "platform/sync/"


def plain_mutexes(repo, files):
    """(file, line) of every plain std::mutex in code that must use the annotated Mutex."""
    for path in files:
        if not path.endswith(SOURCE_ENDINGS) or path.startswith(SYNC_FOLDER) or is_test_code(path):
            continue
        with open(os.path.join(repo, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                if PLAIN_MUTEX.search(line.split("//")[0]):
                    yield path, number


def tracked_files(repo):
    out = subprocess.run(["git", "-C", repo, "ls-files"], capture_output=True, text=True, check=True).stdout
    return out.split()


def include_edges(repo, files):
    known = set(files)
    for path in files:
        if not path.endswith(SOURCE_ENDINGS):
            continue
        with open(os.path.join(repo, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in INCLUDE.finditer(text):
            if m.group(1) in known:
                yield path, m.group(1)


def link_edges(repo, files):
    """(folder/target, folder/library, target, library) for every link between our own targets."""
    folder_of = {}
    texts = {}
    for path in files:
        if os.path.basename(path) != "CMakeLists.txt":
            continue
        with open(os.path.join(repo, path), encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        texts[path] = text
        for m in TARGET_DEFINITION.finditer(text):
            folder_of[m.group(1)] = os.path.dirname(path) + "/"
    for path, text in texts.items():
        links = [(m.group(1), m.group(2).split()) for m in LINK.finditer(text)]
        for m in MODULE_LIBRARY.finditer(text):
            words = m.group(2).split()
            if "LIBS" in words:
                links.append((m.group(1), words[words.index("LIBS") + 1:]))
        for target, libs in links:
            for lib in libs:
                if lib in folder_of and target in folder_of and lib != target:
                    # A target stands at its folder under its own name, so an
                    # exception can name one target of a folder.
                    yield folder_of[target] + target, folder_of[lib] + lib, target, lib


def link_cycles(links):
    """The strongly connected groups of more than one target (Tarjan)."""
    graph = collections.defaultdict(set)
    for _, _, target, lib in links:
        graph[target].add(lib)
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in graph[node]:
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = set()
            while True:
                top = stack.pop()
                on_stack.discard(top)
                group.add(top)
                if top == node:
                    break
            if len(group) > 1:
                groups.append(frozenset(group))

    for node in list(graph):
        if node not in index:
            visit(node)
    return groups


def area(path):
    """The graph's node: a layer, or a module of a closed layer."""
    layer = layer_of(path)
    if layer is None:
        return None
    if LAYERS[layer][2] == "closed":
        return LAYERS[layer][1] + module_of(path, layer)
    return layer


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repo", default=os.path.dirname(os.path.dirname(here)))
    parser.add_argument("--exceptions", default=os.path.join(here, "layer_exceptions.txt"))
    args = parser.parse_args()

    files = tracked_files(args.repo)
    exceptions, cycle_exceptions = read_exceptions(args.exceptions)
    used = set()

    def excepted(source, target):
        for from_prefix, to_prefix, number in exceptions:
            if fnmatch.fnmatchcase(source, from_prefix + "*") and fnmatch.fnmatchcase(target, to_prefix + "*"):
                used.add(number)
                return True
        return False

    graph = collections.Counter()
    faults = []
    for kind, edges in (("include", ((s, t, s, t) for s, t in include_edges(args.repo, files))),
                        ("link", link_edges(args.repo, files))):
        for source, target, shown_source, shown_target in edges:
            problem = verdict(source, target)
            if area(source) != area(target) and kind == "include":
                graph[(area(source), area(target), problem, None)] += 1
            if problem is None:
                continue
            if excepted(source, target):
                if kind == "include":
                    graph[(area(source), area(target), problem, None)] -= 1
                    graph[(area(source), area(target), problem, "listed")] += 1
                continue
            how = "reaches" if problem.startswith("into") else "points"
            faults.append(f"{kind} {how} {problem}: {shown_source} -> {shown_target}")

    for group in link_cycles(list(link_edges(args.repo, files))):
        listed = [n for kind, members, n in cycle_exceptions if kind == "cycle" and members == group]
        if listed:
            used.update(("cycle", n) for n in listed)
        else:
            faults.append("link cycle: " + " ".join(sorted(group)))

    folder_edges = {}
    for source, target in include_edges(args.repo, files):
        pair = sub_folders(source, target)
        if pair:
            folder_edges.setdefault(pair, (source, target))
    for (a, b), (source, target) in sorted(folder_edges.items()):
        if a > b or (b, a) not in folder_edges:
            continue
        listed = [n for kind, members, n in cycle_exceptions if kind == "subcycle" and members == {a, b}]
        if listed:
            used.update(("cycle", n) for n in listed)
        else:
            back = folder_edges[(b, a)]
            faults.append(f"sub-folders include each other: {a} <-> {b} ({source} -> {target}, {back[0]} -> {back[1]})")

    for path in qt_users(args.repo, files):
        listed = [n for kind, what, n in cycle_exceptions if kind == "qt" and what == path]
        if listed:
            used.update(("cycle", n) for n in listed)
        else:
            faults.append(f"{path} includes Qt itself: the setup program reaches it through platform/desktop and "
                          "setup/dialogs/control_set")

    for path, line in plain_mutexes(args.repo, files):
        listed = [n for kind, what, n in cycle_exceptions if kind == "mutex" and what == path]
        if listed:
            used.update(("cycle", n) for n in listed)
        else:
            faults.append(f"{path}:{line}: a plain std::mutex; use Mutex (platform/sync/annotated_mutex.h)")

    for doc, line, path in missing_doc_paths(args.repo, files):
        listed = [n for kind, what, n in cycle_exceptions if kind == "docpath" and what == (doc, path)]
        if listed:
            used.update(("cycle", n) for n in listed)
        else:
            faults.append(f"{doc}:{line}: `{path}` names no file or folder of the repository")

    print("Includes between layers (count; 'up'/'sideways' marks an arrow against the layers):")
    for (source, target, problem, listed), count in sorted(graph.items(), key=lambda e: (str(e[0][0]), str(e[0][1]))):
        if count <= 0:
            continue
        mark = f"  [{problem}{', listed' if listed else ''}]" if problem else ""
        print(f"  {source:28} -> {target:28} {count:4}{mark}")

    stale = [n for _, _, n in exceptions if n not in used]
    stale += [n for _, _, n in cycle_exceptions if ("cycle", n) not in used]
    for number in sorted(stale):
        faults.append(f"{os.path.basename(args.exceptions)}:{number}: the exception matches nothing any more: delete it")
    listed_edges = sum(c for (_, _, p, l), c in graph.items() if l and c > 0)
    print(f"{len(exceptions) + len(cycle_exceptions)} exceptions listed, {listed_edges} includes under them")
    warnings = list(size_warnings(args.repo, files))
    if warnings:
        print("Warnings (growth to look at; they do not fail the check):")
        for warning in warnings:
            print(f"  warning: {warning}")
    if faults:
        print("\n".join(faults), file=sys.stderr)
        print(f"check_layers: {len(faults)} fault(s); mend the edge or list it with its reason in {args.exceptions}",
              file=sys.stderr)
        return 1
    print("check_layers: every include and link points down the layers or is listed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
