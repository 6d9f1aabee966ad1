#!/usr/bin/env python3
"""Writes a random, terminating, self-checking Pascal program for a seed.

    tools/randprog.py --seed 17 [-o prog.pas] [--without FEATURE ...]

The same seed gives the same program (with the same version of this file).
The program mixes integer types of every width in expressions, reads and
writes records and arrays through index arithmetic, works on sets and on
short and long strings, and runs `case`, `if`, `while`, `repeat` and `for`
with compound conditions, `break`, `continue` and `exit`; its routines take
value, var, const and out parameters, hold nested routines, are inline or
not, raise and catch exceptions, run try/finally blocks and call the
virtual methods of a small class hierarchy.  Parts of it run with range or
overflow checks on ({$R+} or {$Q+}, never both: the order in which the
operands of an operation are evaluated follows their complexity, which
the optimisations change, so with both on an operand failing a range check
and another overflowing would end in either error); there a run-time error
is a legitimate outcome, the same at every level.

Since version 3 its routines also compute in Double and Single, work on
dynamic arrays (of numbers, of records, nested; copied, aliased, grown and
passed to routines), on AnsiString and UnicodeString (Pos, Insert, Delete,
conversions, IntToStr, StrToInt, Val), on records and arrays reached by
pointers (New, Dispose, @, ^), run for-in loops over arrays, strings, sets
and dynamic arrays, divide 64-bit values by variables, rotate and shift
values of every width, run case statements of many labels and ranges on
wide selectors, read local typed constants, go through the properties of
the class hierarchy (a virtual setter, an indexed property) and leave
repeat loops by Break, Continue and Exit between their statements.  These
constructs work on private locals of their routine and mix their results
into its checksum (with the checks off); they run with the overflow checks
off, most of them with the range checks of their region.  Floating-point values
stay finite and below 100000 in magnitude (a larger one is scaled down at
once), so that Trunc and Round of scaled values fit and every level must
give the same bits; divisors are never 0 nor -1.

Each routine prints a checksum of its variables when it ends, and the main
block prints a checksum of every global after each call, so that a
difference between two compiles is located.  Everything the program does
is defined: every variable is set before it is read, indexes outside
checked regions are reduced into their array, divisors are never zero,
shift counts stay below the operand's width, a value stored in a subrange
or enumeration outside a checked region is in its range, strings are never
empty where they are indexed, functions called inside expressions change
nothing but their own locals (so the order of evaluation does not matter),
and a global budget of calls (`gFuel`) bounds the work, also of recursion.

--without turns a kind of construct off (see FEATURES); tools/randtest.py
compiles and compares the programs.
"""

import argparse
import random
import sys

VERSION = 3

# The check switches (range, overflow) of a checked region: one of them.
CHECKS = [(True, False), (False, True)]

# Kinds of construct the generator may leave out (--without).
FEATURES = {
    "sysutils": "use SysUtils: check failures become exceptions the program catches",
    "classes": "a class hierarchy with virtual methods",
    "nested-method": "nested routines inside methods",
    "nested": "nested routines",
    "inline": "inline routines",
    "exceptions": "raise, try/except and try/finally",
    "checks": "{$R+} and {$Q+} regions",
    "strings": "short and long strings",
    "sets": "sets",
    "case-string": "case statements on strings",
    "with": "with statements",
    "records-result": "functions returning records",
    "open-array": "open array parameters",
    "calls-in-case-for": "function calls in case selectors and for-loop bounds"
                         " (findings/case_for_byref_value_arg.pas)",
    "shortcircuit-args": "and/or in arguments (findings/cse_shortcircuit_arg_shortstring.pas)",
    "byref-value-params": "value parameters that get a copy (short strings, records, arrays, sets of"
                          " numbers) in functions called inside expressions"
                          " (findings/case_for_byref_value_arg.pas, findings/o2_and_call_set_arg.pas)",
    # Version 3.
    "float": "Double and Single arithmetic, Sqrt, Int, Frac, Trunc, Round and exact bit patterns",
    "dynarray": "dynamic arrays: SetLength, Length, High, Copy, aliasing, of records, nested, as parameters",
    "ustrings": "AnsiString and UnicodeString: Pos, Insert, Delete, comparisons, conversions, IntToStr, Val",
    "pointers": "pointers to records, arrays and variables: New, Dispose, @ and ^",
    "for-in": "for-in loops over arrays, strings, sets and dynamic arrays",
    "divmod64": "Int64 and QWord division and modulus by variables",
    "rotate": "rotations, arithmetic shifts and shifts of every width",
    "bigcase": "case statements with many labels, ranges and wide selectors",
    "typed-const": "local typed constants",
    "properties": "properties of the class hierarchy: getters, setters, fields, indexed, virtual setter",
    "repeat-exit": "repeat loops left by Break, Continue, Exit and compound conditions between statements",
    "procvars": "procedural variables: assigned, compared, called, in an array",
}

FNV = "1099511628211"


class Ty:
    """A Pascal type: kind is int, bool, char, enum, set, sstr, astr, rec, arr or obj."""

    def __init__(self, kind, name, **kw):
        self.kind = kind
        self.name = name
        self.bits = kw.get("bits", 0)
        self.signed = kw.get("signed", False)
        self.lo = kw.get("lo", 0)
        self.hi = kw.get("hi", 0)
        self.sub = kw.get("sub", False)          # a subrange: stores keep in lo..hi
        self.count = kw.get("count", 0)          # enum: values; set: base range size
        self.base = kw.get("base", None)         # set: element type (int lo..hi or enum)
        self.maxlen = kw.get("maxlen", 0)        # short string
        self.fields = kw.get("fields", [])       # record: [(name, Ty)]
        self.elem = kw.get("elem", None)         # array
        self.length = kw.get("length", 0)        # array
        self.decl = kw.get("decl", None)         # text of the declaration, if named

    def scalar(self):
        return self.kind in ("int", "bool", "char", "enum")

    def ordinal_text(self, text):
        """An expression of type QWord-compatible for hashing."""
        if self.kind == "int":
            return "QWord(%s)" % text
        return "QWord(Ord(%s))" % text


def int_type(name, bits, signed):
    if signed:
        lo, hi = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    else:
        lo, hi = 0, (1 << bits) - 1
    return Ty("int", name, bits=bits, signed=signed, lo=lo, hi=hi)


INT_TYPES = [int_type("ShortInt", 8, True), int_type("Byte", 8, False), int_type("SmallInt", 16, True),
             int_type("Word", 16, False), int_type("LongInt", 32, True), int_type("Cardinal", 32, False),
             int_type("Int64", 64, True), int_type("QWord", 64, False)]
BOOL = Ty("bool", "Boolean")
CHAR = Ty("char", "Char")
LONGINT = INT_TYPES[4]
INT64 = INT_TYPES[6]
QWORD = INT_TYPES[7]


class Var:
    """A variable, parameter, field or function result."""

    def __init__(self, name, ty, where, mode="value", owner=None):
        self.name = name
        self.ty = ty
        self.where = where      # global, local, param, field, result
        self.mode = mode        # value, var, const, out (parameters)
        self.owner = owner      # the routine that declares it
        self.loop = False       # a for-loop variable or a loop counter: read only in its loop
        self.active = False     # its loop is being generated

    def writable(self):
        return not self.loop and not (self.where == "param" and self.mode == "const")


class Routine:
    """A routine or method being generated."""

    def __init__(self, name, parent=None, cls=None):
        self.name = name
        self.parent = parent
        self.cls = cls              # the class of a method
        self.method = None          # the method's name inside its class
        self.params = []
        self.locals = []
        self.nested = []
        self.result = None          # Ty of a function
        self.pure = False           # changes nothing but its own locals; callable in expressions
        self.inline = False
        self.override = False
        self.virtual = False
        self.checks = (False, False)
        self.calls_made = 0
        self.counter = 0

    def chain(self):
        r = self
        while r is not None:
            yield r
            r = r.parent

    def depth(self):
        return sum(1 for _ in self.chain()) - 1

    def top(self):
        r = self
        while r.parent is not None:
            r = r.parent
        return r


class Expr:
    def __init__(self, text, wide=False, const=False, ty=None):
        self.text = text
        self.wide = wide        # may be evaluated in 64 bits
        self.const = const      # a constant expression (folded at compile time)
        self.ty = ty


class Ctx:
    """Where a statement or expression is being generated."""

    def __init__(self, routine, checks):
        self.routine = routine
        self.checks = checks            # (range, overflow) of the current region
        self.loops = 0                  # enclosing loops of this routine (break/continue)
        self.depth = 0                  # statement nesting
        self.in_except = False          # inside an except handler (raise; allowed)
        self.in_finally = False
        self.no_calls = False           # no function calls in this expression
        self.no_shortcircuit = False    # no and/or in this expression

    def copy(self, **kw):
        c = Ctx(self.routine, self.checks)
        c.loops, c.depth, c.in_except, c.in_finally = self.loops, self.depth, self.in_except, self.in_finally
        c.no_calls = self.no_calls
        c.no_shortcircuit = self.no_shortcircuit
        for k, v in kw.items():
            setattr(c, k, v)
        return c


class Marker:
    """The check switches a following piece of text needs."""

    def __init__(self, checks):
        self.checks = checks


class Out:
    def __init__(self):
        self.lines = []

    def add(self, indent, text):
        self.lines.append("  " * indent + text)

    def mark(self, checks):
        self.lines.append(Marker(checks))

    def extend(self, other):
        self.lines.extend(other.lines)


