#!/usr/bin/env python3
"""Holds each engine domain to the domains it declares in src/engine/CMakeLists.txt.

Arguments: one NAME:ARCHIVE:SOURCE_DIR:USED (USED a comma list, maybe empty) per domain.
A domain fails when one of its files includes a header of an engine domain it does not use
(or of a layer above the engine), or when its archive needs a symbol that only such a domain
defines. Exit status 0 when every domain keeps to its own, 1 otherwise.
"""

import pathlib
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
LOWER_LAYERS = ("base/", "json/", "records/")


def defined_and_needed(archive):
    """The strong symbols the archive defines and the symbols it needs from elsewhere."""
    listing = subprocess.run(["nm", "--format=posix", archive], capture_output=True, text=True, check=True)
    defined, weak, needed = set(), set(), set()
    for line in listing.stdout.splitlines():
        fields = line.split()
        if len(fields) < 2 or line.endswith(":"):
            continue
        symbol, kind = fields[0], fields[1]
        if kind == "U":
            needed.add(symbol)
        elif kind in "TDBR":
            defined.add(symbol)
        else:
            weak.add(symbol)
    return defined, needed - defined - weak


def demangled(symbol):
    result = subprocess.run(["c++filt", symbol], capture_output=True, text=True)
    return result.stdout.strip() or symbol


def main(arguments):
    domains = {}
    for argument in arguments:
        name, archive, source_dir, used = argument.split(":")
        domains[name] = (archive, pathlib.Path(source_dir), set(filter(None, used.split(","))))

    faults = []
    symbols = {name: defined_and_needed(archive) for name, (archive, _, _) in domains.items()}
    for name, (_, source_dir, used) in domains.items():
        allowed = {name} | used
        for source in sorted(source_dir.glob("*")):
            for header in INCLUDE.findall(source.read_text()):
                if header.startswith("engine/"):
                    if header.split("/")[1] not in allowed:
                        faults.append(f"{source}: includes {header}, outside {', '.join(sorted(allowed))}")
                elif "/" in header and not header.startswith(LOWER_LAYERS):
                    faults.append(f"{source}: includes {header}, a layer above the engine")
        needed = symbols[name][1]
        for other, (defined, _) in symbols.items():
            if other in allowed:
                continue
            for symbol in sorted(needed & defined):
                faults.append(f"kv_engine_{name} needs {demangled(symbol)} from kv_engine_{other}")

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
