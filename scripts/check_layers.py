#!/usr/bin/env python3
"""Holds every layer of src/ to the layers below it, the engine's domains to the domains they
declare in src/engine/CMakeLists.txt, and the toolkit to src/shell/gtk.

Arguments: SOURCE_DIR (src/), then one NAME:ARCHIVE:SOURCE_DIR:USED (USED a comma list, maybe
empty) per engine domain.
A file fails when it includes a header of a layer that its own layer does not use, of an engine
domain its domain does not use, of shell/gtk from outside it, or a GTK, GDK, GLib or WebKit header
from outside shell/gtk; an engine domain also fails when its archive needs a symbol that only a
domain it does not use defines. Exit status 0 when every file keeps to its own, 1 otherwise.
"""

import pathlib
import re
import subprocess
import sys

PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.MULTILINE)
TOOLKIT_HEADER = re.compile(r"^(gtk|gdk|glib|gio|gobject|webkit2|webkit|JavaScriptCore|jsc|libsoup)[-/.]")

# What each layer may include besides itself; the longest matching folder names a file's layer.
LAYERS = {
    "base": set(),
    "json": {"base"},
    "records": {"base", "json"},
    "engine": {"base", "json", "records"},
    "commands": {"base", "json", "records", "engine"},
    "shell/updater": {"base", "json"},
    "shell": {"base", "json", "records", "engine", "commands", "shell/updater"},
    "shell/gtk": {"base", "json", "records", "engine", "commands", "shell/updater", "shell"},
}
TOOLKIT_LAYER = "shell/gtk"


def layer_of(path):
    """The layer whose folder is the longest prefix of path (relative to src/), or None."""
    matches = [layer for layer in LAYERS if path == layer or path.startswith(layer + "/")]
    return max(matches, key=len, default=None)


def layer_faults(source_dir):
    faults = []
    for source in sorted(p for p in source_dir.rglob("*") if p.suffix in (".cc", ".h", ".in")):
        relative = source.relative_to(source_dir).as_posix()
        layer = layer_of(relative)
        if layer is None:
            faults.append(f"{source}: in no layer")
            continue
        text = source.read_text()
        for header in PROJECT_INCLUDE.findall(text):
            included = layer_of(header)
            if included is None:
                faults.append(f"{source}: includes {header}, which is in no layer")
            elif included != layer and included not in LAYERS[layer]:
                faults.append(f"{source}: includes {header}, a layer {layer} does not use")
        if layer != TOOLKIT_LAYER:
            for header in SYSTEM_INCLUDE.findall(text):
                if TOOLKIT_HEADER.match(header):
                    faults.append(f"{source}: includes <{header}>, a toolkit header outside {TOOLKIT_LAYER}")
    return faults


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


def domain_faults(arguments):
    domains = {}
    for argument in arguments:
        name, archive, source_dir, used = argument.split(":")
        domains[name] = (archive, pathlib.Path(source_dir), set(filter(None, used.split(","))))

    faults = []
    symbols = {name: defined_and_needed(archive) for name, (archive, _, _) in domains.items()}
    for name, (_, source_dir, used) in domains.items():
        allowed = {name} | used
        for source in sorted(source_dir.glob("*")):
            for header in PROJECT_INCLUDE.findall(source.read_text()):
                if header.startswith("engine/") and header.split("/")[1] not in allowed:
                    faults.append(f"{source}: includes {header}, outside {', '.join(sorted(allowed))}")
        needed = symbols[name][1]
        for other, (defined, _) in symbols.items():
            if other in allowed:
                continue
            for symbol in sorted(needed & defined):
                faults.append(f"kv_engine_{name} needs {demangled(symbol)} from kv_engine_{other}")
    return faults


def main(arguments):
    faults = layer_faults(pathlib.Path(arguments[0])) + domain_faults(arguments[1:])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
