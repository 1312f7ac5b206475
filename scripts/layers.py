#!/usr/bin/env python3
"""Holds every #include of src/ to the layers of CMakeLists.txt.

A folder's library links the folders its tavo_module line names after DEPS;
its sources may include headers of those folders and of the folders below
them (what they link in turn), and of no other. Test sources (*_test.cpp and
the folder's *_fixture.h / *_testutil.h) may also use TESTDEPS and
tests/support. A program's main file (*_main.cpp) may use what its
tavo_program line links. Exits 1 with one line per include out of place.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s+"(\w+)/')


def read_layers(cmake):
    deps, testdeps, programs = {}, {}, {}
    for m in re.finditer(r'^tavo_module\((\w+)([^)]*)\)', cmake, re.M):
        body = m.group(2).split('TESTDEPS')
        deps[m.group(1)] = set(re.findall(r'tavo_(\w+)', body[0]))
        testdeps[m.group(1)] = set(re.findall(r'tavo_(\w+)', body[1])) if len(body) > 1 else set()
    for m in re.finditer(r'tavo_program\([\w-]+\s+(src/\S+_main\.cpp)([^)]*)\)', cmake):
        programs[m.group(1)] = set(re.findall(r'tavo_(\w+)', m.group(2)))
    return deps, testdeps, programs


def below(deps, folders):
    """The folders and every folder they link, at any depth."""
    seen, todo = set(), list(folders)
    while todo:
        f = todo.pop()
        if f not in seen:
            seen.add(f)
            todo.extend(deps.get(f, ()))
    return seen


def main():
    deps, testdeps, programs = read_layers((ROOT / 'CMakeLists.txt').read_text())
    if not deps:
        print('layers: no tavo_module line in CMakeLists.txt')
        return 1
    faults = []
    for path in sorted((ROOT / 'src').glob('*/*')):
        if path.suffix not in ('.h', '.cpp'):
            continue
        folder = path.parent.name
        rel = path.relative_to(ROOT).as_posix()
        name = path.name
        if rel in programs:
            allowed = below(deps, programs[rel] | {folder})
        elif name.endswith(('_test.cpp', '_fixture.h', '_testutil.h')):
            allowed = below(deps, {folder} | testdeps.get(folder, set())) | {'support'}
        elif name.endswith('_main.cpp'):
            faults.append(f'{rel}: a main file that no tavo_program line builds')
            continue
        else:
            allowed = below(deps, {folder})
        for n, line in enumerate(path.read_text(encoding='utf-8', errors='replace').splitlines(), 1):
            m = INCLUDE.match(line)
            if m and m.group(1) not in allowed:
                faults.append(f'{rel}:{n}: includes {m.group(1)}/, which {folder} does not link')
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
