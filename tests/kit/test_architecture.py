"""doc/ARCHITECTURE.md's pointers into the kit hold: every module its rules
table and its module table name exists, with every function, class or
constant named beside it, every test named exists, and every module of the
kit is in the module table. A rule moved to another home without its row
fails here."""

import ast
import os
import re

import pytest

from conftest import ROOT

PACKAGE = os.path.join(ROOT, "kit", "transit_kit")
TESTS = os.path.join(ROOT, "tests", "kit")
DOC = open(os.path.join(ROOT, "doc", "ARCHITECTURE.md"), encoding="utf-8").read()


def section(heading):
    """Returns the table rows (lists of cells) under a heading of the document."""
    text = DOC[DOC.index(heading + "\n"):]
    text = text[:text.index("\n#", 1)] if "\n#" in text[1:] else text
    rows = [line for line in text.splitlines() if line.startswith("| ") and not line.startswith("|---")]
    return [[cell.strip() for cell in row.strip("|").split(" | ")] for row in rows[1:]]


def defined(path):
    """Returns the names a module or test file defines at its top level or in its classes."""
    names = set()
    for node in ast.walk(ast.parse(open(path, encoding="utf-8").read())):
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.Assign):
            names.update(target.id for target in node.targets if isinstance(target, ast.Name))
    return names


def module_path(name):
    return os.path.join(PACKAGE, *name.split("/")) + ".py"


def pointers(cell):
    """Returns [(module, [names])] of a code cell, "`m` `f`, `g`; `n` `h`",
    what stands in brackets left out."""
    found = []
    for part in re.sub(r"\([^)]*\)", "", cell).split(";"):
        names = re.findall(r"`([^`]+)`", part)
        if names:
            found.append((names[0], names[1:]))
    return found


RULES = section("### The kit's rules")
MODULES = section("## transit-kit")


@pytest.mark.parametrize("row", RULES, ids=[row[0][:40] for row in RULES])
def test_each_rule_points_at_code_and_tests_that_exist(row):
    rule, code, pinned = row
    if code.startswith("`tools/"):
        return
    found = pointers(code)
    assert found, "no kit module named for %r" % rule
    for module, names in found:
        assert os.path.exists(module_path(module)), "no module %s" % module
        missing = [name for name in names if name not in defined(module_path(module))]
        assert not missing, "%s defines no %s" % (module, ", ".join(missing))
    for test in re.findall(r"`(test_\w+)(?:::(\w+))?`", pinned):
        path = os.path.join(TESTS, test[0] + ".py")
        assert os.path.exists(path), "no %s" % path
        if test[1]:
            assert test[1] in defined(path), "%s has no %s" % (test[0], test[1])


def test_every_module_of_the_kit_is_in_the_module_table():
    listed = {re.fullmatch(r"`([\w/]+)`", row[0]).group(1) for row in MODULES}
    modules = {os.path.relpath(os.path.join(folder, name), PACKAGE)[:-3].replace(os.sep, "/")
               for folder, _, names in os.walk(PACKAGE) for name in names
               if name.endswith(".py") and name != "__init__.py"}
    unlisted = sorted(modules - listed)
    assert not unlisted, "modules missing from doc/ARCHITECTURE.md: %s" % ", ".join(unlisted)
    assert not sorted(listed - modules), "listed but gone: %s" % ", ".join(sorted(listed - modules))


# The folders in the order they may import each other: a later one takes
# from an earlier one, never the reverse.
FOLDERS = ["measure", "campaign", "timings"]
# The folders that drive the commands through their command line alone and
# import no other folder.
APART = ["serve"]


def imported_folders(path, package):
    """Returns the kit folders a module imports from, its own left out."""
    folders = set()
    for node in ast.walk(ast.parse(open(path, encoding="utf-8").read())):
        if isinstance(node, ast.ImportFrom) and node.level:
            base = package.split("/")[:len(package.split("/")) - (node.level - 1)] if package else []
            target = base + (node.module.split(".") if node.module else [])
            names = [target[0]] if target else [alias.name for alias in node.names]
            folders.update(name for name in names if name in FOLDERS + APART)
    return folders


def test_the_rooms_import_one_way():
    from transit_kit import cli
    commands = {module for _, module, _ in cli.COMMANDS if "." not in module}
    wrong = []
    for folder, _, names in os.walk(PACKAGE):
        package = os.path.relpath(folder, PACKAGE).replace(os.sep, "/").replace(".", "")
        for name in (n for n in names if n.endswith(".py")):
            taken = imported_folders(os.path.join(folder, name), package) - {package}
            if package in APART:
                allowed = set()
            elif package:
                allowed = set(FOLDERS[:FOLDERS.index(package)])
            else:
                # The base imports no folder; a command that lives in it may.
                allowed = set(FOLDERS) if name[:-3] in commands else set()
            wrong += ["%s/%s takes %s" % (package or ".", name, folder) for folder in sorted(taken - allowed)]
    assert not wrong, wrong


def test_no_command_imports_another():
    from transit_kit import cli
    commands = {module.replace(".", "/") for _, module, _ in cli.COMMANDS}
    wrong = []
    for folder, _, names in os.walk(PACKAGE):
        package = os.path.relpath(folder, PACKAGE).replace(os.sep, "/").replace(".", "")
        for name in (n for n in names if n.endswith(".py")):
            here = (package + "/" if package else "") + name[:-3]
            for node in ast.walk(ast.parse(open(os.path.join(folder, name), encoding="utf-8").read())):
                if isinstance(node, ast.ImportFrom) and node.level:
                    base = package.split("/")[:len(package.split("/")) - (node.level - 1)] if package else []
                    target = "/".join(base + (node.module.split(".") if node.module else []))
                    taken = [target] + ["/".join(filter(None, [target, alias.name])) for alias in node.names]
                    wrong += ["%s takes %s" % (here, t) for t in taken if t in commands and t != here]
    assert not wrong, wrong
