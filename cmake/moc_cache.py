#!/usr/bin/env python3
"""Runs moc for CMake's AUTOMOC, taking its output from a cache when moc has
already read the same files with the same options, in this clone or another.

Usage: moc_cache.py SOURCE_DIR BUILD_DIR MOC [moc options...]

The cache works as the compiler cache's direct mode does. A run is looked up
by moc's options with the clone's folders taken out; each result found under
them lists every file moc read (its dependency file) with what the file was
then: the content's hash for a file of the clone, the size and time of change
for any other (the Qt and system headers, which change only with a package).
A result whose files all still match is written out as moc would have
written it, the dependency file naming this clone's folders. Anything else
runs moc and stores its result.

The cache is QM_MOC_CACHE_DIR, or qm-moc in XDG_CACHE_HOME (~/.cache). A
cache that cannot be read or written is passed by: moc runs as without it.
"""

import hashlib
import json
import os
import random
import subprocess
import sys
import tempfile
import time

# Results kept for one set of options (one header in one target), newest
# first, and how long an unused one stays.
ENTRIES_KEPT = 8
UNUSED_DAYS = 30

# moc's options that take their value as the next argument.
VALUE_OPTIONS = {"-o", "-I", "-F", "-D", "-U", "-M", "-p", "-f", "-b", "--include",
                 "--compiler-flavor", "-n", "--dep-file-path", "--dep-file-rule-name"}


def cache_dir():
    explicit = os.environ.get("QM_MOC_CACHE_DIR")
    if explicit:
        return explicit
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "qm-moc")


class Folders:
    """Swaps the clone's folders for placeholders and back."""

    def __init__(self, source, build):
        pairs = set()
        for path, mark in ((build, "@QM_BUILD@"), (source, "@QM_SOURCE@")):
            pairs.add((os.path.abspath(path), mark))
            pairs.add((os.path.realpath(path), mark))
        # The longer first: the build folder usually lies inside the source.
        self.pairs = sorted(pairs, key=lambda p: -len(p[0]))

    def out(self, text):
        for real, mark in self.pairs:
            text = text.replace(real, mark)
        return text

    def back(self, text):
        for real, mark in self.pairs:
            if real == os.path.realpath(real):
                text = text.replace(mark, real)
        return text

    def inside(self, path):
        return any(path == real or path.startswith(real + "/") for real, _ in self.pairs)


def parse(args):
    """The output file, the dependency file, or None when the run is not one
    the cache takes (no output file or no dependency file asked for)."""
    output = None
    dep_path = None
    wants_deps = False
    i = 0
    while i < len(args):
        a = args[i]
        if a.startswith("@"):
            return None, None  # options in a file: not looked into
        if a.startswith("--") and "=" in a:
            name, _, value = a.partition("=")
            if name == "--dep-file-path":
                dep_path = value
            i += 1
            continue
        if a in VALUE_OPTIONS:
            if i + 1 >= len(args):
                return None, None
            if a == "-o":
                output = args[i + 1]
            elif a == "--dep-file-path":
                dep_path = args[i + 1]
            i += 2
            continue
        if a.startswith("-o") and len(a) > 2:
            output = a[2:]
        elif a == "--output-dep-file":
            wants_deps = True
        i += 1
    if output is None or not wants_deps:
        return None, None
    return output, dep_path or output + ".d"


def read_deps(text):
    """The files a make-style dependency file names."""
    _, _, rest = text.replace("\\\n", " ").partition(": ")
    deps = []
    word = ""
    i = 0
    while i < len(rest):
        c = rest[i]
        if c == "\\" and i + 1 < len(rest) and rest[i + 1] == " ":
            word += " "
            i += 2
            continue
        if c.isspace():
            if word:
                deps.append(word)
            word = ""
        else:
            word += c
        i += 1
    if word:
        deps.append(word)
    return deps


def signature(path, folders):
    try:
        if folders.inside(os.path.realpath(path)):
            with open(path, "rb") as f:
                return "c:" + hashlib.sha256(f.read()).hexdigest()
        st = os.stat(path)
        return "s:%d:%d" % (st.st_size, st.st_mtime_ns)
    except OSError:
        return None


def write_file(path, data):
    folder = os.path.dirname(path) or "."
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".qm-moc-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def load(manifest):
    try:
        with open(manifest, encoding="utf-8") as f:
            entries = json.load(f)
        return entries if isinstance(entries, list) else []
    except (OSError, ValueError):
        return []


def prune(root):
    """Drops results unused for UNUSED_DAYS days; run now and then."""
    limit = time.time() - UNUSED_DAYS * 86400
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            try:
                if os.stat(path).st_mtime < limit:
                    os.unlink(path)
            except OSError:
                pass


def main():
    if len(sys.argv) < 4:
        sys.stderr.write("usage: moc_cache.py SOURCE_DIR BUILD_DIR MOC [moc options...]\n")
        return 2
    folders = Folders(sys.argv[1], sys.argv[2])
    moc = sys.argv[3]
    args = sys.argv[4:]
    output, dep_file = parse(args)
    if output is None:
        os.execv(moc, [moc] + args)

    moc_stat = os.stat(moc)
    key_text = json.dumps([os.path.realpath(moc), moc_stat.st_size, moc_stat.st_mtime_ns,
                           [folders.out(a) for a in args]])
    key = hashlib.sha256(key_text.encode()).hexdigest()
    root = cache_dir()
    manifest = os.path.join(root, key[:2], key + ".json")

    entries = load(manifest)
    for entry in entries:
        try:
            if all(signature(folders.back(p), folders) == s for p, s in entry["deps"]):
                os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
                write_file(output, folders.back(entry["output"]).encode("utf-8"))
                write_file(dep_file, folders.back(entry["depfile"]).encode("utf-8"))
                sys.stdout.write(folders.back(entry["stdout"]))
                sys.stderr.write(folders.back(entry["stderr"]))
                try:
                    os.utime(manifest)
                except OSError:
                    pass
                return 0
        except (KeyError, TypeError, ValueError, OSError):
            continue

    run = subprocess.run([moc] + args, capture_output=True)
    sys.stdout.buffer.write(run.stdout)
    sys.stderr.buffer.write(run.stderr)
    if run.returncode != 0:
        return run.returncode
    try:
        with open(output, encoding="utf-8") as f:
            text = f.read()
        with open(dep_file, encoding="utf-8") as f:
            deps_text = f.read()
        deps = []
        for path in read_deps(deps_text):
            sig = signature(path, folders)
            if sig is None:
                return 0  # a file moc read is gone already: nothing to keep
            deps.append([folders.out(os.path.abspath(path)), sig])
        entry = {"deps": deps, "output": folders.out(text), "depfile": folders.out(deps_text),
                 "stdout": folders.out(run.stdout.decode("utf-8", "replace")),
                 "stderr": folders.out(run.stderr.decode("utf-8", "replace"))}
        os.makedirs(os.path.dirname(manifest), exist_ok=True)
        kept = [entry] + [e for e in load(manifest) if e.get("deps") != deps]
        write_file(manifest, json.dumps(kept[:ENTRIES_KEPT]).encode("utf-8"))
        if random.random() < 1 / 64:
            prune(root)
    except (OSError, ValueError, UnicodeDecodeError):
        pass  # the output stands; only the cache went without
    return 0


if __name__ == "__main__":
    sys.exit(main())
