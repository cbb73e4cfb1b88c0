#!/usr/bin/env python3
"""Lists the functions of src/ whose bodies run over a number of lines.

A function is a brace block at namespace or class level whose head ends in a
parameter list (with its qualifiers). Lambdas and local classes count towards
the function they sit in. Data tables are brace blocks after '=', so they are
not functions and are never counted.

    function_lines.py [--max N] [ROOT...]   exits 1 when one is over N (60)
"""
import pathlib
import re
import sys

HEAD_END = re.compile(
    r"\)\s*(const|noexcept|override|final|mutable|&|&&|\s|->\s*[\w:<>,\s\*&]+)*$")
NOT_FUNCTION_HEAD = re.compile(r"\b(if|for|while|switch|catch)\s*\(")
# A constructor's member initializers: its parameter list, then one colon.
CTOR_INIT = re.compile(r"\)\s*(noexcept\s*)?:(?!:)")
NAME = re.compile(r"([\w:~]+|operator\s*\S+)\s*\([^()]*(\([^()]*\)[^()]*)*\)[^)]*$")


def function_name(head):
    """The name before a head's parameter list (before a constructor's initializers)."""
    init = CTOR_INIT.search(head)
    m = NAME.search(head[:init.start() + 1] if init else head)
    return m.group(1) if m else head[-40:]


def brace_kind(head):
    """What a brace at namespace or class level opens."""
    head = re.sub(r"\btry$", "", head).rstrip()  # a function-try-block's body
    if head.endswith("="):
        return "block"
    init = CTOR_INIT.search(head)
    if init and re.search(r"[\w>]$", head):
        return "initializer"  # a member's braces, y_{a}: the head goes on after them
    if (HEAD_END.search(head) or (init and head.endswith("}"))) and not NOT_FUNCTION_HEAD.search(head):
        return "function"
    if re.search(r"\b(namespace|class|struct|union|enum)\b[^=;()]*$", head) or head.endswith('extern ""'):
        return "scope"
    return "block"


def strip(text):
    """Blanks comments, strings and characters, keeping every newline."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and (text[i - 1].isalnum()):
                out.append(c)  # digit separator, 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def functions(text):
    """Yields (name, first line, line count) of each function body."""
    text = strip(text)
    # Directives go, continued lines too (a macro's braces are no function's), and
    # their newlines stay so that lines are counted as the file has them.
    text = re.sub(r"^[ \t]*#(?:.*\\\n)*.*$", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.M)
    stack = []  # per open brace: "scope", "function" or "block"
    head_start = 0
    line = 1
    starts = []
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c == "{":
            head = text[head_start:i].strip()
            kind = "block" if "function" in stack else brace_kind(head)
            stack.append(kind)
            starts.append((line, head, head_start))
            head_start = i + 1
        elif c == "}":
            if not stack:
                continue
            kind = stack.pop()
            first, head, start = starts.pop()
            if kind == "function":
                yield function_name(head), first, line - first + 1
            head_start = start if kind == "initializer" else i + 1
        elif c == ";" or (c == ":" and text[i - 1:i + 1] != "::" and text[i:i + 2] != "::"
                          and stack and stack[-1] == "scope"
                          and re.search(r"\b(public|private|protected)\s*$", text[head_start:i])):
            head_start = i + 1


def main(argv):
    limit = 60
    roots = []
    args = iter(argv)
    for a in args:
        if a == "--max":
            limit = int(next(args))
        else:
            roots.append(pathlib.Path(a))
    if not roots:
        roots = [pathlib.Path(__file__).resolve().parent.parent / "src"]
    over = []
    for root in roots:
        files = [root] if root.is_file() else sorted(
            p for p in root.rglob("*") if p.suffix in (".cpp", ".h", ".c"))
        for path in files:
            for name, first, count in functions(path.read_text(errors="replace")):
                if count > limit:
                    over.append((count, f"{path}:{first}", name))
    for count, where, name in sorted(over, reverse=True):
        print(f"{where}: {name} is {count} lines (at most {limit})")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
