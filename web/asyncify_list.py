#!/usr/bin/env python3
"""The page's Asyncify only-list, found in the page's own code.

Asyncify makes a function able to stop in the middle and go on later; that
costs in every function it instruments, so the page instruments only the
functions that can be on the stack while the page waits: those that can reach
an import that waits (emscripten_sleep) through any chain of calls. This
script reads the page's module linked with nothing instrumented (wasm-dis of
it), follows its calls backwards from the waiting imports and writes their
names, one a line, as emcc's ASYNCIFY_ONLY takes them from a file.

Indirect calls (virtual functions, function pointers) are followed to every
function of the table with the called type, and the C++ exceptions' invoke_*
imports (JavaScript calling a function of the table for its caller) to the
function they are given when it is a constant, else to every function of the
table of their type: a function that can reach a wait is never left out,
whatever new call the code makes. The script fails when the
waits cannot be found where the page waits (the host clock's now_ns and
wait_until_ns, and fenwax_run above them): a module that waits some other way
needs this script looked at.

    asyncify_list.py MODULE.wat OUT.txt
    asyncify_list.py --check MODULE.wat PAGE.wat   the page linked on the list
                                                   has the same functions
"""
import re
import sys

WAITING_IMPORTS = {"emscripten_sleep"}
# Functions the list must hold: the page's waits and the run that reaches them.
MUST_HOLD = [
    "web::PageClock::now_ns()",
    "web::PageClock::wait_until_ns(unsigned long long)",
    "fenwax_run",
]

LETTER_TYPES = {"v": (), "i": ("i32",), "j": ("i64",), "f": ("f32",), "d": ("f64",)}


def unescape(name):
    return re.sub(r"\\([0-9a-fA-F]{2})", lambda m: chr(int(m.group(1), 16)), name)


def signature(text):
    """(params, results) of a header's or a type's (param ...) (result ...)."""
    params = []
    results = []
    for kind, types in re.findall(r"\((param|result)((?: \$?[\w$]+)*)\)", text):
        words = [w for w in types.split() if not w.startswith("$")]
        (params if kind == "param" else results).extend(words)
    return tuple(params), tuple(results)


def invoke_signature(import_name):
    """The type of the table function an invoke_* import calls, or None."""
    m = re.fullmatch(r"(?:legalimport\$)?invoke_([vijfd]+)", import_name)
    if not m:
        return None
    letters = m.group(1)
    params = tuple(t for c in letters[1:] for t in LETTER_TYPES[c])
    return params, LETTER_TYPES[letters[0]]


def Pattern(name):
    """The name as binaryen's list takes it: up to its first bracket or any of
    ',.*', then '*' ("(anonymous namespace)" is kept)."""
    anon = "(anonymous namespace)"
    plain = name.replace(anon, "\0" * len(anon))
    cut = min((plain.find(c) for c in "(<,.*" if c in plain), default=-1)
    return name if cut < 0 else name[:cut] + "*"