class Generator:
    def __init__(self, seed, without=()):
        self.seed = seed
        self.rng = random.Random(seed)
        self.without = set(without)
        self.names = 0
        self.budget = 12
        self.comp_cache = {}

    # ---- helpers -------------------------------------------------------
    def has(self, feature):
        return feature not in self.without and self.feat.get(feature, True)

    def chance(self, p):
        return self.rng.random() < p

    def pick(self, seq):
        return self.rng.choice(seq)

    def weighted(self, pairs):
        total = sum(w for _, w in pairs if w > 0)
        x = self.rng.random() * total
        for item, w in pairs:
            if w <= 0:
                continue
            x -= w
            if x < 0:
                return item
        return [item for item, w in pairs if w > 0][-1]

    def fresh(self, prefix):
        self.names += 1
        return "%s%d" % (prefix, self.names)

    # ---- types ---------------------------------------------------------
    def build_types(self):
        r = self.rng
        self.types = []          # named types in declaration order
        self.enum = Ty("enum", "TE", count=self.pick([3, 5, 8]))
        self.enum.decl = "TE = (%s);" % ", ".join("e%d" % i for i in range(self.enum.count))
        self.types.append(self.enum)
        lo = r.randint(-10, 0)
        self.sub = Ty("int", "TSub", bits=8, signed=True, lo=lo, hi=lo + r.randint(10, 60), sub=True)
        self.sub.decl = "TSub = %d..%d;" % (self.sub.lo, self.sub.hi)
        self.types.append(self.sub)
        hi2 = r.randint(300, 60000)
        self.sub2 = Ty("int", "TSub2", bits=16, signed=False, lo=0, hi=hi2, sub=True)
        self.sub2.decl = "TSub2 = 0..%d;" % hi2
        self.types.append(self.sub2)
        self.ints = INT_TYPES + [self.sub, self.sub2]
        self.sets = []
        if self.has("sets"):
            small = Ty("set", "TBS", base=Ty("int", "", lo=0, hi=63), count=64)
            small.decl = "TBS = set of 0..63;"
            byte = Ty("set", "TCS", base=Ty("int", "", lo=0, hi=255), count=256)
            byte.decl = "TCS = set of Byte;"
            enum = Ty("set", "TES", base=self.enum, count=self.enum.count)
            enum.decl = "TES = set of TE;"
            self.sets = [small, byte, enum]
            self.types += self.sets
        self.strs = []
        if self.has("strings"):
            n = r.randint(3, 30)
            s1 = Ty("sstr", "TStr%d" % n, maxlen=n)
            s1.decl = "%s = string[%d];" % (s1.name, n)
            s2 = Ty("sstr", "ShortString", maxlen=255)
            s3 = Ty("astr", "AnsiString")
            self.strs = [s1, s2, s3]
            self.types.append(s1)
        scalars = self.ints + [BOOL, CHAR, self.enum]
        self.records = []
        self.arrays = []
        for i in range(r.randint(1, 3)):
            fields = []
            for j in range(r.randint(2, 6)):
                options = [(self.pick(scalars), 6), (self.pick(self.sets) if self.sets else LONGINT, 1),
                           (self.pick(self.strs) if self.strs else LONGINT, 1)]
                if self.records:
                    options.append((self.pick(self.records), 1))
                if self.arrays:
                    options.append((self.pick(self.arrays), 1))
                fields.append(("f%s%d" % ("abcdefgh"[i], j), self.weighted(options)))
            rec = Ty("rec", "TRec%d" % i, fields=fields)
            rec.decl = "TRec%d = record %s end;" % (i, " ".join("%s: %s;" % (n, t.name) for n, t in fields))
            self.records.append(rec)
            self.types.append(rec)
            # An array type after each record: of scalars, of the record, or of an earlier array.
            for k in range(r.randint(1, 2)):
                options = [(self.pick(scalars), 4), (rec, 2)]
                if self.arrays:
                    options.append((self.pick(self.arrays), 1))
                elem = self.weighted(options)
                length = self.pick([2, 3, 4, 5, 7, 8, 16])
                lo = self.pick([0, 0, 1, -3, r.randint(-20, 20)])
                arr = Ty("arr", "TArr%d" % len(self.arrays), elem=elem, lo=lo, hi=lo + length - 1, length=length)
                arr.decl = "%s = array[%d..%d] of %s;" % (arr.name, lo, lo + length - 1, elem.name)
                self.arrays.append(arr)
                self.types.append(arr)
        self.value_types = scalars + self.sets + self.strs + self.records + self.arrays
        # Types of the version-3 constructs: used by them only.
        if self.has("dynarray"):
            self.types.append(Ty("decl", "", decl="TDynL = array of LongInt;"))
            self.types.append(Ty("decl", "", decl="TDynLL = array of TDynL;"))
            self.types.append(Ty("decl", "", decl="TDynR = array of %s;" % self.records[0].name))
        if self.has("procvars"):
            self.types.append(Ty("decl", "", decl="TPFun = function(a: LongInt; b: Int64): Int64;"))
        if self.has("pointers"):
            for t in self.records + self.arrays:
                self.types.append(Ty("decl", "", decl="P%s = ^%s;" % (t.name, t.name)))
        self.opens = []
        if self.has("open-array"):
            for elem in sorted(set(a.elem.name for a in self.arrays if a.elem.kind == "int" and not a.elem.sub)):
                t = [a.elem for a in self.arrays if a.elem.name == elem][0]
                self.opens.append(Ty("open", "array of %s" % elem, elem=t))

    def components(self, ty):
        """Every type reachable from ty by selecting fields and elements (ty included)."""
        cached = self.comp_cache.get(id(ty))
        if cached is not None:
            return cached
        seen = [ty]
        if ty.kind == "rec":
            for _, t in ty.fields:
                seen += self.components(t)
        elif ty.kind in ("arr", "open"):
            seen += self.components(ty.elem)
        self.comp_cache[id(ty)] = seen
        return seen

    # ---- variables -----------------------------------------------------
    def build_globals(self):
        self.globals = []
        for ty in self.value_types:
            for _ in range(self.rng.randint(1, 2) if ty.scalar() else 1):
                self.globals.append(Var(self.fresh("g"), ty, "global"))
        for ty in self.rng.sample(self.value_types, min(4, len(self.value_types))):
            self.globals.append(Var(self.fresh("g"), ty, "global"))
        self.fuel = Var("gFuel", LONGINT, "global")
        self.fuel.loop = True   # nobody else writes it

    def visible(self, routine):
        """Variables a routine can see, nearest first."""
        out = []
        for r in routine.chain():
            out += r.params + r.locals
            if r.cls is not None:
                out += r.cls.all_fields()
        return out + self.globals

    # ---- expressions ---------------------------------------------------
    def designator(self, ctx, want, write=False, depth=1, exclude_nested_of=None):
        """(text, Ty, root Var) of a variable, field or element whose type satisfies want."""
        routine = ctx.routine
        roots = []
        for v in self.visible(routine):
            if v.loop and not (v.active and v.owner is routine) and not write:
                continue
            if write and not v.writable():
                continue
            if routine.pure and write and not (v.owner is routine and v.where in ("local", "param", "result")
                                               and not (v.where == "param" and v.mode in ("var", "out"))):
                continue
            if v.ty.kind == "obj":
                continue
            if any(want(t) for t in self.components(v.ty)):
                roots.append(v)
        if not roots:
            return None
        if self.budget <= 0:
            # Out of budget: a whole variable if one fits.
            direct = [v for v in roots if want(v.ty)]
            if direct:
                roots = direct
            depth = 0
        self.budget -= 1
        v = self.pick(roots)
        text, ty = v.name, v.ty
        while True:
            if want(ty) and (not ty.kind in ("rec", "arr", "open") or self.chance(0.6) or
                             not any(want(t) for t in self.components(ty)[1:])):
                return text, ty, v
            if ty.kind == "rec":
                fields = [(n, t) for n, t in ty.fields if any(want(c) for c in self.components(t))]
                n, t = self.pick(fields)
                text, ty = "%s.%s" % (text, n), t
            elif ty.kind == "arr":
                idx = self.index(ctx, ty, depth)
                if text.endswith("]") and self.chance(0.5) and "[" in text and not text.endswith(")]"):
                    text = "%s, %s]" % (text[:-1], idx)
                else:
                    text = "%s[%s]" % (text, idx)
                ty = ty.elem
            elif ty.kind == "open":
                e = self.int_expr(ctx, max(0, depth - 1), small=True)
                text = "%s[(%s and 255) mod Length(%s)]" % (text, e.text, text)
                ty = ty.elem
            else:
                return text, ty, v

    def index(self, ctx, arr, depth):
        e = self.int_expr(ctx, max(0, depth - 1), small=True)
        if ctx.checks[0] and not e.const and self.chance(0.08):
            # Under {$R+} an index may miss: a range error is a legitimate outcome.
            return "%d + LongInt(%s and %d)" % (arr.lo, e.text, (1 << (arr.length.bit_length())) - 1)
        if arr.length & (arr.length - 1) == 0:
            return "%d + LongInt(%s and %d)" % (arr.lo, e.text, arr.length - 1)
        return "%d + LongInt((%s and 255) mod %d)" % (arr.lo, e.text, arr.length)

    def constant(self, ctx):
        r = self.rng
        # Under {$R+} a negative constant next to an unsigned operand is a
        # compile-time range error: checked regions use none.
        negative = not ctx.checks[0]
        if ctx.checks[1] or self.chance(0.6):
            if negative and self.chance(0.2):
                return Expr(str(r.randint(-100, -1)), const=True)
            return Expr(str(r.randint(0, 100)), const=True)
        kinds = ["int32", "int64", "qword", "edge"] + (["neg32"] if negative else [])
        kind = self.pick(kinds)
        if kind == "int32":
            return Expr(str(r.randint(0, 2**31 - 1)), const=True)
        if kind == "neg32":
            return Expr("(%d)" % r.randint(-2**31, -1), const=True)
        if kind == "int64":
            return Expr("Int64(%d)" % r.randint(-2**63 if negative else 0, 2**63 - 1), wide=True, const=True)
        if kind == "qword":
            # Under {$R+} a QWord literal above High(Int64) is a compile-time range error.
            return Expr("QWord(%d)" % r.randint(0, 2**64 - 1 if negative else 2**63 - 1), wide=True, const=True)
        t = self.pick(INT_TYPES)
        value = self.pick([t.lo, t.hi]) if negative else min(t.hi, 2**63 - 1)
        return Expr(("%s(%d)" % (t.name, value)), wide=t.bits == 64, const=True)

    def int_var(self, ctx):
        """A plain integer variable: never a constant."""
        d = self.designator(ctx, lambda t: t.kind == "int", depth=0)
        if d is None:
            return Expr(self.fuel.name)
        return Expr(d[0], wide=d[1].bits == 64, ty=d[1])

    def int_leaf(self, ctx, small=False):
        r = self.routine_calls_ok(ctx)
        options = [("var", 10), ("const", 3), ("ord", 1.5), ("loopvar", 2)]
        if self.strs:
            options += [("len", 0.7), ("strch", 0.7)]
        if r:
            options.append(("call", 1.5))
            if self.has("records-result") and self.rec_funcs:
                options.append(("reccall", 0.4))
        kind = self.weighted(options)
        if kind == "loopvar":
            active = [v for v in ctx.routine.locals if v.loop and v.active and v.ty.kind == "int"]
            if active:
                v = self.pick(active)
                return Expr(v.name, wide=v.ty.bits == 64, ty=v.ty)
            kind = "var"
        if kind == "var":
            d = self.designator(ctx, lambda t: t.kind == "int", depth=0 if small else 1)
            if d:
                text, ty, _ = d
                e = Expr(text, wide=ty.bits == 64, ty=ty)
                if ctx.checks[1] and self.chance(0.6):
                    return Expr("(%s and %d)" % (text, self.pick([15, 255, 1023])), wide=e.wide)
                return e
            kind = "const"
        if kind == "ord":
            d = self.designator(ctx, lambda t: t.kind in ("bool", "char", "enum"), depth=0)
            if d:
                return Expr("Ord(%s)" % d[0])
            kind = "const"
        if kind == "len":
            d = self.designator(ctx, lambda t: t.kind in ("sstr", "astr"), depth=0)
            if d:
                return Expr("Length(%s)" % d[0])
            kind = "const"
        if kind == "strch":
            s = self.str_char(ctx)
            if s:
                return Expr("Ord(%s)" % s)
            kind = "const"
        if kind == "call":
            e = self.pure_call(ctx, lambda t: t.kind == "int")
            if e:
                return e
            kind = "const"
        if kind == "reccall":
            e = self.pure_call(ctx, lambda t: t.kind == "rec" and any(c.kind == "int" for _, c in t.fields))
            if e:
                fields = [(n, t) for n, t in e.ty.fields if t.kind == "int"]
                n, t = self.pick(fields)
                return Expr("%s.%s" % (e.text, n), wide=t.bits == 64, ty=t)
        return self.constant(ctx)

    def str_char(self, ctx):
        """A character of a string variable, never past its end (strings are never empty)."""
        d = self.designator(ctx, lambda t: t.kind in ("sstr", "astr"), depth=0)
        if not d:
            return None
        e = self.int_expr(ctx, 0, small=True)
        return "%s[1 + (%s and 255) mod Length(%s)]" % (d[0], e.text, d[0])

    def int_expr(self, ctx, depth, small=False):
        self.budget -= 1
        if depth <= 0 or self.budget <= 0 or self.chance(0.25):
            return self.int_leaf(ctx, small)
        kind = self.weighted([("arith", 6), ("bit", 3), ("shift", 1.5), ("divmod", 1.5), ("unary", 1),
                              ("cast", 1.5), ("abs", 0.3), ("succ", 0.3),
                              ("guarded", 0 if ctx.no_shortcircuit else 0.3)])
        if kind in ("arith", "bit"):
            a = self.int_expr(ctx, depth - 1, small)
            b = self.int_expr(ctx, depth - 1, small)
            if a.const and b.const:
                # No constant folding here: its overflow would be a compile-time error.
                b = self.int_var(ctx)
            op = self.pick(["+", "-", "*"]) if kind == "arith" else self.pick(["and", "or", "xor"])
            if op == "*" and ctx.checks[1] and self.chance(0.7):
                b = Expr("(%s and 15)" % b.text, wide=b.wide, const=b.const)
            return Expr("(%s %s %s)" % (a.text, op, b.text), wide=a.wide or b.wide, const=a.const and b.const)
        if kind == "shift":
            a = self.int_expr(ctx, depth - 1, small)
            if a.const and ctx.checks[0]:
                # A folded constant may leave its type: a compile-time error under {$R+}.
                a = self.int_var(ctx)
            mask = 63 if (a.ty is not None and a.ty.bits == 64) else 31
            if self.chance(0.5):
                count = str(self.rng.randint(0, mask))
            else:
                count = "(%s and %d)" % (self.int_expr(ctx, 0, True).text, mask)
            return Expr("(%s %s %s)" % (a.text, self.pick(["shl", "shr"]), count), wide=a.wide, const=a.const)
        if kind == "divmod":
            a = self.int_expr(ctx, depth - 1, small)
            b = self.int_expr(ctx, depth - 1, True)
            op = self.pick(["div", "mod"])
            if self.chance(0.4):
                return Expr("(%s %s %d)" % (a.text, op, self.rng.randint(1, 1000)), wide=a.wide, const=a.const)
            return Expr("(%s %s ((%s and 15) + 1))" % (a.text, op, b.text), wide=a.wide or b.wide,
                        const=a.const and b.const)
        if kind == "unary":
            a = self.int_expr(ctx, depth - 1, small)
            if a.const:
                # -QWord(...) of a constant is a compile-time range error.
                a = self.int_var(ctx)
            return Expr("(%s%s)" % (self.pick(["-", "not "]), a.text), wide=a.wide)
        if kind == "cast":
            a = self.int_expr(ctx, depth - 1, small)
            if a.const and ctx.checks[0]:
                a = self.int_var(ctx)
            t = self.pick(INT_TYPES)
            return Expr("%s(%s)" % (t.name, a.text), wide=t.bits == 64, const=a.const, ty=t)
        if kind == "abs":
            a = self.int_expr(ctx, depth - 1, small)
            # Abs has no unsigned overloads.
            return Expr("Abs(Int64(%s))" % a.text, wide=True, const=a.const)
        if kind == "succ":
            a = self.int_expr(ctx, depth - 1, small)
            if a.const:
                return a
            return Expr("%s(%s)" % (self.pick(["Succ", "Pred"]), a.text), wide=a.wide)
        # guarded: a division whose divisor may be zero, behind a short-circuit test
        d = self.designator(ctx, lambda t: t.kind == "int" and not t.sub, depth=0)
        if not d:
            return self.int_leaf(ctx, small)
        a = self.int_expr(ctx, depth - 1, small)
        return Expr("Ord((%s <> 0) and ((%s div %s) > %d))" % (d[0], a.text, d[0], self.rng.randint(0, 5)))

    def bool_expr(self, ctx, depth):
        self.budget -= 1
        if depth <= 0 or self.budget <= 0 or ctx.no_shortcircuit or self.chance(0.3):
            return self.bool_leaf(ctx)
        kind = self.weighted([("andor", 5), ("not", 1), ("xor", 0.5)])
        if kind == "andor":
            return "(%s %s %s)" % (self.bool_expr(ctx, depth - 1), self.pick(["and", "or"]),
                                   self.bool_expr(ctx, depth - 1))
        if kind == "xor":
            return "(%s xor %s)" % (self.bool_expr(ctx, depth - 1), self.bool_expr(ctx, depth - 1))
        return "(not %s)" % self.bool_expr(ctx, depth - 1)

    def bool_leaf(self, ctx):
        options = [("cmp", 8), ("var", 2), ("odd", 0.5), ("enumcmp", 1), ("charcmp", 0.5)]
        if self.sets:
            options += [("in", 2), ("setcmp", 0.7)]
        if self.strs:
            options.append(("strcmp", 0.7))
        if self.routine_calls_ok(ctx):
            options.append(("call", 0.7))
        kind = self.weighted(options)
        if kind == "var":
            d = self.designator(ctx, lambda t: t.kind == "bool", depth=0)
            if d:
                return d[0]
        if kind == "odd":
            return "Odd(%s)" % self.int_expr(ctx, 1).text
        if kind == "enumcmp":
            d = self.designator(ctx, lambda t: t.kind == "enum", depth=0)
            if d:
                return "(%s %s %s)" % (d[0], self.pick(["<", "<=", "=", "<>", ">", ">="]), self.enum_expr(ctx))
        if kind == "charcmp":
            d = self.designator(ctx, lambda t: t.kind == "char", depth=0)
            if d:
                return "(%s %s '%s')" % (d[0], self.pick(["<", "=", ">="]), self.pick("aAzZ0m"))
        if kind == "in":
            st = self.pick(self.sets)
            d = self.designator(ctx, lambda t: t is st, depth=0)
            if d:
                return "(%s in %s)" % (self.element(ctx, st), d[0])
        if kind == "setcmp":
            st = self.pick(self.sets)
            d = self.designator(ctx, lambda t: t is st, depth=0)
            if d:
                return "(%s %s %s)" % (d[0], self.pick(["=", "<>", "<=", ">="]), self.set_expr(ctx, st, 1))
        if kind == "strcmp":
            d = self.designator(ctx, lambda t: t.kind in ("sstr", "astr"), depth=0)
            if d:
                return "(%s %s %s)" % (d[0], self.pick(["<", "=", "<>", ">"]), self.str_expr(ctx, 1)[0])
        if kind == "call":
            e = self.pure_call(ctx, lambda t: t.kind == "bool")
            if e:
                return e.text
        a = self.int_expr(ctx, 2)
        b = self.int_expr(ctx, 1)
        if a.const and b.const:
            b = self.int_var(ctx)
        return "(%s %s %s)" % (a.text, self.pick(["<", "<=", "=", "<>", ">", ">="]), b.text)

    def enum_expr(self, ctx):
        if self.chance(0.4):
            return "e%d" % self.rng.randrange(self.enum.count)
        if self.chance(0.4):
            d = self.designator(ctx, lambda t: t.kind == "enum", depth=0)
            if d:
                return d[0]
        return "TE((%s and 255) mod %d)" % (self.int_expr(ctx, 1, True).text, self.enum.count)

    def element(self, ctx, st, used=None):
        """An element of a set's base type, always inside it.  Constant elements
        are kept apart from the constants in used (a constant set constructor
        must not name an element twice)."""
        if used is not None and self.chance(0.3):
            free = [i for i in range(st.count) if i not in used]
            if free:
                i = self.pick(free)
                used.add(i)
                return "e%d" % i if st.base.kind == "enum" else str(i)
        for _ in range(5):
            e = self.int_expr(ctx, 1, True)
            if not e.const:
                break
        else:
            e = Expr(self.fuel.name)
        if st.base.kind == "enum":
            return "TE((%s and 255) mod %d)" % (e.text, st.count)
        return "(%s and %d)" % (e.text, st.base.hi)

    def set_expr(self, ctx, st, depth):
        self.budget -= 1
        if depth <= 0 or self.budget <= 0 or self.chance(0.4):
            options = [("cons", 3), ("var", 3)]
            kind = self.weighted(options)
            if kind == "var":
                d = self.designator(ctx, lambda t: t is st, depth=0)
                if d:
                    return d[0]
            ranges, singles = [], []
            used = set()
            for _ in range(self.rng.randint(0, 3)):
                if self.chance(0.3):
                    ranges.append("%s..%s" % (self.element(ctx, st), self.element(ctx, st)))
                else:
                    singles.append(self.element(ctx, st, used))
            # A range with variable bounds after a variable element is a syntax
            # error to zrk today (findings/set_constructor_range.pas): ranges go first.
            return "[%s]" % ", ".join(ranges + singles)
        return "(%s %s %s)" % (self.set_expr(ctx, st, depth - 1), self.pick(["+", "-", "*"]),
                               self.set_expr(ctx, st, depth - 1))

    def str_expr(self, ctx, depth):
        """(text, never empty) of a string expression."""
        self.budget -= 1
        if depth <= 0 or self.budget <= 0 or self.chance(0.4):
            kind = self.weighted([("lit", 2), ("var", 4), ("num", 1), ("chr", 1), ("copy", 1)])
            if kind == "var":
                d = self.designator(ctx, lambda t: t.kind in ("sstr", "astr"), depth=0)
                if d:
                    return d[0], True
            if kind == "num" and self.has("sysutils"):
                return "IntToStr(%s)" % self.int_expr(ctx, 1).text, True
            if kind == "chr":
                return "Chr(%d + (%s and 31))" % (self.rng.randint(33, 90), self.int_expr(ctx, 1, True).text), True
            if kind == "copy":
                d = self.designator(ctx, lambda t: t.kind in ("sstr", "astr"), depth=0)
                if d:
                    return "Copy(%s, 1 + (%s and 7), %s and 7)" % (
                        d[0], self.int_expr(ctx, 0, True).text, self.int_expr(ctx, 0, True).text), False
            n = self.rng.randint(1, 6)
            return "'%s'" % "".join(self.pick("abcdefxyzKLM019") for _ in range(n)), True
        a, na = self.str_expr(ctx, depth - 1)
        b, nb = self.str_expr(ctx, depth - 1)
        return "%s + %s" % (a, b), na or nb

    # ---- calls ---------------------------------------------------------
    def routine_calls_ok(self, ctx):
        """Whether an expression here may call a pure function (their cost stays bounded)."""
        r = ctx.routine
        if ctx.no_calls:
            return False
        if r.pure:
            return r.calls_made < 2 and ctx.loops == 0
        return True

    def callable_from(self, routine):
        """Routines declared before the body of routine, or enclosing it."""
        out = []
        for r in routine.chain():
            out += r.nested_declared if hasattr(r, "nested_declared") else []
            out.append(r)
        top = routine.top()
        if top.cls is None:
            out += self.toplevel[:self.toplevel.index(top)]
        else:
            out += self.toplevel
        return out

    def pure_call(self, ctx, want):
        if self.budget <= 2:
            return None
        self.budget -= 3
        routine = ctx.routine
        if routine.pure:
            cands = [p for p in self.pure_funcs if p.order < routine.top().order and want(p.result)]
            cands += [n for n in getattr(routine, "nested_declared", []) if n.pure and want(n.result)]
        else:
            cands = [p for p in self.pure_funcs if want(p.result)]
            for r in routine.chain():
                cands += [n for n in getattr(r, "nested_declared", []) if n.pure and want(n.result)]
        if not cands:
            return None
        f = self.pick(cands)
        routine.calls_made += 1
        args = self.arguments(ctx, f)
        if args is None:
            return None
        if not args:
            # With (): inside a function its bare name is its result.
            return Expr(f.name + "()", wide=f.result.kind == "int" and f.result.bits == 64, ty=f.result)
        return Expr("%s(%s)" % (f.name, ", ".join(args)), wide=f.result.kind == "int" and f.result.bits == 64,
                    ty=f.result)

    def arguments(self, ctx, callee):
        args = []
        for p in callee.params:
            if p.ty.kind == "open":
                args.append(self.open_arg(ctx, p))
                if args[-1] is None:
                    return None
                continue
            if p.mode in ("var", "out"):
                d = self.designator(ctx, lambda t, pt=p.ty: t is pt, write=True)
                if d is None:
                    return None
                args.append(d[0])
            elif p.mode == "const" and not p.ty.scalar():
                args.append(self.const_arg(ctx, callee, p.ty))
            else:
                actx = ctx if self.has("shortcircuit-args") else ctx.copy(no_shortcircuit=True)
                args.append(self.value(actx, p.ty, 2))
            if args[-1] is None:
                return None
        return args

    def open_arg(self, ctx, p):
        """An array with the open parameter's elements, or (const) an array constructor."""
        elem = p.ty.elem
        if p.mode == "const" and self.chance(0.4):
            return "[%s]" % ", ".join(self.value(ctx, elem, 1) for _ in range(self.rng.randint(1, 4)))
        want = lambda t: (t.kind == "arr" and t.elem is elem) or (t.kind == "open" and t.elem is elem)
        if p.mode == "const":
            # As for other const parameters: nothing the callee can change behind its back.
            callee = p.owner
            cands = [v for v in ctx.routine.params + ctx.routine.locals
                     if want(v.ty) and not v.loop and ctx.routine not in list(callee.chain())]
            if cands:
                return self.pick(cands).name
            return "[%s]" % ", ".join(self.value(ctx, elem, 1) for _ in range(self.rng.randint(1, 4)))
        d = self.designator(ctx, want, write=True, depth=0)
        if d is None or not want(d[1]):
            return None
        return d[0]

    def const_arg(self, ctx, callee, ty):
        """An argument for a const parameter that the callee cannot change behind its back."""
        if ty.kind in ("sstr", "astr") and self.chance(0.5):
            return self.str_expr(ctx, 1)[0]
        # A local of the caller, if the callee cannot see it.
        cands = [v for v in ctx.routine.params + ctx.routine.locals
                 if v.ty is ty and not v.loop and ctx.routine not in list(callee.chain())]
        if cands:
            return self.pick(cands).name
        if ty.kind == "set":
            return self.set_expr(ctx, ty, 1)
        if ty.kind in ("sstr", "astr"):
            return self.str_expr(ctx, 1)[0]
        if ty.kind == "rec":
            e = self.pure_call(ctx, lambda t: t is ty)
            if e:
                return e.text
        return None

    def value(self, ctx, ty, depth):
        """An expression of type ty that stays within its range where stores are not checked."""
        if ty.kind == "int":
            e = self.int_expr(ctx, depth)
            if ty.sub:
                if ctx.checks[0] and not e.const and self.chance(0.3):
                    return e.text
                return "%d + LongInt((%s and 65535) mod %d)" % (ty.lo, e.text, ty.hi - ty.lo + 1)
            if e.const and (ctx.checks[0] or True):
                return "%s(%s)" % (ty.name, e.text)
            if ctx.checks[0] and self.chance(0.7):
                # Keep most checked stores in range, so that the code after them runs.
                return "%s(%s)" % (ty.name, e.text)
            return e.text
        if ty.kind == "bool":
            return self.bool_expr(ctx, depth)
        if ty.kind == "char":
            if self.chance(0.5):
                s = self.str_char(ctx)
                if s:
                    return s
            return "Chr(%d + (%s and 63))" % (self.rng.randint(32, 60), self.int_expr(ctx, 1, True).text)
        if ty.kind == "enum":
            return self.enum_expr(ctx)
        if ty.kind == "set":
            return self.set_expr(ctx, ty, depth)
        if ty.kind in ("sstr", "astr"):
            text, nonempty = self.str_expr(ctx, depth)
            if not nonempty:
                text = "'q' + " + text
            if ty.kind == "astr":
                # Long strings stay short: a string doubling in a loop would eat the memory.
                text = "Copy(%s, 1, %d)" % (text, self.rng.randint(8, 60))
            return text
        d = self.designator(ctx, lambda t: t is ty, depth=1)
        if d is not None and (not ctx.routine.pure or True):
            return d[0]
        if ty.kind == "rec" and self.chance(0.5):
            e = self.pure_call(ctx, lambda t: t is ty)
            if e:
                return e.text
        return None

    # ---- routines ------------------------------------------------------
    def new_param_list(self, routine, count, pure):
        for i in range(count):
            ty = self.pick(self.value_types)
            if self.opens and self.chance(0.08):
                ty = self.pick(self.opens)
                mode = "const" if pure or self.chance(0.6) else "var"
                routine.params.append(Var("%sp%d" % (routine.name.replace(".", "_"), i), ty, "param", mode,
                                          routine))
                continue
            if pure:
                mode = self.weighted([("value", 6), ("const", 3)])
                if mode == "value" and not self.has("byref-value-params") and \
                        not (ty.scalar() or ty.kind == "astr" or ty.name == "TES"):
                    mode = "const"
            else:
                mode = self.weighted([("value", 5), ("var", 3), ("const", 2), ("out", 1)])
            routine.params.append(Var("%sp%d" % (routine.name.replace(".", "_"), i), ty, "param", mode, routine))

    def new_locals(self, routine, count):
        for i in range(count):
            ty = self.pick(self.value_types)
            routine.locals.append(Var("%sl%d" % (routine.name.replace(".", "_").lower(), i), ty, "local",
                                      owner=routine))
        routine.locals.append(Var("%scs" % routine.name.replace(".", "_").lower(), QWORD, "local", owner=routine))
        routine.hashvar = routine.locals[-1]

    def make_routine(self, name, parent=None, cls=None, pure=False, depth=0):
        r = Routine(name, parent, cls)
        r.pure = pure
        r.order = len(self.all_routines)
        self.all_routines.append(r)
        kind = "func" if pure or self.chance(0.5) else "proc"
        if kind == "func":
            options = [(t, 3 if t.kind == "int" else 1) for t in self.value_types
                       if t.kind in ("int", "bool") or (t.kind == "rec" and self.has("records-result"))]
            if pure:
                options = [(t, w) for t, w in options if t.kind != "rec"] + \
                          [(t, 0.5) for t in self.records if self.has("records-result")]
            r.result = self.weighted(options)
        self.new_param_list(r, self.rng.randint(0, 4), pure)
        self.new_locals(r, self.rng.randint(1, 5))
        r.inline = self.has("inline") and self.chance(0.35 if pure else 0.15)
        # Without SysUtils a failed check ends the program: checks are rarer there.
        if not pure and self.has("checks") and self.chance(0.2 if self.has("sysutils") else 0.04):
            r.checks = self.pick(CHECKS)
        r.stmts = self.rng.randint(2, 4) if pure else self.rng.randint(3, 12)
        r.nested_declared = []
        nested_ok = self.has("nested") and depth < 2 and (cls is None or self.has("nested-method"))
        if nested_ok:
            for i in range(self.rng.randint(0, 2) if self.chance(0.5) else 0):
                n = self.make_routine("%sN%d" % (name.replace(".", "_"), i), r, cls=None,
                                      pure=pure or self.chance(0.3), depth=depth + 1)
                n.method_parent = cls
                r.nested.append(n)
        return r

    def build_routines(self):
        self.all_routines = []
        self.toplevel = []
        self.pure_funcs = []
        self.rec_funcs = []
        for i in range(self.rng.randint(2, 6)):
            p = self.make_routine("pf%d" % i, pure=True)
            self.pure_funcs.append(p)
            if p.result.kind == "rec":
                self.rec_funcs.append(p)
        self.classes = []
        if self.has("classes"):
            self.build_classes()
        for i in range(self.rng.randint(3, 8)):
            self.toplevel.append(self.make_routine("r%d" % i))

    def build_classes(self):
        base = ClassInfo("TBase", None)
        derived = ClassInfo("TDer", base)
        third = ClassInfo("TDer2", derived)
        self.classes = [base, derived, third]
        scalar = self.ints + [BOOL, CHAR, self.enum] + self.sets + [s for s in self.strs if s.kind == "sstr"]
        for c in self.classes:
            for i in range(self.rng.randint(1, 3)):
                c.fields.append(Var("%sF%d" % (c.name[1:].lower(), i), self.pick(scalar), "field"))
        for i in range(self.rng.randint(1, 4)):
            m = self.make_routine("TBase.M%d" % i, cls=base)
            m.method = "M%d" % i
            m.virtual = True
            m.inline = False
            base.methods.append(m)
        for c in self.classes[1:]:
            for bm in base.methods:
                if self.chance(0.6):
                    m = self.make_routine("%s.%s" % (c.name, bm.method), cls=c)
                    m.method = bm.method
                    m.override = True
                    m.inline = False
                    m.result = bm.result
                    m.params = [Var(p.name.replace("TBase_", c.name + "_"), p.ty, "param", p.mode, m)
                                for p in bm.params]
                    m.inherits = bm
                    c.methods.append(m)
        self.objects = Var("gObj", None, "global")

    # ---- statements ----------------------------------------------------
    def block(self, ctx, out, indent, count):
        for _ in range(count):
            self.statement(ctx, out, indent)

    def statement(self, ctx, out, indent):
        # Each statement gets a budget of expression nodes, so that lines stay readable.
        self.budget = self.rng.randint(6, 18)
        r = ctx.routine
        deep = ctx.depth >= 3
        options = [("assign", 10), ("if", 0 if deep else 3), ("case", 0 if deep else 1.2),
                   ("for", 0 if deep else 1.5), ("while", 0 if deep else 1), ("repeat", 0 if deep else 0.8),
                   ("compound", 1), ("incdec", 1.5)]
        if ctx.loops:
            options += [("break", 0.6), ("continue", 0.6)]
        if self.sets:
            options.append(("setop", 1.5))
        if self.strs:
            options.append(("strop", 1.2))
        if not r.pure:
            options += [("call", 4), ("exit", 0 if ctx.in_finally else 0.4), ("write", 0.4)]
            if self.has("exceptions"):
                options += [("raise", 0.5), ("tryfinally", 0 if deep else 0.8),
                            ("tryexcept", 0 if deep else 0.8)]
            if self.has("checks") and not deep:
                options.append(("region", 0.8 if self.has("sysutils") else 0.15))
            if self.classes:
                options.append(("method", 1.5))
                options.append(("localobj", 0.2 if not deep else 0))
            if self.has("with") and self.records:
                options.append(("with", 0.3))
        if ctx.in_except:
            options.append(("reraise", 0.2))
        options += self.extra_options(ctx, deep)
        kind = self.weighted(options)
        getattr(self, "st_" + kind)(ctx, out, indent)

    def target(self, ctx, want):
        return self.designator(ctx, want, write=True)

    def st_assign(self, ctx, out, indent):
        ty = self.weighted([("int", 8), ("bool", 1), ("char", 0.5), ("enum", 1), ("rec", 0.5)])
        d = self.target(ctx, lambda t: t.kind == ty)
        if d is None:
            d = self.target(ctx, lambda t: t.kind == "int")
            if d is None:
                return
        text, t, _ = d
        v = self.value(ctx, t, 3)
        if v is None:
            return
        if t.kind == "int" and not t.sub and self.chance(0.3):
            # Read-modify-write of the same place.
            v = self.int_expr(ctx, 2).text
            op = self.pick(["+", "-", "xor", "*"])
            v = "%s %s %s" % (text, op, v)
            if not ctx.checks[0] or self.chance(0.7):
                v = "%s(%s)" % (t.name, v)
        out.add(indent, "%s := %s;" % (text, v))

    def st_incdec(self, ctx, out, indent):
        d = self.target(ctx, lambda t: t.kind == "int" and not t.sub)
        if d is None:
            return
        if self.chance(0.5):
            out.add(indent, "%s(%s);" % (self.pick(["Inc", "Dec"]), d[0]))
        else:
            out.add(indent, "%s(%s, %s);" % (self.pick(["Inc", "Dec"]), d[0], self.int_expr(ctx, 1).text))

    def st_compound(self, ctx, out, indent):
        out.add(indent, "begin")
        self.block(ctx.copy(depth=ctx.depth + 1), out, indent + 1, self.rng.randint(1, 3))
        out.add(indent, "end;")

    def body(self, ctx, out, indent, count):
        """A statement list as one statement: begin ... end."""
        out.add(indent, "begin")
        self.block(ctx.copy(depth=ctx.depth + 1), out, indent + 1, count)
        out.add(indent, "end")

    def st_if(self, ctx, out, indent):
        out.add(indent, "if %s then" % self.bool_expr(ctx, 3))
        self.body(ctx, out, indent, self.rng.randint(1, 3))
        if self.chance(0.4):
            out.add(indent, "else")
            self.body(ctx, out, indent, self.rng.randint(1, 3))
        out.lines[-1] += ";"

    def st_case(self, ctx, out, indent):
        sctx = ctx if self.has("calls-in-case-for") else ctx.copy(no_calls=True)
        kind = self.weighted([("int", 5), ("enum", 1), ("char", 0.5),
                              ("str", 0.4 if self.strs and self.has("case-string") else 0)])
        labels = []
        if kind == "int":
            sel = "(%s) and 15" % self.int_expr(sctx, 2).text
            values = self.rng.sample(range(16), self.rng.randint(1, 6))
            values.sort()
            i = 0
            while i < len(values):
                if i + 1 < len(values) and values[i + 1] > values[i] + 1 and self.chance(0.3):
                    labels.append("%d..%d" % (values[i], values[i + 1] - 1))
                    i += 2
                    continue
                labels.append(str(values[i]))
                i += 1
        elif kind == "enum":
            sel = self.enum_expr(sctx)
            labels = ["e%d" % i for i in sorted(self.rng.sample(range(self.enum.count),
                                                                   self.rng.randint(1, self.enum.count)))]
        elif kind == "char":
            sel = "Chr(%d + (%s and 7))" % (ord('a'), self.int_expr(sctx, 1).text)
            labels = ["'%s'" % c for c in sorted(self.rng.sample("abcdefgh", self.rng.randint(1, 4)))]
        else:
            d = self.designator(ctx, lambda t: t.kind in ("sstr", "astr"), depth=0)
            if d is None:
                return
            sel = d[0]
            labels = ["'%s'" % w for w in self.rng.sample(["a", "ab", "x", "q1", "zz", "abc"], 3)]
        out.add(indent, "case %s of" % sel)
        for label in labels:
            out.add(indent + 1, "%s:" % label)
            self.body(ctx, out, indent + 2, self.rng.randint(1, 2))
            out.lines[-1] += ";"
        if self.chance(0.4):
            out.add(indent + 1, "else")
            self.block(ctx.copy(depth=ctx.depth + 1), out, indent + 2, self.rng.randint(1, 2))
        out.add(indent, "end;")

    def loop_var(self, ctx, kind):
        """A loop variable or counter of this routine for the current nesting."""
        r = ctx.routine
        name = "%s%s%d" % (r.name.replace(".", "_").lower(), kind, ctx.depth)
        for v in r.locals:
            if v.name == name:
                return v
        ty = LONGINT if kind == "k" else self.pick([LONGINT, LONGINT, INT_TYPES[0], INT_TYPES[1], INT64,
                                                     INT_TYPES[3]])
        v = Var(name, ty, "local", owner=r)
        v.loop = True
        r.locals.append(v)
        return v

    def st_for(self, ctx, out, indent):
        v = self.loop_var(ctx, "i")
        if v.active:
            return
        lo = self.rng.randint(0, 3) if not v.ty.signed else self.rng.randint(-3, 3)
        if self.chance(0.5):
            hi = str(lo + self.rng.randint(0, 5))
        else:
            bctx = ctx if self.has("calls-in-case-for") else ctx.copy(no_calls=True)
            hi = "%d + LongInt(%s and 3)" % (lo, self.int_expr(bctx, 1, True).text)
        if self.chance(0.25):
            out.add(indent, "for %s := %s downto %d do" % (v.name, hi, lo))
        else:
            out.add(indent, "for %s := %d to %s do" % (v.name, lo, hi))
        v.active = True
        self.body(ctx.copy(loops=ctx.loops + 1), out, indent, self.rng.randint(1, 4))
        v.active = False
        out.lines[-1] += ";"

    def st_while(self, ctx, out, indent):
        k = self.loop_var(ctx, "k")
        if k.active:
            return
        out.add(indent, "%s := 0;" % k.name)
        out.add(indent, "while (%s < %d) and %s do" % (k.name, self.rng.randint(1, 6), self.bool_expr(ctx, 2)))
        k.active = True
        out.add(indent, "begin")
        out.add(indent + 1, "%s := %s + 1;" % (k.name, k.name))
        self.block(ctx.copy(loops=ctx.loops + 1, depth=ctx.depth + 1), out, indent + 1, self.rng.randint(1, 4))
        out.add(indent, "end;")
        k.active = False

    def open_repeat(self, ctx, out, indent):
        """The start of a repeat loop counted by a loop variable k: k, or
        None when every k is in use."""
        k = self.loop_var(ctx, "k")
        if k.active:
            return None
        out.add(indent, "%s := 0;" % k.name)
        out.add(indent, "repeat")
        k.active = True
        return k

    def st_repeat(self, ctx, out, indent):
        k = self.open_repeat(ctx, out, indent)
        if k is None:
            return
        out.add(indent + 1, "%s := %s + 1;" % (k.name, k.name))
        self.block(ctx.copy(loops=ctx.loops + 1, depth=ctx.depth + 1), out, indent + 1, self.rng.randint(1, 4))
        out.add(indent, "until (%s >= %d) or %s;" % (k.name, self.rng.randint(1, 6), self.bool_expr(ctx, 2)))
        k.active = False

    def st_repeatx(self, ctx, out, indent):
        """A repeat loop with several ways out between its statements."""
        k = self.open_repeat(ctx, out, indent)
        if k is None:
            return
        out.add(indent + 1, "Inc(%s);" % k.name)
        lctx = ctx.copy(loops=ctx.loops + 1, depth=ctx.depth + 1)
        for _ in range(self.rng.randint(2, 4)):
            self.block(lctx, out, indent + 1, self.rng.randint(1, 2))
            self.budget = 10
            exit_kind = self.weighted([("break", 2), ("continue", 1.5),
                                       ("exit", 0 if ctx.in_finally or ctx.routine.pure else 0.7)])
            if exit_kind == "exit":
                out.add(indent + 1, "if %s then Exit;" % self.bool_expr(lctx, 2))
            elif exit_kind == "continue":
                out.add(indent + 1, "if ((%s and %d) = 0) or %s then Continue;" % (
                    k.name, self.pick([1, 3]), self.bool_expr(lctx, 1)))
            else:
                out.add(indent + 1, "if (%s > %d) %s %s then Break;" % (
                    k.name, self.rng.randint(0, 4), self.pick(["and", "or"]), self.bool_expr(lctx, 2)))
        self.budget = 10
        out.add(indent, "until (%s >= %d) or (%s and (%s > 1));" % (k.name, self.rng.randint(1, 7),
                                                                    self.bool_expr(ctx, 2), k.name))
        k.active = False

    def st_break(self, ctx, out, indent):
        out.add(indent, "if %s then %s;" % (self.bool_expr(ctx, 1), "Break"))

    def st_continue(self, ctx, out, indent):
        out.add(indent, "if %s then %s;" % (self.bool_expr(ctx, 1), "Continue"))

    def st_exit(self, ctx, out, indent):
        r = ctx.routine
        if r.result is not None and r.result.kind != "rec" and self.chance(0.5):
            v = self.value(ctx, r.result, 1)
            out.add(indent, "if %s then Exit(%s);" % (self.bool_expr(ctx, 1), v))
        else:
            out.add(indent, "if %s then Exit;" % self.bool_expr(ctx, 1))

    def st_write(self, ctx, out, indent):
        d = self.designator(ctx, lambda t: t.scalar() or t.kind in ("sstr", "astr"), depth=1)
        if d:
            out.add(indent, "WriteLn('%s ', %s);" % (ctx.routine.name, d[0]))

    def st_setop(self, ctx, out, indent):
        st = self.pick(self.sets)
        d = self.target(ctx, lambda t: t is st)
        if d is None:
            return
        kind = self.weighted([("assign", 3), ("include", 1), ("exclude", 1)])
        if kind == "assign":
            out.add(indent, "%s := %s;" % (d[0], self.set_expr(ctx, st, 2)))
        else:
            out.add(indent, "%s(%s, %s);" % (kind.capitalize(), d[0], self.element(ctx, st)))

    def st_strop(self, ctx, out, indent):
        d = self.target(ctx, lambda t: t.kind in ("sstr", "astr"))
        if d is None:
            return
        text = d[0]
        kind = self.weighted([("assign", 4), ("append", 2), ("setch", 1), ("insert", 0.7), ("delete", 0.7),
                              ("str", 0.3)])
        if kind == "assign":
            out.add(indent, "%s := %s;" % (text, self.value(ctx, d[1], 2)))
        elif kind == "append":
            if d[1].kind == "astr":
                out.add(indent, "%s := Copy(%s + %s, 1, %d);" % (text, text, self.str_expr(ctx, 1)[0],
                                                                 self.rng.randint(8, 60)))
            else:
                out.add(indent, "%s := %s + %s;" % (text, text, self.str_expr(ctx, 1)[0]))
        elif kind == "setch":
            e = self.int_expr(ctx, 1, True).text
            out.add(indent, "%s[1 + (%s and 255) mod Length(%s)] := %s;" % (text, e, text, self.value(ctx, CHAR, 1)))
        elif kind == "insert":
            out.add(indent, "if Length(%s) < 60 then Insert(%s, %s, 1 + (%s and 7));" % (
                text, self.str_expr(ctx, 1)[0], text, self.int_expr(ctx, 1, True).text))
        elif kind == "delete":
            out.add(indent, "if Length(%s) > 4 then Delete(%s, 1 + (%s and 7), 1 + (%s and 1));" % (
                text, text, self.int_expr(ctx, 1, True).text, self.int_expr(ctx, 0, True).text))
        else:
            out.add(indent, "Str(%s, %s);" % (self.int_expr(ctx, 2).text, text))

    def st_call(self, ctx, out, indent):
        r = ctx.routine
        cands = [c for c in self.callable_from(r) if not c.pure and c.cls is None]
        if not cands:
            return self.st_assign(ctx, out, indent)
        callee = self.pick(cands)
        args = self.arguments(ctx, callee)
        if args is None or None in args:
            return
        call = "%s(%s)" % (callee.name, ", ".join(args))
        self.emit_call(ctx, out, indent, callee, call)

    def emit_call(self, ctx, out, indent, callee, call):
        if callee.result is None or self.chance(0.2):
            out.add(indent, "%s;" % call)
            return
        # The result goes to a plain variable: the call's side effects come before the store.
        cands = [v for v in self.visible(ctx.routine) if v.ty is callee.result and v.writable()
                 and v.where in ("local", "global", "param") and not (v.where == "param" and v.mode == "const")]
        if not cands:
            out.add(indent, "%s;" % call)
            return
        out.add(indent, "%s := %s;" % (self.pick(cands).name, call))

    def st_method(self, ctx, out, indent):
        base = self.classes[0]
        m = self.pick(base.methods)
        args = self.arguments(ctx, m)
        if args is None or None in args:
            return
        r = ctx.routine
        if r.top().cls is not None and self.chance(0.5) and r.parent is None:
            obj = "Self"
        else:
            obj = "gObj[LongInt(%s and 3) mod 3]" % self.int_expr(ctx, 1, True).text
        call = "%s.%s(%s)" % (obj, m.method, ", ".join(args)) if args else "%s.%s" % (obj, m.method)
        self.emit_call(ctx, out, indent, m, call)

    def st_localobj(self, ctx, out, indent):
        r = ctx.routine
        name = "%sobj" % r.name.replace(".", "_").lower()
        if not any(v.name == name for v in r.locals):
            v = Var(name, Ty("obj", "TBase"), "local", owner=r)
            v.loop = True
            r.locals.append(v)
        v = [v for v in r.locals if v.name == name][0]
        if v.active:
            return
        cls = self.pick(self.classes)
        out.add(indent, "%s := %s.Create(%s);" % (name, cls.name, self.int_expr(ctx, 1).text))
        out.add(indent, "try")
        v.active = True
        m = self.pick(self.classes[0].methods)
        args = self.arguments(ctx, m)
        if args is not None and None not in args:
            call = "%s.%s(%s)" % (name, m.method, ", ".join(args)) if args else "%s.%s" % (name, m.method)
            self.emit_call(ctx, out, indent + 1, m, call)
        self.block(ctx.copy(depth=ctx.depth + 1, in_except=False), out, indent + 1, self.rng.randint(0, 2))
        out.add(indent + 1, "%s := %s.Hash(%s);" % (r.hashvar.name, name, r.hashvar.name))
        v.active = False
        out.add(indent, "finally")
        out.add(indent + 1, "%s.Free;" % name)
        out.add(indent, "end;")

    def st_with(self, ctx, out, indent):
        d = self.target(ctx, lambda t: t.kind == "rec")
        if d is None:
            return
        text, ty, _ = d
        fields = [(n, t) for n, t in ty.fields if t.kind == "int" and not t.sub]
        if not fields:
            return
        n, t = self.pick(fields)
        out.add(indent, "with %s do" % text)
        out.add(indent + 1, "%s := %s(%s + %s);" % (n, t.name, n, self.int_expr(ctx, 1).text))

    def st_raise(self, ctx, out, indent):
        out.add(indent, "if %s then raise EGen.CreateCode(%s);" % (self.bool_expr(ctx, 2),
                                                                  self.value(ctx, LONGINT, 1)))

    def st_reraise(self, ctx, out, indent):
        out.add(indent, "if %s then raise;" % self.bool_expr(ctx, 1))

    def st_tryfinally(self, ctx, out, indent):
        # No re-raise inside a nested try, no break, continue or exit in a finally part.
        out.add(indent, "try")
        self.block(ctx.copy(depth=ctx.depth + 1, in_except=False), out, indent + 1, self.rng.randint(1, 4))
        out.add(indent, "finally")
        self.block(ctx.copy(depth=ctx.depth + 1, in_finally=True, loops=0, in_except=False), out, indent + 1,
                   self.rng.randint(1, 2))
        out.add(indent, "end;")

    def st_tryexcept(self, ctx, out, indent):
        r = ctx.routine
        out.add(indent, "try")
        self.block(ctx.copy(depth=ctx.depth + 1, in_except=False), out, indent + 1, self.rng.randint(1, 4))
        out.add(indent, "except")
        h = r.hashvar.name
        handlers = []
        if self.chance(0.8):
            handlers.append(("EGen", "%s := %s * 3 + QWord(E.Code);" % (h, h)))
        if self.has("sysutils") and self.chance(0.5):
            handlers.append((self.pick(["ERangeError", "EIntOverflow"]), "%s := %s * 5 + 1;" % (h, h)))
        hctx = ctx.copy(depth=ctx.depth + 1, in_except=True)
        if not handlers or self.chance(0.2):
            self.block(hctx, out, indent + 1, self.rng.randint(1, 2))
        else:
            for cls, stmt in handlers:
                out.add(indent + 1, "on E: %s do" % cls)
                out.add(indent + 1, "begin")
                out.add(indent + 2, stmt)
                self.block(hctx, out, indent + 2, self.rng.randint(0, 2))
                out.add(indent + 1, "end;")
        out.add(indent, "end;")

    def st_region(self, ctx, out, indent):
        checks = self.pick(CHECKS)
        if checks == ctx.checks:
            checks = (False, False)
        sub = ctx.copy(checks=checks, depth=ctx.depth + 1)
        out.add(indent, "begin")
        out.mark(checks)
        self.block(sub, out, indent + 1, self.rng.randint(1, 4))
        out.mark(ctx.checks)
        out.add(indent, "end;")

    # ---- version 3 constructs -------------------------------------------
    # Each is a self-contained statement group working on private locals of
    # its routine (loop=True: the rest of the generator neither reads nor
    # writes them) and mixing what it computes into the routine's checksum.
    # Their inputs are integer expressions of the routine; they run with the
    # checks off (a checked region around them is switched off and on again).

    def priv(self, ctx, suffix, tyname):
        """The name of a private local of the routine, declared on first use."""
        r = ctx.routine
        name = "%sx%s" % (r.name.replace(".", "_").lower(), suffix)
        for v in r.locals:
            if v.name == name:
                return name
        v = Var(name, Ty("priv", tyname), "local", owner=r)
        v.loop = True
        r.locals.append(v)
        return name

    def ie(self, ctx, depth=1, small=True):
        """An integer expression as input of a version-3 construct."""
        self.budget = self.rng.randint(3, 9)
        return self.int_expr(ctx, depth, small).text

    def mix(self, ctx, out, indent, text):
        """Mixes a value into the checksum, with overflow checks off.  Range
        checks stay as the region has them: text was made for the region,
        and under {$R+} an index in it may miss on purpose."""
        h = ctx.routine.hashvar.name
        out.mark((ctx.checks[0], False))
        out.add(indent, "%s := (%s xor QWord(%s)) * %s;" % (h, h, text, FNV))
        out.mark(ctx.checks)

    def extra_options(self, ctx, deep):
        r = ctx.routine
        w = 0.5 if deep else 1.0
        options = []
        for feature, kind, weight in (("float", "float", 1.2), ("dynarray", "dynarray", 1.2),
                                      ("ustrings", "ustring", 0.9), ("pointers", "pointers", 0.7),
                                      ("for-in", "forin", 0.9), ("divmod64", "divmod64", 0.8),
                                      ("rotate", "rotate", 0.7), ("bigcase", "bigcase", 0.6),
                                      ("typed-const", "typedconst", 0.5), ("procvars", "procvar", 0.6)):
            if self.has(feature):
                options.append((kind, weight * w))
        if self.has("properties") and self.classes and not r.pure:
            options.append(("property", 0.7 * w))
        if self.has("repeat-exit") and not deep:
            options.append(("repeatx", 0.5))
        return options

    # Constructs that keep the range checks of their region: their indexes are
    # reduced into range, their stores keep in range (or fail legitimately).
    RANGE_CHECKED = ("float", "dynarray", "forin", "bigcase", "typedconst", "ustring", "rotate", "pointers")

    def unchecked(self, ctx, out, kind, indent):
        """Runs a version-3 construct with the overflow checks off (and the
        range checks too, but for the constructs of RANGE_CHECKED)."""
        checks = (ctx.checks[0] and kind in self.RANGE_CHECKED, False)
        uctx = ctx.copy(checks=checks)
        out.mark(checks)
        getattr(self, "x_" + kind)(uctx, out, indent)
        out.mark(ctx.checks)

    def st_float(self, ctx, out, indent):
        self.unchecked(ctx, out, "float", indent)

    def x_float(self, ctx, out, indent):
        a = self.priv(ctx, "fa", "Double")
        b = self.priv(ctx, "fb", "Double")
        s = self.priv(ctx, "fs", "Single")
        out.add(indent, "%s := LongInt((%s) and 65535) / %d;" % (a, self.ie(ctx), self.pick([1, 3, 64, 10, 7])))
        out.add(indent, "%s := %s * %s - LongInt((%s) and 1023);" % (b, a, self.pick(["0.75", "1.5", "0.1", "2"]),
                                                                     self.ie(ctx)))
        out.add(indent, "%s := (%s) and 4095;" % (s, self.ie(ctx)))
        names = [a, b]
        for _ in range(self.rng.randint(2, 6)):
            x = self.pick(names)
            y = self.pick(names)
            kind = self.weighted([("muldiv", 2), ("sqrt", 1), ("lin", 2), ("single", 1.5), ("intfrac", 0.5),
                                  ("sub", 1), ("call", 1), ("cond", 1), ("int", 1)])
            if kind == "muldiv":
                out.add(indent, "%s := %s * %s / (Abs(%s) + 1.0);" % (x, x, y, y))
            elif kind == "sqrt":
                out.add(indent, "%s := Sqrt(Abs(%s)) + %s * 0.5;" % (x, x, y))
            elif kind == "lin":
                out.add(indent, "%s := %s * %s + %s * %s;" % (x, x, self.pick(["0.75", "0.3", "1.25"]), y,
                                                             self.pick(["0.25", "0.6", "-0.5"])))
            elif kind == "single":
                out.add(indent, "%s := %s / %s + %s;" % (s, x, self.pick(["3", "7.5", "0.25"]), s))
                out.add(indent, "%s := %s * %s - %s;" % (x, s, s, y))
            elif kind == "intfrac":
                out.add(indent, "%s := Int(%s) + Frac(%s);" % (x, x, y))
            elif kind == "sub":
                out.add(indent, "%s := %s - %s * %s;" % (x, y, x, self.pick(["0.5", "1.0", "3.0"])))
            elif kind == "call":
                out.add(indent, "%s := FMix(%s, %s);" % (x, x, s))
            elif kind == "cond":
                out.add(indent, "if %s %s %s then %s := %s + 1.5 else %s := %s - 0.25;" % (
                    x, self.pick(["<", "<=", ">", ">=", "="]), y, y, y, x, x))
            else:
                out.add(indent, "%s := %s + LongInt((%s) and 255);" % (x, x, self.ie(ctx)))
            # Keep the values finite and far from the range of Int64.
            out.add(indent, "while Abs(%s) > 100000.0 do %s := %s * 0.0001;" % (x, x, x))
            out.add(indent, "while Abs(%s) > 100000.0 do %s := %s * 0.0001;" % (s, s, s))
        for x in names:
            if self.chance(0.5):
                self.mix(ctx, out, indent, "Int64(Trunc(%s * 1048576.0))" % x)
            elif self.chance(0.5):
                bits = self.priv(ctx, "q" + x[-1], "QWord absolute %s" % x)
                self.mix(ctx, out, indent, bits)
            else:
                self.mix(ctx, out, indent, "Int64(Round(%s * 64))" % x)
        if self.chance(0.5):
            bits = self.priv(ctx, "qs", "Cardinal absolute %s" % s)
            self.mix(ctx, out, indent, bits)
        else:
            self.mix(ctx, out, indent, "Int64(Trunc(%s * 256))" % s)
        self.mix(ctx, out, indent, "Ord(%s < %s)" % (a, b))

    def st_dynarray(self, ctx, out, indent):
        self.unchecked(ctx, out, "dynarray", indent)

    def dyn_index(self, ctx, arr):
        return "(%s and 255) mod Length(%s)" % (self.ie(ctx), arr)

    def x_dynarray(self, ctx, out, indent):
        kind = self.weighted([("plain", 3), ("nested", 1.5), ("records", 1.5 if self.records else 0)])
        i = self.priv(ctx, "di", "LongInt")
        j = self.priv(ctx, "dj", "LongInt")
        if kind == "plain":
            a = self.priv(ctx, "da", "TDynL")
            b = self.priv(ctx, "db", "TDynL")
            out.add(indent, "SetLength(%s, 1 + ((%s) and 7));" % (a, self.ie(ctx)))
            out.add(indent, "for %s := 0 to High(%s) do %s[%s] := LongInt(%s) + %s;" % (
                i, a, a, i, self.ie(ctx), i))
            out.add(indent, "%s := nil;" % b)
            for _ in range(self.rng.randint(2, 5)):
                op = self.weighted([("store", 2), ("copy", 1.5), ("fill", 1), ("grow", 1), ("alias", 0.7),
                                    ("sum", 1), ("swap", 0.5)])
                if op == "store":
                    out.add(indent, "%s[%s] := %s[%s] %s LongInt(%s);" % (
                        a, self.dyn_index(ctx, a), a, self.dyn_index(ctx, a), self.pick(["+", "xor", "-"]),
                        self.ie(ctx)))
                elif op == "copy":
                    out.add(indent, "%s := (%s and 255) mod Length(%s);" % (i, self.ie(ctx), a))
                    out.add(indent, "%s := Copy(%s, %s, (%s and 255) mod (Length(%s) - %s + 1));" % (
                        b, a, i, self.ie(ctx), a, i))
                elif op == "fill":
                    out.add(indent, "DynFill(%s, (%s) and 7, LongInt(%s));" % (b, self.ie(ctx), self.ie(ctx)))
                elif op == "grow":
                    out.add(indent, "SetLength(%s, 1 + ((%s) and 15));" % (a, self.ie(ctx)))
                elif op == "alias":
                    # Dynamic arrays are references: a store through the copy shows in the original.
                    out.add(indent, "%s := %s;" % (b, a))
                    out.add(indent, "%s[High(%s)] := %s[0] + 1;" % (b, b, a))
                elif op == "sum":
                    self.mix(ctx, out, indent, "DynSum(%s)" % self.pick([a, b]))
                else:
                    out.add(indent, "if Length(%s) > 1 then begin %s := %s[0]; %s[0] := %s[High(%s)]; "
                                    "%s[High(%s)] := %s; end;" % (a, j, a, a, a, a, a, a, j))
            out.add(indent, "%s := HDynL(%s, %s);" % (ctx.routine.hashvar.name, ctx.routine.hashvar.name, a))
            out.add(indent, "%s := HDynL(%s, %s);" % (ctx.routine.hashvar.name, ctx.routine.hashvar.name, b))
            self.mix(ctx, out, indent, "Length(%s) * 16 + High(%s)" % (a, b))
        elif kind == "nested":
            n = self.priv(ctx, "dn", "TDynLL")
            out.add(indent, "SetLength(%s, 1 + ((%s) and 3));" % (n, self.ie(ctx)))
            out.add(indent, "for %s := 0 to High(%s) do" % (i, n))
            out.add(indent, "begin")
            out.add(indent + 1, "SetLength(%s[%s], 1 + (%s + LongInt(%s)) and 3);" % (n, i, i, self.ie(ctx)))
            out.add(indent + 1, "for %s := 0 to High(%s[%s]) do %s[%s][%s] := %s * %d + %s;" % (
                j, n, i, n, i, j, i, self.rng.randint(2, 9), j))
            out.add(indent, "end;")
            for _ in range(self.rng.randint(1, 3)):
                out.add(indent, "%s := (%s and 255) mod Length(%s);" % (i, self.ie(ctx), n))
                out.add(indent, "%s[%s, (%s and 255) mod Length(%s[%s])] := LongInt(%s);" % (
                    n, i, self.ie(ctx), n, i, self.ie(ctx)))
                if self.chance(0.4):
                    out.add(indent, "%s[%s] := Copy(%s[(%s and 255) mod Length(%s)]);" % (
                        n, i, n, self.ie(ctx), n))
            out.add(indent, "for %s := 0 to High(%s) do %s := HDynL(%s, %s[%s]);" % (
                i, n, ctx.routine.hashvar.name, ctx.routine.hashvar.name, n, i))
        else:
            rec = self.records[0]
            d = self.priv(ctx, "dr", "TDynR")
            out.add(indent, "SetLength(%s, 1 + ((%s) and 3));" % (d, self.ie(ctx)))
            fields = [(f, t) for f, t in rec.fields if t.kind in ("int", "bool", "char", "enum", "sstr", "astr")]
            for _ in range(self.rng.randint(1, 4)):
                if not fields:
                    break
                f, t = self.pick(fields)
                self.budget = 8
                v = self.value(ctx, t, 1)
                if v is None:
                    continue
                out.add(indent, "%s[%s].%s := %s;" % (d, self.dyn_index(ctx, d), f, v))
            if self.chance(0.5):
                out.add(indent, "SetLength(%s, Length(%s) + 1);" % (d, d))
            out.add(indent, "for %s := 0 to High(%s) do %s := H%s(%s, %s[%s]);" % (
                i, d, ctx.routine.hashvar.name, rec.name, ctx.routine.hashvar.name, d, i))

    def st_ustring(self, ctx, out, indent):
        self.unchecked(ctx, out, "ustring", indent)

    def x_ustring(self, ctx, out, indent):
        a = self.priv(ctx, "ua", "AnsiString")
        u = self.priv(ctx, "uu", "UnicodeString")
        p = self.priv(ctx, "up", "LongInt")
        src = None
        if self.strs:
            self.budget = 8
            src = self.str_expr(ctx, 1)[0]
        lit = "'%s'" % "".join(self.pick("abcxyzKLM019") for _ in range(self.rng.randint(1, 6)))
        out.add(indent, "%s := %s;" % (a, "Copy(%s + %s, 1, 30)" % (lit, src) if src else lit))
        out.add(indent, "%s := UnicodeString(%s) + '%s';" % (u, a, self.pick(["u", "vw", "abc"])))
        for _ in range(self.rng.randint(2, 5)):
            op = self.weighted([("insert", 1), ("delete", 1), ("pos", 1.5), ("cmp", 1), ("char", 1),
                                ("num", 1 if self.has("sysutils") else 0), ("conv", 1), ("case", 0.5 if
                                                                                        self.has("sysutils") else 0),
                                ("setch", 1), ("val", 0.5)])
            if op == "insert":
                t = self.pick([a, u])
                out.add(indent, "if Length(%s) < 40 then Insert('%s', %s, 1 + ((%s) and 7));" % (
                    t, self.pick(["ab", "Z", "019"]), t, self.ie(ctx)))
            elif op == "delete":
                t = self.pick([a, u])
                out.add(indent, "Delete(%s, 1 + ((%s) and 7), (%s) and 3);" % (t, self.ie(ctx), self.ie(ctx)))
            elif op == "pos":
                out.add(indent, "%s := Pos(Copy(%s, 1 + ((%s) and 3), 2), %s);" % (p, a, self.ie(ctx), a))
                self.mix(ctx, out, indent, p)
                out.add(indent, "%s := Pos('%s', %s);" % (p, self.pick(["a", "b", "Z", "x1"]), u))
                self.mix(ctx, out, indent, p)
            elif op == "cmp":
                self.mix(ctx, out, indent, "Ord(%s %s AnsiString(%s)) + 2 * Ord(%s %s UnicodeString(%s))" % (
                    a, self.pick(["<", "=", ">=", "<>"]), u, u, self.pick(["<", "=", ">", "<="]), a))
            elif op == "char":
                t = self.pick([a, u])
                out.add(indent, "if Length(%s) > 0 then %s := Ord(%s[1 + ((%s) and 255) mod Length(%s)]) "
                                "else %s := -1;" % (t, p, t, self.ie(ctx), t, p))
                self.mix(ctx, out, indent, p)
            elif op == "num":
                out.add(indent, "%s := StrToInt(IntToStr(%s));" % (p, "LongInt(%s)" % self.ie(ctx)))
                self.mix(ctx, out, indent, p)
                out.add(indent, "%s := Copy(%s + IntToStr(%s), 1, 40);" % (a, a, self.ie(ctx)))
            elif op == "conv":
                if self.chance(0.5):
                    out.add(indent, "%s := Copy(AnsiString(%s) + %s, 1, 40);" % (a, u, a))
                else:
                    out.add(indent, "%s := Copy(UnicodeString(%s) + %s, 1, 40);" % (u, a, u))
            elif op == "case":
                out.add(indent, "%s := %s(%s);" % (a, self.pick(["UpperCase", "LowerCase", "Trim"]), a))
            elif op == "setch":
                t = self.pick([a, u])
                out.add(indent, "if Length(%s) > 0 then %s[1 + ((%s) and 255) mod Length(%s)] := '%s';" % (
                    t, t, self.ie(ctx), t, self.pick("aqZ5")))
            else:
                out.add(indent, "%s := 0;" % self.priv(ctx, "uv", "LongInt"))
                out.add(indent, "Val(Copy(%s, 1, 3), %s, %s);" % (a, self.priv(ctx, "uv", "LongInt"), p))
                self.mix(ctx, out, indent, "%s * 256 + %s" % (self.priv(ctx, "uv", "LongInt"), p))
        out.add(indent, "%s := HUStr(HAStr(%s, %s), %s);" % (ctx.routine.hashvar.name, ctx.routine.hashvar.name,
                                                           a, u))

    def st_pointers(self, ctx, out, indent):
        self.unchecked(ctx, out, "pointers", indent)

    def x_pointers(self, ctx, out, indent):
        h = ctx.routine.hashvar.name
        kind = self.weighted([("newrec", 2 if self.records else 0), ("addr", 1.5), ("newarr", 1 if self.arrays else 0)])
        if kind == "addr":
            v = self.priv(ctx, "pv", "Int64")
            pv = self.priv(ctx, "pp", "^Int64")
            out.add(indent, "%s := %s;" % (v, self.ie(ctx, 2, False)))
            out.add(indent, "%s := @%s;" % (pv, v))
            for _ in range(self.rng.randint(1, 3)):
                out.add(indent, "%s^ := %s^ %s %s;" % (pv, pv, self.pick(["+", "xor", "-"]), self.ie(ctx)))
                if self.chance(0.4):
                    out.add(indent, "%s := %s + 1;" % (v, v))
            self.mix(ctx, out, indent, "%s^" % pv)
            return
        if kind == "newrec":
            ty = self.pick(self.records)
            p = self.priv(ctx, "pr" + ty.name[-1], "P%s" % ty.name)
            text = "%s^" % p
        else:
            ty = self.pick(self.arrays)
            p = self.priv(ctx, "pa" + ty.name[4:], "P%s" % ty.name)
            text = "%s^" % p
        out.add(indent, "New(%s);" % p)
        self.init_code(ctx, out, indent, text, ty)
        leaves = []

        def walk(t, txt):
            if t.kind == "rec":
                for n, ft in t.fields:
                    walk(ft, "%s.%s" % (txt, n))
            elif t.kind == "arr":
                walk(t.elem, "%s[%d]" % (txt, self.rng.randint(t.lo, t.hi)))
            elif t.kind in ("int", "bool", "char", "enum"):
                leaves.append((txt, t))
        walk(ty, text)
        for _ in range(self.rng.randint(1, 3)):
            if not leaves:
                break
            txt, t = self.pick(leaves)
            self.budget = 8
            v = self.value(ctx, t, 1)
            if v is not None:
                out.add(indent, "%s := %s;" % (txt, v))
        cands = [v for v in self.visible(ctx.routine) if v.ty is ty and v.writable()
                 and v.where in ("local", "global") and not (ctx.routine.pure and v.owner is not ctx.routine)]
        if cands and self.chance(0.6):
            c = self.pick(cands)
            if self.chance(0.5):
                out.add(indent, "%s := %s;" % (text, c.name))
            else:
                out.add(indent, "%s := %s;" % (c.name, text))
        out.add(indent, "%s := H%s(%s, %s);" % (h, ty.name, h, text))
        out.add(indent, "Dispose(%s);" % p)

    def st_forin(self, ctx, out, indent):
        self.unchecked(ctx, out, "forin", indent)

    def x_forin(self, ctx, out, indent):
        kinds = [("arr", 2), ("str", 1 if self.strs else 0), ("set", 1 if self.sets else 0),
                 ("dyn", 0.7 if self.has("dynarray") else 0)]
        kind = self.weighted(kinds)
        if kind == "arr":
            d = self.designator(ctx, lambda t: t.kind == "arr" and t.elem.kind in ("int", "char", "enum", "bool"),
                                depth=1)
            if d is None:
                return
            coll, ety = d[0], d[1].elem
            elem = self.priv(ctx, "e" + ety.name.lower(), ety.name)
            val = ety.ordinal_text(elem)
        elif kind == "str":
            d = self.designator(ctx, lambda t: t.kind in ("sstr", "astr"), depth=1)
            if d is None:
                return
            coll = d[0]
            elem = self.priv(ctx, "ec", "Char")
            val = "Ord(%s)" % elem
        elif kind == "set":
            st = self.pick(self.sets)
            coll = self.set_expr(ctx, st, 1)
            if st.base.kind == "enum":
                elem = self.priv(ctx, "ee", "TE")
                val = "Ord(%s)" % elem
            else:
                elem = self.priv(ctx, "eb", "Byte")
                val = elem
        else:
            coll = self.priv(ctx, "da", "TDynL")
            out.add(indent, "DynFill(%s, (%s) and 7, LongInt(%s));" % (coll, self.ie(ctx), self.ie(ctx)))
            elem = self.priv(ctx, "el", "LongInt")
            val = elem
        h = ctx.routine.hashvar.name
        out.add(indent, "for %s in %s do" % (elem, coll))
        out.add(indent, "begin")
        self.mix(ctx, out, indent + 1, val)
        if self.chance(0.3):
            out.add(indent + 1, "if (%s and 7) = %d then Break;" % (val, self.rng.randint(0, 7)))
        if self.chance(0.2):
            out.add(indent + 1, "if (%s and 3) = %d then Continue;" % (val, self.rng.randint(0, 3)))
        if self.chance(0.5):
            out.add(indent + 1, "%s := %s + 1;" % (h, h))
        out.add(indent, "end;")

    def st_divmod64(self, ctx, out, indent):
        self.unchecked(ctx, out, "divmod64", indent)

    def x_divmod64(self, ctx, out, indent):
        s = self.priv(ctx, "ms", "Int64")
        u = self.priv(ctx, "mu", "QWord")
        ds = self.priv(ctx, "mds", "Int64")
        du = self.priv(ctx, "mdu", "QWord")
        # Divisors are never 0 nor -1 (Low(Int64) div -1 overflows).
        sign = self.pick(["", "-"])
        out.add(indent, "%s := %s(((%s) and %s) + 2);" % (ds, sign, self.ie(ctx), self.pick(["1023", "15", "$FFFFFF"])))
        out.add(indent, "%s := (QWord(%s) and %s) + 1;" % (du, self.ie(ctx), self.pick(["$FFFF", "7", "$FFFFFFFFFF"])))
        if self.chance(0.3):
            out.add(indent, "%s := %s or QWord(%s);" % (du, du, self.ie(ctx)))
        out.add(indent, "%s := Int64(%s);" % (s, self.ie(ctx, 2, False)))
        out.add(indent, "%s := QWord(%s);" % (u, self.ie(ctx, 2, False)))
        for _ in range(self.rng.randint(2, 5)):
            op = self.weighted([("sdiv", 1), ("smod", 1), ("udiv", 1), ("umod", 1), ("narrow", 1), ("mixed", 0.5)])
            if op == "sdiv":
                self.mix(ctx, out, indent, "%s div %s" % (s, ds))
            elif op == "smod":
                self.mix(ctx, out, indent, "%s mod %s" % (s, ds))
            elif op == "udiv":
                self.mix(ctx, out, indent, "%s div %s" % (u, du))
            elif op == "umod":
                self.mix(ctx, out, indent, "%s mod %s" % (u, du))
            elif op == "narrow":
                self.mix(ctx, out, indent, "LongInt(%s) %s LongInt(%s)" % (s, self.pick(["div", "mod"]), ds))
                self.mix(ctx, out, indent, "Cardinal(%s) %s (Cardinal(%s) or 1)" % (u, self.pick(["div", "mod"]), du))
            else:
                out.add(indent, "%s := %s div %s + %s mod %s;" % (s, s, ds, s, ds))
                out.add(indent, "%s := %s mod %s * 3 + %s div %s;" % (u, u, du, u, du))
        self.mix(ctx, out, indent, s)
        self.mix(ctx, out, indent, u)

    def st_rotate(self, ctx, out, indent):
        self.unchecked(ctx, out, "rotate", indent)

    ROTATES = [("Byte", 8, "RolByte", "RorByte"), ("Word", 16, "RolWord", "RorWord"),
               ("Cardinal", 32, "RolDWord", "RorDWord"), ("QWord", 64, "RolQWord", "RorQWord")]
    SARS = [("ShortInt", 8, "SarShortint"), ("SmallInt", 16, "SarSmallint"), ("LongInt", 32, "SarLongint"),
            ("Int64", 64, "SarInt64")]

    def x_rotate(self, ctx, out, indent):
        for _ in range(self.rng.randint(2, 5)):
            op = self.weighted([("rot", 2), ("sar", 1.5), ("shift", 2)])
            if self.chance(0.5):
                count = str(self.rng.randint(0, 63))
            else:
                count = "((%s) and 63)" % self.ie(ctx, 0)
            if op == "rot":
                t, bits, rol, ror = self.pick(self.ROTATES)
                self.mix(ctx, out, indent, "%s(%s(%s), %s and %d)" % (self.pick([rol, ror]), t, self.ie(ctx, 2, False),
                                                                     count, bits - 1))
            elif op == "sar":
                t, bits, sar = self.pick(self.SARS)
                self.mix(ctx, out, indent, "%s(%s(%s), %s and %d)" % (sar, t, self.ie(ctx, 2, False), count, bits - 1))
            else:
                t = self.pick(INT_TYPES)
                v = self.priv(ctx, "sh" + t.name.lower(), t.name)
                out.add(indent, "%s := %s(%s);" % (v, t.name, self.ie(ctx, 2, False)))
                # The operand is widened to 32 bits at least: counts stay below that width.
                width = 64 if t.bits == 64 else 32
                self.mix(ctx, out, indent, "%s %s (%s and %d)" % (v, self.pick(["shl", "shr"]), count, width - 1))

    def st_bigcase(self, ctx, out, indent):
        self.unchecked(ctx, out, "bigcase", indent)

    def x_bigcase(self, ctx, out, indent):
        span = self.pick([64, 256, 1024, 100000])
        t = self.pick(["LongInt", "Int64", "QWord", "Word", "Cardinal"]) if span <= 65535 else \
            self.pick(["LongInt", "Int64", "Cardinal"])
        base = self.pick([0, 0, 1000, 1 << 33]) if t in ("Int64", "QWord") else 0
        sel = "%s(((%s) and %d) mod %d + %d)" % (t, self.ie(ctx, 2, False), (1 << 20) - 1, span, base)
        points = sorted(self.rng.sample(range(span), min(span, self.rng.randint(8, 40))))
        labels = []
        i = 0
        while i < len(points):
            if i + 1 < len(points) and self.chance(0.3):
                labels.append("%d..%d" % (points[i] + base, points[i + 1] + base))
                i += 2
            else:
                labels.append(str(points[i] + base))
                i += 1
        self.rng.shuffle(labels)
        groups = []
        while labels:
            n = self.rng.randint(1, 3)
            groups.append(labels[:n])
            labels = labels[n:]
        h = ctx.routine.hashvar.name
        out.add(indent, "case %s of" % sel)
        for g in groups:
            out.add(indent + 1, "%s: %s := %s * 3 + %d;" % (", ".join(g), h, h, self.rng.randint(1, 999)))
        if self.chance(0.7):
            out.add(indent + 1, "else %s := %s xor %d;" % (h, h, self.rng.randint(1, 999)))
        out.add(indent, "end;")

    def st_typedconst(self, ctx, out, indent):
        self.unchecked(ctx, out, "typedconst", indent)

    def x_typedconst(self, ctx, out, indent):
        r = ctx.routine
        consts = getattr(r, "typed_consts", None)
        if consts is None:
            consts = r.typed_consts = []
            n = self.pick([4, 8, 16])
            t = self.pick(["LongInt", "Int64", "Word", "ShortInt"])
            lo, hi = {"LongInt": (-10**9, 10**9), "Int64": (-10**15, 10**15), "Word": (0, 65535),
                      "ShortInt": (-128, 127)}[t]
            name = "%sxtc" % r.name.replace(".", "_").lower()
            consts.append("%s: array[0..%d] of %s = (%s);" % (
                name, n - 1, t, ", ".join(str(self.rng.randint(lo, hi)) for _ in range(n))))
            consts.append("%sxtk: Int64 = %d;" % (name, self.rng.randint(-10**12, 10**12)))
            consts.append("%sxts: string[8] = '%s';" % (name, "".join(self.pick("abcdef") for _ in range(5))))
            r.typed_const_info = (name, n)
        name, n = r.typed_const_info
        self.mix(ctx, out, indent, "%s[(%s) and %d]" % (name, self.ie(ctx), n - 1))
        if self.chance(0.5):
            self.mix(ctx, out, indent, "%sxtk + %s[%d]" % (name, name, self.rng.randrange(n)))
        if self.chance(0.5):
            self.mix(ctx, out, indent, "Ord(%sxts[1 + ((%s) and 3)])" % (name, self.ie(ctx)))

    def st_property(self, ctx, out, indent):
        self.unchecked(ctx, out, "property", indent)

    def x_property(self, ctx, out, indent):
        r = ctx.routine
        own = r.top().cls is not None and r.parent is None
        obj = "Self" if own and self.chance(0.5) else "gObj[LongInt(%s and 3) mod 3]" % self.ie(ctx)
        prefix = "" if obj == "Self" and self.chance(0.5) else obj + "."
        for _ in range(self.rng.randint(1, 3)):
            op = self.weighted([("set", 2), ("get", 2), ("field", 1), ("items", 1), ("inc", 0.5)])
            if op == "set":
                out.add(indent, "%sPVal := LongInt(%s);" % (prefix, self.ie(ctx, 2, False)))
            elif op == "get":
                self.mix(ctx, out, indent, "%sPVal" % prefix)
            elif op == "field":
                out.add(indent, "%sPRaw := %sPRaw + %s;" % (prefix, prefix, self.ie(ctx)))
                self.mix(ctx, out, indent, "%sPRaw" % prefix)
            elif op == "items":
                out.add(indent, "%sPItems[(%s) and 3] := Int64(%s);" % (prefix, self.ie(ctx), self.ie(ctx)))
                self.mix(ctx, out, indent, "%sPItems[(%s) and 3]" % (prefix, self.ie(ctx)))
            else:
                out.add(indent, "%sPVal := %sPVal + 1;" % (prefix, prefix))

    # ---- text ----------------------------------------------------------
    def init_code(self, ctx, out, indent, text, ty, depth=0):
        """Statements that give every part of a variable a defined value."""
        if ty.kind == "rec":
            for n, t in ty.fields:
                self.init_code(ctx, out, indent, "%s.%s" % (text, n), t, depth)
        elif ty.kind == "arr":
            v = "ii%d" % depth
            ctx.routine.init_vars = max(getattr(ctx.routine, "init_vars", 0), depth + 1)
            out.add(indent, "for %s := %d to %d do" % (v, ty.lo, ty.hi))
            out.add(indent, "begin")
            self.init_code(ctx, out, indent + 1, "%s[%s]" % (text, v), ty.elem, depth + 1)
            out.add(indent, "end;")
        elif ty.kind == "int":
            if ty.sub:
                out.add(indent, "%s := %d;" % (text, self.rng.randint(ty.lo, ty.hi)))
            else:
                out.add(indent, "%s := %s;" % (text, self.rng.randint(max(ty.lo, -1000), min(ty.hi, 100000))))
        elif ty.kind == "bool":
            out.add(indent, "%s := %s;" % (text, self.pick(["True", "False"])))
        elif ty.kind == "char":
            out.add(indent, "%s := '%s';" % (text, self.pick("abcxyzAB09")))
        elif ty.kind == "enum":
            out.add(indent, "%s := e%d;" % (text, self.rng.randrange(self.enum.count)))
        elif ty.kind == "set":
            out.add(indent, "%s := %s;" % (text, self.const_set(ty)))
        elif ty.kind in ("sstr", "astr"):
            out.add(indent, "%s := '%s';" % (text, "".join(self.pick("abcdefghijk") for _ in
                                                           range(self.rng.randint(1, 8)))))

    def const_set(self, ty):
        values = sorted(self.rng.sample(range(ty.count), self.rng.randint(0, min(3, ty.count))))
        return "[%s]" % ", ".join(("e%d" if ty.base.kind == "enum" else "%d") % i for i in values)

    def hash_code(self, out, indent, h, text, ty):
        """Statements that mix the value of a variable into the QWord h."""
        if ty.kind == "open":
            out.add(indent, "%s := HOpen%s(%s, %s);" % (h, ty.elem.name, h, text))
        elif ty.kind in ("rec", "arr", "set", "sstr", "astr"):
            out.add(indent, "%s := H%s(%s, %s);" % (h, ty.name, h, text))
        else:
            out.add(indent, "%s := (%s xor %s) * %s;" % (h, h, ty.ordinal_text(text), FNV))

    def hash_helpers(self, out):
        """A function per composite type that mixes a value into a checksum."""
        out.mark((False, False))
        done = set()
        for ty in self.strs + self.types:
            if ty.kind not in ("rec", "arr", "set", "sstr", "astr") or ty.name in done:
                continue
            done.add(ty.name)
            out.add(0, "function H%s(h: QWord; const v: %s): QWord;" % (ty.name, ty.name))
            if ty.kind in ("arr", "set", "sstr", "astr"):
                out.add(0, "var i: LongInt;")
            out.add(0, "begin")
            if ty.kind == "rec":
                for n, t in ty.fields:
                    self.hash_code(out, 1, "h", "v.%s" % n, t)
            elif ty.kind == "arr":
                out.add(1, "for i := %d to %d do" % (ty.lo, ty.hi))
                out.add(1, "begin")
                self.hash_code(out, 2, "h", "v[i]", ty.elem)
                out.add(1, "end;")
            elif ty.kind == "set":
                if ty.base.kind == "enum":
                    out.add(1, "for i := 0 to %d do" % (ty.count - 1))
                    out.add(2, "if TE(i) in v then h := (h xor QWord(i + 1)) * %s;" % FNV)
                else:
                    out.add(1, "for i := 0 to %d do" % (ty.count - 1))
                    out.add(2, "if i in v then h := (h xor QWord(i + 1)) * %s;" % FNV)
            else:
                out.add(1, "h := (h xor QWord(Length(v))) * %s;" % FNV)
                out.add(1, "for i := 1 to Length(v) do")
                out.add(2, "h := (h xor QWord(Ord(v[i]))) * %s;" % FNV)
            out.add(1, "H%s := h;" % ty.name)
            out.add(0, "end;")
            out.add(0, "")
        for ty in self.opens:
            out.add(0, "function HOpen%s(h: QWord; const v: array of %s): QWord;" % (ty.elem.name, ty.elem.name))
            out.add(0, "var i: LongInt;")
            out.add(0, "begin")
            out.add(1, "for i := 0 to High(v) do")
            out.add(2, "h := (h xor %s) * %s;" % (ty.elem.ordinal_text("v[i]"), FNV))
            out.add(1, "HOpen%s := h;" % ty.elem.name)
            out.add(0, "end;")
            out.add(0, "")

    def signature(self, r, qualified):
        name = r.name if qualified else (r.method or r.name)
        params = []
        for p in r.params:
            prefix = {"value": "", "var": "var ", "const": "const ", "out": "out "}[p.mode]
            params.append("%s%s: %s" % (prefix, p.name, p.ty.name))
        text = "%s %s" % ("function" if r.result else "procedure", name)
        if params:
            text += "(%s)" % "; ".join(params)
        if r.result:
            text += ": %s" % r.result.name
        text += ";"
        return text

    def emit_routine(self, r, out, indent=0):
        # Nested routines first: the body may call them.
        nested = Out()
        for n in r.nested:
            self.emit_routine(n, nested, indent + 1)
            r.nested_declared.append(n)
        ctx = Ctx(r, r.checks)
        body = Out()
        # Prologue: out parameters and the result first, then the locals, then the fuel.
        pro = Out()
        pro.mark((False, False))
        for p in r.params:
            if p.mode == "out":
                self.init_code(ctx, pro, indent + 1, p.name, p.ty)
        if r.result is not None:
            self.init_code(ctx, pro, indent + 1, "Result", r.result)
        for v in r.locals:
            if not v.loop:
                self.init_code(ctx, pro, indent + 1, v.name, v.ty)
        if not r.pure:
            pro.add(indent + 1, "Dec(gFuel);")
            pro.add(indent + 1, "if gFuel < 0 then Exit;")
        pro.mark(r.checks)
        resvar = None
        if r.result is not None:
            resvar = Var("Result", r.result, "result", owner=r)
            r.locals.insert(0, resvar)
        if getattr(r, "inherits", None) is not None and self.chance(0.6):
            args = [p.name for p in r.params]
            call = "inherited %s(%s)" % (r.method, ", ".join(args)) if args else "inherited %s" % r.method
            if r.result is not None:
                body.add(indent + 1, "Result := %s;" % call)
            else:
                body.add(indent + 1, "%s;" % call)
        self.block(ctx, body, indent + 1, r.stmts)
        epi = Out()
        epi.mark((False, False))
        h = r.hashvar.name
        for v in r.params + r.locals:
            if v.loop or v is r.hashvar or v.ty.kind == "obj":
                continue
            self.hash_code(epi, indent + 1, h, v.name, v.ty)
        if r.cls is not None and r.parent is None:
            epi.add(indent + 1, "%s := Hash(%s);" % (h, h))
        if not r.pure:
            epi.add(indent + 1, "WriteLn('%s ', %s);" % (r.name, h))
        elif r.result.kind == "int":
            # A pure function has no output; its checksum goes into its result.
            epi.add(indent + 1, "Result := Result xor %s(%s and 3);" % (r.result.name, h))
        if resvar is not None:
            r.locals.remove(resvar)
        out.mark(r.checks)
        out.add(indent, self.signature(r, True) + (" inline;" if r.inline and r.cls is None else ""))
        init_vars = getattr(r, "init_vars", 0)
        if getattr(r, "typed_consts", None):
            out.add(indent, "const")
            for c in r.typed_consts:
                out.add(indent + 1, c)
        if r.locals or init_vars:
            out.add(indent, "var")
            for v in r.locals:
                out.add(indent + 1, "%s: %s;" % (v.name, v.ty.name))
            for i in range(init_vars):
                out.add(indent + 1, "ii%d: LongInt;" % i)
        out.extend(nested)
        out.mark(r.checks)
        out.add(indent, "begin")
        out.extend(pro)
        out.extend(body)
        out.extend(epi)
        out.mark(r.checks)
        out.add(indent, "end;")
        out.add(indent, "")

    def generate(self):
        self.feat = {}
        # Some programs go without SysUtils: a check failure then ends the program.
        if self.chance(0.15):
            self.feat["sysutils"] = False
        self.build_types()
        self.build_globals()
        self.build_routines()
        # Bodies are generated in text order, so that a routine calls only what precedes it.
        for r in self.all_routines:
            r.nested_declared_final = list(r.nested)
        out = Out()
        out.add(0, "{ Generated by tools/randprog.py --seed %d (version %d)%s }" % (
            self.seed, VERSION, "".join(" --without %s" % w for w in sorted(self.without))))
        out.add(0, "{$mode objzrk}")
        out.add(0, "{$inline on}")
        out.add(0, "program randprog;")
        if self.has("sysutils"):
            out.add(0, "uses SysUtils;")
        out.add(0, "type")
        for ty in self.types:
            out.add(1, ty.decl)
        if self.has("sysutils"):
            out.add(1, "EGen = class(Exception)")
        else:
            out.add(1, "EGen = class(TObject)")
        out.add(2, "Code: LongInt;")
        out.add(2, "constructor CreateCode(c: LongInt);")
        out.add(1, "end;")
        for c in self.classes:
            out.add(1, "%s = class%s" % (c.name, "(%s)" % c.parent.name if c.parent else ""))
            for f in c.fields:
                out.add(2, "%s: %s;" % (f.name, f.ty.name))
            if self.has("properties"):
                self.emit_property_decls(c, out)
            if c.parent is None:
                out.add(2, "constructor Create(x: Int64);")
            out.add(2, "function Hash(h: QWord): QWord; %s" % ("virtual;" if c.parent is None else "override;"))
            for m in c.methods:
                out.add(2, self.signature(m, False) + (" virtual;" if m.virtual else " override;"))
            out.add(1, "end;")
        out.add(0, "var")
        for v in self.globals:
            out.add(1, "%s: %s;" % (v.name, v.ty.name))
        out.add(1, "gFuel: LongInt;")
        if self.classes:
            out.add(1, "gObj: array[0..2] of TBase;")
        out.add(0, "")
        out.mark((False, False))
        out.add(0, "constructor EGen.CreateCode(c: LongInt);")
        out.add(0, "begin")
        if self.has("sysutils"):
            out.add(1, "inherited Create('gen');")
        out.add(1, "Code := c;")
        out.add(0, "end;")
        out.add(0, "")
        self.hash_helpers(out)
        self.emit_extra_helpers(out)
        self.emit_class_support(out)
        for p in self.pure_funcs:
            self.emit_routine(p, out)
        for r in self.toplevel:
            self.emit_routine(r, out)
        for c in self.classes:
            for m in c.methods:
                self.emit_routine(m, out)
        self.emit_main(out)
        return self.render(out)

    def emit_extra_helpers(self, out):
        """Routines the version-3 constructs call."""
        out.mark((False, False))
        if self.has("float"):
            out.add(0, "function FMix(a: Double; const b: Single): Double;%s" % (" inline;" if self.chance(0.5) else ""))
            out.add(0, "begin")
            out.add(1, "FMix := (a + b) * 0.5 - b * 0.125;")
            out.add(0, "end;")
            out.add(0, "")
        if self.has("dynarray") or self.has("for-in"):
            for name in ("TDynL",) if self.has("dynarray") else ():
                out.add(0, "function HDynL(h: QWord; const a: TDynL): QWord;")
                out.add(0, "var i: LongInt;")
                out.add(0, "begin")
                out.add(1, "h := (h xor QWord(Length(a))) * %s;" % FNV)
                out.add(1, "for i := 0 to High(a) do h := (h xor QWord(a[i])) * %s;" % FNV)
                out.add(1, "HDynL := h;")
                out.add(0, "end;")
                out.add(0, "")
                out.add(0, "procedure DynFill(var a: TDynL; n, seed: LongInt);")
                out.add(0, "var i: LongInt;")
                out.add(0, "begin")
                out.add(1, "SetLength(a, n + 1);")
                out.add(1, "for i := 0 to n do a[i] := seed * (i + 1) xor i;")
                out.add(0, "end;")
                out.add(0, "")
                out.add(0, "function DynSum(a: TDynL): Int64;%s" % (" inline;" if self.chance(0.5) else ""))
                out.add(0, "var i: LongInt;")
                out.add(0, "begin")
                out.add(1, "Result := 0;")
                out.add(1, "for i := Low(a) to High(a) do Result := Result + a[i] * (i + 1);")
                out.add(0, "end;")
                out.add(0, "")
        if self.has("procvars"):
            self.emit_procvar_helpers(out)
        if self.has("ustrings"):
            for name, ty in (("HAStr", "AnsiString"), ("HUStr", "UnicodeString")):
                out.add(0, "function %s(h: QWord; const s: %s): QWord;" % (name, ty))
                out.add(0, "var i: LongInt;")
                out.add(0, "begin")
                out.add(1, "h := (h xor QWord(Length(s))) * %s;" % FNV)
                out.add(1, "for i := 1 to Length(s) do h := (h xor QWord(Ord(s[i]))) * %s;" % FNV)
                out.add(1, "%s := h;" % name)
                out.add(0, "end;")
                out.add(0, "")

    def emit_procvar_helpers(self, out):
        bodies = ["a * 3 + b", "b div (Abs(a) + 1)", "(b xor a) shl (a and 7)", "b - a * a",
                  "Int64(QWord(b) shr (a and 31)) + a"]
        for i in range(3):
            out.add(0, "function ProcF%d(a: LongInt; b: Int64): Int64;" % i)
            out.add(0, "begin")
            out.add(1, "ProcF%d := %s;" % (i, self.pick(bodies)))
            out.add(0, "end;")
            out.add(0, "")

    def st_procvar(self, ctx, out, indent):
        self.unchecked(ctx, out, "procvar", indent)

    def x_procvar(self, ctx, out, indent):
        f = self.priv(ctx, "pf", "TPFun")
        g = self.priv(ctx, "pg", "array[0..2] of TPFun")
        out.add(indent, "%s := @ProcF%d;" % (f, self.rng.randrange(3)))
        out.add(indent, "%s[0] := @ProcF0; %s[1] := @ProcF1; %s[2] := %s;" % (g, g, g, f))
        for _ in range(self.rng.randint(1, 3)):
            op = self.weighted([("call", 2), ("pick", 1.5), ("cmp", 1), ("assign", 1)])
            if op == "call":
                self.mix(ctx, out, indent, "%s(LongInt(%s), %s)" % (f, self.ie(ctx), self.ie(ctx, 2, False)))
            elif op == "pick":
                self.mix(ctx, out, indent, "%s[(%s and 255) mod 3](%s, %s)" % (
                    g, self.ie(ctx), self.rng.randint(-50, 50), self.ie(ctx)))
            elif op == "cmp":
                self.mix(ctx, out, indent, "Ord(%s = %s[%d]) + 2 * Ord(Assigned(%s))" % (
                    f, g, self.rng.randrange(3), f))
            else:
                out.add(indent, "%s := %s[(%s and 255) mod 3];" % (f, g, self.ie(ctx)))

    def emit_property_decls(self, c, out):
        if c.parent is None:
            out.add(2, "fPVal: LongInt;")
            out.add(2, "fRaw: Int64;")
            out.add(2, "fItems: array[0..3] of Int64;")
            out.add(2, "function GetPVal: LongInt;")
            out.add(2, "procedure SetPVal(v: LongInt); virtual;")
            out.add(2, "function GetItem(i: LongInt): Int64;")
            out.add(2, "procedure SetItem(i: LongInt; v: Int64);")
            out.add(2, "property PVal: LongInt read GetPVal write SetPVal;")
            out.add(2, "property PRaw: Int64 read fRaw write fRaw;")
            out.add(2, "property PItems[i: LongInt]: Int64 read GetItem write SetItem;")
        elif c.parent.parent is None:
            out.add(2, "procedure SetPVal(v: LongInt); override;")

    def emit_property_code(self, out):
        k = self.rng.randint(1, 99)
        out.add(0, "function TBase.GetPVal: LongInt;")
        out.add(0, "begin")
        out.add(1, "GetPVal := fPVal xor %d;" % k)
        out.add(0, "end;")
        out.add(0, "")
        out.add(0, "procedure TBase.SetPVal(v: LongInt);")
        out.add(0, "begin")
        out.add(1, "fPVal := v and $%X;" % self.pick([0xFFFF, 0xFFFFFFF, 0xFF]))
        out.add(0, "end;")
        out.add(0, "")
        out.add(0, "function TBase.GetItem(i: LongInt): Int64;")
        out.add(0, "begin")
        out.add(1, "GetItem := fItems[i and 3] + i;")
        out.add(0, "end;")
        out.add(0, "")
        out.add(0, "procedure TBase.SetItem(i: LongInt; v: Int64);")
        out.add(0, "begin")
        out.add(1, "fItems[i and 3] := v %s;" % self.pick(["div 3", "xor 5", "- fRaw", "+ 0"]))
        out.add(0, "end;")
        out.add(0, "")
        out.add(0, "procedure TDer.SetPVal(v: LongInt);")
        out.add(0, "begin")
        out.add(1, "inherited SetPVal(v + %d);" % self.rng.randint(1, 9))
        out.add(1, "fRaw := fRaw + 1;")
        out.add(0, "end;")
        out.add(0, "")

    def emit_class_support(self, out):
        if not self.classes:
            return
        base = self.classes[0]
        out.add(0, "constructor TBase.Create(x: Int64);")
        out.add(0, "begin")
        fake = Routine("TBase.Create")
        fake.locals = []
        ctx = Ctx(fake, (False, False))
        for c in self.classes:
            for f in c.fields:
                # Fields of derived classes are zero in a TBase; the constructor sets all it can see.
                if c is base:
                    self.init_code(ctx, out, 1, f.name, f.ty)
        out.add(1, "%s := %s(x);" % (base.fields[0].name, base.fields[0].ty.name)
                if base.fields[0].ty.kind == "int" and not base.fields[0].ty.sub else "")
        if self.has("properties"):
            out.add(1, "fPVal := 0; fRaw := 0; fItems[0] := 0; fItems[1] := 0; fItems[2] := 0; fItems[3] := 0;")
        out.add(0, "end;")
        out.add(0, "")
        if self.has("properties"):
            self.emit_property_code(out)
        for c in self.classes:
            out.add(0, "function %s.Hash(h: QWord): QWord;" % c.name)
            out.add(0, "begin")
            if c.parent is not None:
                out.add(1, "h := inherited Hash(h);")
            else:
                out.add(1, "h := (h xor QWord(Length(ClassName))) * %s;" % FNV)
                if self.has("properties"):
                    out.add(1, "h := (h xor QWord(fPVal)) * %s;" % FNV)
                    out.add(1, "h := (h xor QWord(fRaw)) * %s;" % FNV)
                    out.add(1, "h := (h xor QWord(fItems[0] + fItems[1] * 3 + fItems[2] * 5 + fItems[3] * 7)) * %s;"
                            % FNV)
            for f in c.fields:
                self.hash_code(out, 1, "h", f.name, f.ty)
            out.add(1, "Hash := h;")
            out.add(0, "end;")
            out.add(0, "")

    def emit_main(self, out):
        main = Routine("main")
        main.order = len(self.all_routines)
        # Locals of the main block, declared after every routine: arguments for const
        # parameters that no routine can change behind the callee's back.
        for ty in self.value_types:
            if not ty.scalar():
                main.locals.append(Var(self.fresh("m"), ty, "local", owner=main))
        ctx = Ctx(main, (False, False))
        body = Out()
        body.mark((False, False))
        for v in self.globals + main.locals:
            self.init_code(ctx, body, 1, v.name, v.ty)
        if self.classes:
            for i, c in enumerate(self.classes):
                body.add(1, "gObj[%d] := %s.Create(%d);" % (i, c.name, self.rng.randint(1, 1000)))
                # The constructor sets the base's fields; the derived ones get values here.
                for cc in self.classes[1:]:
                    if cc is c or (c is self.classes[2] and cc is self.classes[1]):
                        for f in cc.fields:
                            self.init_code(ctx, body, 1, "%s(gObj[%d]).%s" % (c.name, i, f.name), f.ty)
        calls = list(self.toplevel)
        if self.classes:
            calls += self.classes[0].methods
        body.add(1, "for it := 0 to %d do" % (len(calls) + self.rng.randint(0, len(calls)) - 1))
        body.add(1, "begin")
        body.add(2, "gFuel := %d;" % self.rng.randint(20, 60))
        body.add(2, "try")
        body.add(3, "case it mod %d of" % len(calls))
        for i, callee in enumerate(calls):
            args = self.arguments(ctx, callee)
            for _ in range(50):
                if args is not None:
                    break
                args = self.arguments(ctx, callee)
            if args is None:
                continue
            if callee.cls is not None:
                name = "gObj[%d].%s" % (self.rng.randrange(3), callee.method)
            else:
                name = callee.name
            call = "%s(%s)" % (name, ", ".join(args)) if args else name
            body.add(4, "%d: %s;" % (i, call))
        body.add(3, "end;")
        body.add(2, "except")
        body.add(3, "on E: EGen do WriteLn('EGen ', E.Code);")
        if self.has("sysutils"):
            body.add(3, "on E: Exception do WriteLn(E.ClassName, ' ', E.Message);")
        body.add(2, "end;")
        body.add(2, "gcs := 0;")
        for v in self.globals:
            self.hash_code(body, 2, "gcs", v.name, v.ty)
        if self.classes:
            body.add(2, "for j := 0 to 2 do gcs := gObj[j].Hash(gcs);")
        body.add(2, "WriteLn('main ', it, ' ', gcs);")
        body.add(1, "end;")
        if self.classes:
            body.add(1, "for j := 0 to 2 do gObj[j].Free;")
        out.add(0, "var")
        out.add(1, "it, j: LongInt;")
        out.add(1, "gcs: QWord;")
        for v in main.locals:
            out.add(1, "%s: %s;" % (v.name, v.ty.name))
        for i in range(getattr(main, "init_vars", 0)):
            out.add(1, "ii%d: LongInt;" % i)
        out.add(0, "begin")
        out.extend(body)
        out.add(0, "end.")

    def render(self, out):
        lines = []
        state = (False, False)
        for line in out.lines:
            if isinstance(line, Marker):
                if line.checks != state:
                    lines.append("{$R%s}{$Q%s}" % ("+" if line.checks[0] else "-", "+" if line.checks[1] else "-"))
                    state = line.checks
                continue
            if line.strip():
                lines.append(line)
        return "\n".join(lines) + "\n"


class ClassInfo:
    def __init__(self, name, parent):
        self.name = name
        self.parent = parent
        self.fields = []
        self.methods = []

    def all_fields(self):
        out = []
        c = self
        while c is not None:
            out += c.fields
            c = c.parent
        return out


def generate(seed, without=()):
    """The text of the program for a seed."""
    return Generator(seed, without).generate()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("-o", "--output", help="file to write (default: standard output)")
    parser.add_argument("--without", action="append", default=[], choices=sorted(FEATURES),
                        help="leave a kind of construct out (repeatable)")
    args = parser.parse_args()
    text = generate(args.seed, args.without)
    if args.output:
        with open(args.output, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
