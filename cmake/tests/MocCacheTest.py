#!/usr/bin/env python3
"""moc_cache.py against the real moc, in two throwaway "clones".

Usage: MocCacheTest.py MOC_CACHE_SCRIPT MOC
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None
MOC = None

HEADER = """#pragma once
#include <QObject>
#include "names.h"
class Foo : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void FOO_SLOT();
};
"""


class Clone:
    """A source folder with a header and the header it takes a macro from,
    and its build folder inside it, as a clone of the repository has."""

    def __init__(self, base, name, slot="Ping"):
        self.root = os.path.join(base, name)
        self.build = os.path.join(self.root, "build")
        os.makedirs(os.path.join(self.root, "src"))
        os.makedirs(os.path.join(self.build, "t_autogen", "X"))
        self.write("src/foo.h", HEADER)
        self.set_slot(slot)
        self.write("build/t_autogen/moc_predefs.h", "#define __GNUC__ 12\n")

    def write(self, relative, text):
        with open(os.path.join(self.root, relative), "w", encoding="utf-8") as f:
            f.write(text)

    def set_slot(self, slot):
        self.write("src/names.h", "#pragma once\n#define FOO_SLOT %s\n" % slot)

    @property
    def output(self):
        return os.path.join(self.build, "t_autogen", "X", "moc_foo.cpp")

    def args(self):
        return ["-DQT_CORE_LIB", "-I" + os.path.join(self.root, "src"),
                "-I/usr/include/x86_64-linux-gnu/qt6", "-I/usr/include/x86_64-linux-gnu/qt6/QtCore",
                "--include", os.path.join(self.build, "t_autogen", "moc_predefs.h"),
                "--output-dep-file", "-o", self.output, os.path.join(self.root, "src", "foo.h")]

    def moc(self, cache, counting_moc):
        """Runs the cache as AUTOMOC would; True when moc itself ran."""
        log = counting_moc + ".log"
        before = os.path.getsize(log) if os.path.exists(log) else 0
        env = dict(os.environ, QM_MOC_CACHE_DIR=cache)
        subprocess.run([sys.executable, SCRIPT, self.root, self.build, counting_moc] + self.args(),
                       check=True, env=env, cwd=self.build)
        return (os.path.getsize(log) if os.path.exists(log) else 0) > before

    def read(self, path):
        with open(path, encoding="utf-8") as f:
            return f.read()


class MocCacheTest(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="qm-moc-test-")
        self.cache = os.path.join(self.base, "cache")
        # A moc that notes each run, to tell a result taken from the cache
        # from one moc made.
        self.counting_moc = os.path.join(self.base, "moc")
        with open(self.counting_moc, "w", encoding="utf-8") as f:
            f.write('#!/bin/sh\necho run >> "$0.log"\nexec "%s" "$@"\n' % MOC)
        os.chmod(self.counting_moc, 0o755)

    def tearDown(self):
        shutil.rmtree(self.base, ignore_errors=True)

    def plain_moc(self, clone):
        """What moc writes for the clone without the cache (beside the
        cache's output, as moc names the header relative to its output)."""
        out = os.path.join(os.path.dirname(clone.output), "plain.cpp")
        args = clone.args()
        args[args.index("-o") + 1] = out
        args.remove("--output-dep-file")
        subprocess.run([MOC] + args, check=True, cwd=clone.build)
        return clone.read(out)

    def test_a_second_clone_takes_the_output_and_names_its_own_folders(self):
        a = Clone(self.base, "a")
        self.assertTrue(a.moc(self.cache, self.counting_moc))
        first = a.read(a.output)
        self.assertIn("Ping", first)
        self.assertFalse(a.moc(self.cache, self.counting_moc), "same files: moc must not run")
        self.assertEqual(first, a.read(a.output))

        b = Clone(self.base, "b")
        self.assertFalse(b.moc(self.cache, self.counting_moc), "another clone, same files")
        self.assertEqual(first, b.read(b.output))
        self.assertEqual(self.plain_moc(b), b.read(b.output))
        deps = b.read(b.output + ".d")
        self.assertTrue(deps.startswith(b.output + ":"), deps[:200])
        self.assertIn(os.path.join(b.root, "src", "names.h"), deps)
        self.assertNotIn(a.root + "/", deps)

    def test_a_changed_header_that_moc_read_runs_moc_again(self):
        a = Clone(self.base, "a")
        a.moc(self.cache, self.counting_moc)
        b = Clone(self.base, "b", slot="Pong")
        self.assertTrue(b.moc(self.cache, self.counting_moc), "names.h differs: moc must run")
        self.assertIn("Pong", b.read(b.output))
        self.assertNotIn("Ping", b.read(b.output))
        # Both results stay: each clone finds its own.
        self.assertFalse(a.moc(self.cache, self.counting_moc))
        self.assertIn("Ping", a.read(a.output))
        self.assertFalse(b.moc(self.cache, self.counting_moc))
        self.assertIn("Pong", b.read(b.output))

    def test_a_broken_or_unwritable_cache_still_runs_moc(self):
        a = Clone(self.base, "a")
        a.moc(self.cache, self.counting_moc)
        for folder, _, files in os.walk(self.cache):
            for name in files:
                with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                    f.write("{not json")
        self.assertTrue(a.moc(self.cache, self.counting_moc))
        self.assertIn("Ping", a.read(a.output))
        self.assertFalse(a.moc(self.cache, self.counting_moc), "the broken entry was replaced")

        blocked = os.path.join(self.base, "blocked")
        with open(blocked, "w", encoding="utf-8") as f:
            f.write("a file where the cache folder should be")
        os.remove(a.output)
        self.assertTrue(a.moc(blocked, self.counting_moc))
        self.assertIn("Ping", a.read(a.output))

    def test_a_failing_moc_fails_the_run_and_keeps_nothing(self):
        a = Clone(self.base, "a")
        a.write("src/foo.h", "#include <QObject>\nclass Foo : public QObject {\n"
                             "    Q_OBJECT\n    Q_PROPERTY(int x READ)\n};\n")
        env = dict(os.environ, QM_MOC_CACHE_DIR=self.cache)
        run = subprocess.run([sys.executable, SCRIPT, a.root, a.build, self.counting_moc] + a.args(),
                             env=env, cwd=a.build, capture_output=True)
        self.assertNotEqual(0, run.returncode)
        self.assertIn("Parse error", run.stderr.decode())
        self.assertFalse(os.path.exists(self.cache) and any(files for _, _, files in os.walk(self.cache)))


if __name__ == "__main__":
    SCRIPT = os.path.abspath(sys.argv[1])
    MOC = sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