def main(wat_path, out_path):
    types = {}      # type name -> signature
    sigs = {}       # function name -> signature
    calls = {}      # function name -> names it calls directly
    indirect = {}   # function name -> signatures it calls through the table
    invokers = {}   # invoke_* import -> signature of what it calls
    table = []      # functions in the table, from index table_base on
    table_base = 0
    invoke_targets = {}  # function name -> table indices it invokes by a constant
    current = None
    pending_invoke = None
    with open(wat_path, encoding="utf-8") as f:
        for line in f:
            if line.startswith(" (type "):
                m = re.match(r" \(type (\$\S+) \(func(.*)\)\)\s*$", line)
                if m:
                    types[m.group(1)] = signature(m.group(2))
                continue
            if line.startswith(" (import "):
                m = re.search(r"\(func \$(\S+)(.*)\)\)\s*$", line)
                if m:
                    name = unescape(m.group(1))
                    sigs[name] = signature(m.group(2))
                    calls[name] = set()
                    s = invoke_signature(name)
                    if s is not None:
                        invokers[name] = s
                continue
            if line.startswith(" (elem "):
                m = re.match(r" \(elem \(i32\.const (\d+)\)", line)
                if not m or table:
                    sys.exit("asyncify_list.py: a table of one segment from a constant offset expected")
                table_base = int(m.group(1))
                table.extend(unescape(n) for n in re.findall(r"\$(\S+?)(?=[ )])", line[7:]))
                continue
            if line.startswith(" (func "):
                m = re.match(r" \(func \$(\S+)(.*)$", line)
                current = unescape(m.group(1))
                sigs[current] = signature(m.group(2))
                calls[current] = set()
                indirect[current] = set()
                invoke_targets[current] = set()
                pending_invoke = None
                continue
            if line.startswith(" (") or line.startswith(")"):
                current = None
                continue
            if current is None:
                continue
            if pending_invoke is not None:
                # An invoke_* whose function is a constant calls that one alone.
                m = re.match(r"\s*\(i32\.const (\d+)\)", line)
                if m:
                    invoke_targets[current].add(int(m.group(1)))
                else:
                    calls[current].add(pending_invoke)
                pending_invoke = None
            for target in re.findall(r"\((?:return_)?call \$(\S+?)(?=[ )\n])", line):
                target = unescape(target)
                if target in invokers and line.rstrip().endswith(target):
                    pending_invoke = target  # its function comes on the next line
                else:
                    calls[current].add(target)
            for t in re.findall(r"\((?:return_)?call_indirect(?: \$\S+)? \(type (\$\S+?)\)", line):
                indirect[current].add(types[t])

    by_signature = {}
    for name in table:
        by_signature.setdefault(sigs.get(name), set()).add(name)
    # Every call as an edge from caller to callee.
    callers = {}
    for caller, targets in calls.items():
        reached = set(targets)
        for s in indirect.get(caller, ()):
            reached |= by_signature.get(s, set())
        for t in targets:
            if t in invokers:
                reached |= by_signature.get(invokers[t], set())
        for i in invoke_targets.get(caller, ()):
            reached.add(table[i - table_base])
        for t in reached:
            callers.setdefault(t, set()).add(caller)

    waits = set()
    todo = [n for n in WAITING_IMPORTS if n in sigs]
    while todo:
        name = todo.pop()
        for caller in callers.get(name, ()):
            if caller not in waits:
                waits.add(caller)
                todo.append(caller)
    defined = [n for n in waits if n in indirect]  # no imports: they are not instrumented
    missing = [n for n in MUST_HOLD if n not in waits]
    if missing:
        sys.exit(f"asyncify_list.py: no wait found through {', '.join(missing)}")
    # emcc reads '.' as a blank, binaryen splits the list at ',' outside
    # brackets it balances and matches a name with more than one '*' wrongly:
    # a name is given by what comes before its arguments, template arguments
    # or any of those, and one '*'. At worst a few more functions (overloads)
    # are instrumented.
    patterns = {Pattern(n) for n in defined}
    # One pattern a function: binaryen warns of those that another matched first.
    lines = sorted(p for p in patterns
                   if not any(q != p and q.endswith("*") and p.startswith(q[:-1]) for q in patterns))
    with open(out_path, "w", encoding="utf-8") as out:
        out.write("".join(line + "\n" for line in lines))
    print(f"asyncify_list.py: {len(lines)} of {len(indirect)} functions can wait")


def Functions(wat_path):
    """The signatures of a module's functions, in order."""
    with open(wat_path, encoding="utf-8") as f:
        return [signature(line[7:]) for line in f if line.startswith(" (func ")]


def check(plain_path, page_path):
    """The page as linked holds the functions the list was found in: its names
    are gone (and the functions may come in another order), but there are as
    many of each type. Otherwise the two links were optimized apart and the
    list may miss a function."""
    plain = sorted(Functions(plain_path))
    page = sorted(Functions(page_path))
    if plain != page:
        sys.exit(f"asyncify_list.py: the page's {len(page)} functions are not the "
                 f"{len(plain)} the only-list was found in")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--check":
        check(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3:
        main(sys.argv[1], sys.argv[2])
    else:
        sys.exit("usage: asyncify_list.py MODULE.wat OUT.txt | --check PLAIN.wat PAGE.wat")
