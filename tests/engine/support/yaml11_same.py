"""Reads pairs of YAML files (left right left right ...) with PyYAML, a YAML 1.1 reader on
libyaml as compose tools use it, and tells for each pair whether both mean the same: a line
"same", or the two normalised trees; exits 1 when any pair differs. Custom tags are kept as
(tag, value) so that they take part in the comparison."""
import json
import sys

import yaml

Loader = getattr(yaml, "CSafeLoader", yaml.SafeLoader)


class TaggedLoader(Loader):
    pass


def construct_tagged(loader, suffix, node):
    if isinstance(node, yaml.ScalarNode):
        value = loader.construct_scalar(node)
    elif isinstance(node, yaml.SequenceNode):
        value = loader.construct_sequence(node, deep=True)
    else:
        value = loader.construct_mapping(node, deep=True)
    return {"__tag__": node.tag, "value": value}


for prefix in ("!", "tag:"):
    yaml.add_multi_constructor(prefix, construct_tagged, Loader=TaggedLoader)


def normalise(value):
    if isinstance(value, dict):
        return ["map", [[normalise(k), normalise(v)] for k, v in value.items()]]
    if isinstance(value, list):
        return ["seq", [normalise(v) for v in value]]
    return [type(value).__name__, repr(value)]


def load(path):
    with open(path, encoding="utf-8") as stream:
        return normalise(yaml.load(stream, Loader=TaggedLoader))


status = 0
paths = sys.argv[1:]
for left_path, right_path in zip(paths[::2], paths[1::2]):
    left, right = load(left_path), load(right_path)
    if left == right:
        print("same")
        continue
    status = 1
    print(json.dumps(left, ensure_ascii=False, indent=1))
    print(json.dumps(right, ensure_ascii=False, indent=1))
sys.exit(status)
