#!/usr/bin/python3
"""Validates HubFWCheck's JSON documents against their schemas in docs/schema/.

    SchemaCheck.py FILE...     (- reads one document from standard input)

Each document is taken by what it says it is: "report" "plan", "verify" or "history",
an "error" document, a manifest (files and images) or a station.json
(checker and windows). Prints one line per problem, FILE: PATH: MESSAGE, and
exits 1 when any document has one (2 when the validator cannot run). Run
with Debian's /usr/bin/python3 and python3-jsonschema."""
import json
import os
import sys

try:
    import jsonschema
except ImportError:
    print("SchemaCheck.py: no jsonschema module (Debian's python3-jsonschema, for /usr/bin/python3)",
          file=sys.stderr)
    sys.exit(2)

SCHEMAS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "schema")


def kind_of(doc):
    if not isinstance(doc, dict):
        return None
    if "error" in doc:
        return "error"
    if doc.get("report") in ("plan", "verify", "history"):
        return doc["report"]
    if "files" in doc and "images" in doc:
        return "manifest"
    if "checker" in doc and "windows" in doc:
        return "station"
    return None


def problems(name, text):
    try:
        doc = json.loads(text)
    except ValueError as e:
        return ["%s: not JSON: %s" % (name, e)]
    kind = kind_of(doc)
    if kind is None:
        return ["%s: no schema of docs/schema/ is for this document" % name]
    with open(os.path.join(SCHEMAS, kind + ".schema.json"), encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.Draft202012Validator(schema)
    found = []
    for error in sorted(validator.iter_errors(doc), key=lambda e: list(e.absolute_path)):
        path = "/".join(str(p) for p in error.absolute_path) or "(the document)"
        found.append("%s: %s (%s.schema.json): %s" % (name, path, kind, error.message))
    return found


def main(files):
    if not files:
        print(__doc__, file=sys.stderr)
        return 2
    failed = False
    for name in files:
        text = sys.stdin.read() if name == "-" else open(name, encoding="utf-8").read()
        for line in problems(name, text):
            print(line)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
