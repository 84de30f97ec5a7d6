"""Prints the test classes of an end-to-end test file, one a line: CTest runs each class on
its own (`python3 FILE CLASS`), so the classes of one file run side by side."""
import ast
import sys


def cases(path):
    with open(path) as f:
        tree = ast.parse(f.read(), path)
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and any(
                isinstance(f, ast.FunctionDef) and f.name.startswith("test") for f in node.body):
            yield node.name


if __name__ == "__main__":
    print("\n".join(cases(sys.argv[1])))
