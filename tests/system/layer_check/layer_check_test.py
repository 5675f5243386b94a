#!/usr/bin/env python3
"""The layer check on small trees: which edges fail, which pass, and what
it says of its exceptions.

    layer_check_test.py CHECK_LAYERS_PY
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = None


def run_check(files, exceptions=""):
    """Makes a git tree of `files` (path -> text), runs the check on it; (exit status, stdout + stderr)."""
    with tempfile.TemporaryDirectory() as top:
        for path, text in files.items():
            os.makedirs(os.path.join(top, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(top, path), "w", encoding="utf-8") as f:
                f.write(text)
        subprocess.run(["git", "init", "-q", top], check=True)
        subprocess.run(["git", "-C", top, "add", "-A"], check=True)
        listed = os.path.join(top, "exceptions.txt")
        with open(listed, "w", encoding="utf-8") as f:
            f.write(exceptions)
        done = subprocess.run([sys.executable, CHECK, "--repo", top, "--exceptions", listed],
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


def assert_verdict(test, result, fault):
    """The check passed when `fault` is None, else failed saying `fault`."""
    status, out = result
    if fault is None:
        test.assertEqual(status, 0, out)
    else:
        test.assertEqual(status, 1, out)
        test.assertIn(fault, out)


def include(target):
    return f'#include "{target}"\n'


class IncludeDirection(unittest.TestCase):
    def test_edges(self):
        header = {"framework/base/log.h": "", "framework/session/s.h": "", "services/b/b.h": "",
                  "controls/b/b.h": "", "platform/net/n.h": "", "tools/t/t.h": "", "framework/testing/f.h": ""}
        cases = [
            # (including file, included file, fault text or None)
            ("services/a/a.cpp", "framework/base/log.h", None),
            ("framework/base/x.cpp", "services/b/b.h", "include points up: framework/base/x.cpp -> services/b/b.h"),
            ("framework/transport/t.cpp", "framework/session/s.h", "include points up"),
            ("platform/audio/p.cpp", "framework/base/log.h", "include points up"),
            ("platform/audio/p.cpp", "platform/net/n.h", None),  # the platform's facilities build on each other
            ("services/a/a.cpp", "services/b/b.h", "include points sideways"),
            ("controls/a/a.cpp", "controls/b/b.h", None),  # a control may host another
            ("services/a/a.cpp", "controls/b/b.h", "include points up"),  # one tier: neither knows the other
            ("services/a/a.cpp", "tools/t/t.h", "include points up"),
            ("tools/t/main.cpp", "services/b/b.h", None),
            # The testing library serves the tests of every layer, and only them.
            ("framework/base/tests/t.cpp", "framework/testing/f.h", None),
            ("platform/audio/fuzz/f.cpp", "framework/testing/f.h", None),
            ("framework/base/x.cpp", "framework/testing/f.h", "include reaches into test-only code"),
            ("services/a/a.cpp", "framework/testing/f.h",
             "include reaches into test-only code: services/a/a.cpp -> framework/testing/f.h"),
            ("tools/t/main.cpp", "framework/testing/f.h", "include reaches into test-only code"),
            ("framework/testing/h.h", "framework/testing/f.h", None),
            ("framework/testing/g.h", "services/b/b.h", "include points up"),
            ("framework/testing/g.h", "framework/session/s.h", None),
        ]
        for source, target, fault in cases:
            with self.subTest(source=source, target=target):
                assert_verdict(self, run_check({**header, source: include(target)}), fault)

    def test_graph_counts_includes_between_layers(self):
        status, out = run_check({"framework/base/log.h": "", "services/a/a.cpp": include("framework/base/log.h") * 1,
                                 "services/a/b.cpp": include("framework/base/log.h")})
        self.assertEqual(status, 0, out)
        self.assertRegex(out, r"services/a\s+-> framework/base\s+2\n")

    def test_an_include_of_a_file_outside_the_tree_is_not_an_edge(self):
        status, out = run_check({"framework/base/x.cpp": include("services/gone/gone.h")})
        self.assertEqual(status, 0, out)


class Exceptions(unittest.TestCase):
    tree = {"services/b/b.h": "", "services/a/a.cpp": include("services/b/b.h")}

    def test_a_listed_edge_passes_and_is_marked(self):
        status, out = run_check(self.tree, "services/a/ -> services/b/ | b's code still lives in b\n")
        self.assertEqual(status, 0, out)
        self.assertIn("[sideways, listed]", out)

    def test_patterns_cross_folders(self):
        tree = {"framework/session/s.h": "", "framework/transport/tcp/tests/t.cpp": include("framework/session/s.h")}
        status, out = run_check(tree, "framework/transport/*/tests/ -> framework/session/ | tests over sessions\n")
        self.assertEqual(status, 0, out)

    def test_an_exception_that_matches_nothing_fails(self):
        status, out = run_check(self.tree, "services/a/ -> services/b/ | b\nservices/c/ -> services/b/ | mended\n")
        self.assertEqual(status, 1, out)
        self.assertIn("exceptions.txt:2: the exception matches nothing any more", out)

    def test_an_exception_without_a_reason_is_refused(self):
        status, out = run_check(self.tree, "services/a/ -> services/b/\n")
        self.assertNotEqual(status, 0)
        self.assertIn("needs a reason", out)


class Links(unittest.TestCase):
    def cmake(self, name, links):
        return f"add_library({name} STATIC x.cpp)\ntarget_link_libraries({name} PUBLIC {links})\n"

    def test_links_between_layers(self):
        service = {"framework/service/CMakeLists.txt": self.cmake("service", "Threads::Threads")}
        cases = [
            # (what links, fault text or None)
            ("link up", {"framework/base/CMakeLists.txt": self.cmake("base", "service")},
             "link points up: base -> service"),
            ("link up through the module-library helper",
             {"framework/base/CMakeLists.txt": "tuvo_add_library(base\n  SOURCES a.cpp\n  LIBS Threads::Threads service)\n"},
             "link points up: base -> service"),
            ("link in a comment",
             {"framework/base/CMakeLists.txt": "add_library(base x.cpp)\n# target_link_libraries(base service)\n"}, None),
            ("link down", {"framework/base/CMakeLists.txt": "tuvo_add_library(base GLOB *.cpp)\n",
                           "framework/service/CMakeLists.txt": self.cmake("service", "base")}, None),
        ]
        for what, tree, fault in cases:
            with self.subTest(what):
                assert_verdict(self, run_check({**service, **tree}), fault)

    def test_a_link_cycle_inside_a_layer_fails_unless_listed(self):
        tree = {"viewer/shell/CMakeLists.txt": self.cmake("shell", "panels"),
                "viewer/panels/CMakeLists.txt": self.cmake("panels", "# the adapters\n  shell")}
        status, out = run_check(tree)
        self.assertEqual(status, 1, out)
        self.assertIn("link cycle: panels shell", out)
        status, out = run_check(tree, "cycle shell panels | the adapters are the panels'\n")
        self.assertEqual(status, 0, out)


class SubFolders(unittest.TestCase):
    def test_two_sub_folders_of_one_module_may_not_include_each_other(self):
        both_ways = {"services/a/x/x.h": include("services/a/y/y.h"), "services/a/y/y.h": include("services/a/x/x.h")}
        cases = [
            # (what, tree, fault text or None)
            ("both ways", both_ways, "sub-folders include each other: services/a/x/ <-> services/a/y/"),
            ("one way", {"services/a/x/x.h": include("services/a/y/y.h"), "services/a/y/y.h": ""}, None),
            ("deeper folders meet below the module",
             {"framework/base/p/q/a.h": include("framework/base/p/r/b.h"),
              "framework/base/p/r/b.h": include("framework/base/p/q/a.h")},
             "framework/base/p/q/ <-> framework/base/p/r/"),
            ("a folder and its parent's files", {"viewer/a.h": include("viewer/x/x.h"), "viewer/x/x.h": include("viewer/a.h")},
             None),
            ("a folder's tests use the other folder",
             {"services/a/x/x.h": include("services/a/y/y.h"), "services/a/y/y.h": "",
              "services/a/y/tests/t.cpp": include("services/a/x/x.h")}, None),
            ("two modules of an open layer are not sub-folders of one",
             {"platform/net/n.h": include("platform/audio/a.h"), "platform/audio/a.h": include("platform/net/n.h")}, None),
        ]
        for what, tree, fault in cases:
            with self.subTest(what):
                assert_verdict(self, run_check(tree), fault)

    def test_a_listed_pair_passes_and_a_mended_one_must_go(self):
        tree = {"services/a/x/x.h": include("services/a/y/y.h"), "services/a/y/y.h": include("services/a/x/x.h")}
        status, out = run_check(tree, "subcycle services/a/y/ services/a/x/ | x and y still share a table\n")
        self.assertEqual(status, 0, out)
        status, out = run_check({"services/a/x/x.h": "", "services/a/y/y.h": ""},
                                "subcycle services/a/y/ services/a/x/ | mended\n")
        self.assertEqual(status, 1, out)
        self.assertIn("exceptions.txt:1: the exception matches nothing any more", out)


class QtBoundary(unittest.TestCase):
    def test_the_setup_program_reaches_the_toolkit_through_its_boundary(self):
        cases = [
            # (file, text, exceptions, fault text or None)
            ("setup/dialogs/d.cpp", "#include <QLineEdit>\n", "",
             "setup/dialogs/d.cpp includes Qt itself"),
            ("setup/app/w.h", "  #  include <QWidget>\n", "", "setup/app/w.h includes Qt itself"),
            ("setup/dialogs/d.cpp", "#include <QLineEdit>\n", "qt setup/dialogs/d.cpp | still connects its signals\n",
             None),
            ("setup/dialogs/control_set.cpp", "#include <QLineEdit>\n", "", None),   # the dialogs' control set
            ("setup/dialogs/section_picker.h", "#include <QDateTimeEdit>\n", "", None),
            ("setup/dialogs/tests/d_test.cpp", "#include <QLineEdit>\n", "", None),  # tests drive the widgets
            ("viewer/skin/k.cpp", "#include <QWidget>\n", "", None),                 # only setup/ is held to it
            ("setup/dialogs/d.cpp", '#include "platform/desktop/window.h"\n// <QWidget>\n', "", None),
            ("setup/dialogs/d.cpp", "", "qt setup/dialogs/d.cpp | mended\n",
             "exceptions.txt:1: the exception matches nothing any more"),
        ]
        for path, text, exceptions, fault in cases:
            with self.subTest(f"{path}: {text.strip()} [{exceptions.strip()}]"):
                tree = {path: text, "platform/desktop/window.h": ""}
                assert_verdict(self, run_check(tree, exceptions), fault)


class DocumentPaths(unittest.TestCase):
    tree = {"services/a/a.h": "", "services/a/tests/a_test.cpp": "", "docs/x.md": ""}

    def test_backticked_paths_name_tracked_files(self):
        cases = [
            # (a line of services/a/README.md, fault text or None)
            ("`services/a/a.h` and `services/a/`", None),
            ("`tests/a_test.cpp`, beside the README", None),
            ("`services/a/a`: a file's name without its ending", None),
            ("`services/a/gone.h`", "services/a/README.md:1: `services/a/gone.h` names no file or folder"),
            ("`tests/b_test.cpp`", "`tests/b_test.cpp` names no file or folder"),
            ("`docs/y.md`", "`docs/y.md` names no file"),
            ("`/run/tuvo/lock/`, `<data>/log/`, `[0]/unit[N]`, `a/b` and `GET /api/x`: not ours", None),
            ("```\nservices/a/gone.h `services/a/gone.h`\n```", None),
        ]
        for line, fault in cases:
            with self.subTest(line):
                assert_verdict(self, run_check({**self.tree, "services/a/README.md": line + "\n"}), fault)

    def test_a_path_that_only_looks_like_one_is_listed(self):
        tree = {**self.tree, "services/a/README.md": "\n`services/b/setting/`\n"}
        status, out = run_check(tree, "docpath services/a/README.md services/b/setting/ | each b's own folder\n")
        self.assertEqual(status, 0, out)
        status, out = run_check(self.tree, "docpath services/a/README.md services/b/setting/ | mended\n")
        self.assertEqual(status, 1, out)
        self.assertIn("the exception matches nothing any more", out)


class PlainMutex(unittest.TestCase):
    def test_only_the_sync_facility_holds_a_plain_mutex(self):
        cases = [
            # (file, text, fault text or None)
            ("services/a/a.h", "Mutex lock_;\n", None),
            ("services/a/a.h", "  std::mutex lock_;\n", "services/a/a.h:1: a plain std::mutex; use Mutex"),
            ("platform/audio/a.cpp", "\nstatic std::mutex gLock;\n", "platform/audio/a.cpp:2: a plain std::mutex"),
            ("tools/t/t.cpp", "std::unique_lock<std::mutex>& lock", "tools/t/t.cpp:1: a plain std::mutex"),
            ("platform/sync/annotated_mutex.h", "  std::mutex mutex_;\n", None),
            ("services/a/tests/a_test.cpp", "std::mutex m;\n", None),
            ("services/a/a.cpp", "// unlike a std::mutex, Mutex is checked\n", None),
        ]
        for path, text, fault in cases:
            with self.subTest(path=path, text=text):
                assert_verdict(self, run_check({path: text}), fault)

    def test_a_listed_file_passes(self):
        tree = {"controls/a/a.cpp": "std::mutex m;\n"}
        status, out = run_check(tree, "mutex controls/a/a.cpp | handed to a library that takes a std::mutex\n")
        self.assertEqual(status, 0, out)


class Sizes(unittest.TestCase):
    @staticmethod
    def function(name, body_lines):
        return f"int {name}(int a,\n        int b) {{\n" + "  a += b;\n" * body_lines + "  return a;\n}\n"

    def test_long_files_and_functions_warn_and_pass(self):
        cases = [
            # (what, file, text, warning or None)
            ("a function of 80 lines", "services/a/a.cpp", self.function("Fits", 76), None),
            ("a function of 81 lines", "services/a/a.cpp", self.function("Grows", 77),
             "warning: services/a/a.cpp:1: Grows has 81 lines (more than 80)"),
            ("a method after a short one", "services/a/a.cpp",
             self.function("Short", 3) + "\nvoid A::Long() {\n" + "  f();\n" * 90 + "}\n",
             "warning: services/a/a.cpp:9: A::Long has 92 lines"),
            ("a function in a header is not measured", "services/a/a.h", self.function("Inline", 90), None),
            ("a file of 801 lines", "services/a/b.py", "x = 1\n" * 801,
             "warning: services/a/b.py: 801 lines (more than 800)"),
            ("a file of 800 lines", "services/a/b.py", "x = 1\n" * 800, None),
        ]
        for what, path, text, warning in cases:
            with self.subTest(what):
                status, out = run_check({path: text})
                self.assertEqual(status, 0, out)
                if warning:
                    self.assertIn(warning, out)
                else:
                    self.assertNotIn("warning:", out)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
