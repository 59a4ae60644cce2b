"""Finds the product's source files for the generators."""

from pathlib import Path


def source_files(root, folders, suffixes):
    """Yields (path relative to root, text) of every file with one of the suffixes below the folders."""
    for folder in folders:
        for path in sorted(Path(root, folder).rglob("*")):
            if path.suffix in suffixes:
                yield path.relative_to(root), path.read_text(encoding="utf-8")


def place(path, text, offset):
    """A position in a file, the way compilers print it."""
    line = text.count("\n", 0, offset) + 1
    return f"{path}:{line}"
