#!/usr/bin/env python3
"""Writes one large benchmark program in Pascal and its twin in C.

Both files hold the same routines with the same control flow and print the
same lines: a checksum after every group of routines and a final checksum.
The Pascal text keeps to the language core (integer types, Boolean, Char,
an enumeration, a plain record, a static array, a typed pointer, short
strings; if, while,
repeat, for, case, exit, break, continue; Write/WriteLn and the ordinal
built-ins), so the compiler can build it as soon as it builds plain
programs.

Every integer value is kept small (each stored value is reduced modulo a
prime near 10**6, every expression is bounded well below 2**31), so the
programs never overflow: the C twin has no undefined behaviour and the
Pascal program computes the same numbers at every evaluation width. The
generator tracks an upper bound of each expression to guarantee that.

    gen_program.py [-n ROUTINES] [--seed S] [-o DIR] [--name NAME] [--check]

writes DIR/NAME.pas and DIR/NAME.c. With --check the C twin is also built
with the host's gcc (with -ftrapv, so an overflow would stop it) and run;
its output goes to standard output, for comparison with the Pascal
program's output.
"""

import argparse
import os
import random
import subprocess
import sys

MODULUS = 1000003          # stored values are reduced modulo this prime
VALUE_BOUND = 1 << 21      # bound of every stored value (reduction + drift)
EXPR_LIMIT = 1 << 30       # no expression may reach this magnitude
GROUP_SIZE = 50            # routines per driver routine of the main block
CALL_DEPTH = 2             # depth argument the drivers pass


class Expr:
    """An expression in both languages with an upper bound of its magnitude."""

    def __init__(self, pas, c, bound):
        self.pas = pas
        self.c = c
        self.bound = bound


class Lines:
    """Indented lines of one language."""

    def __init__(self):
        self.out = []

    def add(self, depth, text):
        self.out.append("  " * depth + text)


class Twin:
    """The two texts written side by side."""

    def __init__(self):
        self.pas = Lines()
        self.c = Lines()

    def both(self, depth, pas, c):
        if pas is not None:
            self.pas.add(depth, pas)
        if c is not None:
            self.c.add(depth, c)


# Routine kinds: parameters, result and what the body may read and write.
KINDS = {
    "func2": {
        "pas_head": "function {n}(a, b: LongInt; d: LongInt): LongInt;",
        "c_head": "static i32 {n}(i32 a, i32 b, i32 d)",
        "stable": [("a", "a"), ("b", "b")],
        "reads": [("a", "a"), ("b", "b")],
        "targets": [],
        "init": [("t", "(a + 11) mod {M}", "(a + 11) % {M}"),
                 ("u", "(b * 3 + 7) mod {M}", "(b * 3 + 7) % {M}")],
    },
    "varacc": {
        "pas_head": "function {n}(a: LongInt; var acc: LongInt; d: LongInt): LongInt;",
        "c_head": "static i32 {n}(i32 a, i32 *acc, i32 d)",
        "stable": [("a", "a")],
        "reads": [("a", "a"), ("acc", "(*acc)")],
        "targets": [("acc", "*acc")],
        "init": [("t", "(a + acc) mod {M}", "(a + *acc) % {M}"),
                 ("u", "(a * 5 + 3) mod {M}", "(a * 5 + 3) % {M}")],
    },
    "proc": {
        "pas_head": "procedure {n}(var p: TPair; a: LongInt; d: LongInt);",
        "c_head": "static void {n}(struct TPair *p, i32 a, i32 d)",
        "stable": [("a", "a")],
        "reads": [("a", "a"), ("p.x", "p->x"), ("p.y", "p->y")],
        "targets": [("p.x", "p->x"), ("p.y", "p->y")],
        "init": [("t", "(p.x + a) mod {M}", "(p->x + a) % {M}"),
                 ("u", "(p.y + 7) mod {M}", "(p->y + 7) % {M}")],
    },
    "constrec": {
        "pas_head": "function {n}(const p: TPair; c: TColor; d: LongInt): LongInt;",
        "c_head": "static i32 {n}(const struct TPair *p, enum TColor c, i32 d)",
        "stable": [("Ord(c)", "(i32)c")],
        "reads": [("p.x", "p->x"), ("p.y", "p->y"), ("Ord(c)", "(i32)c")],
        "targets": [],
        "init": [("t", "(p.x + Ord(c)) mod {M}", "(p->x + (i32)c) % {M}"),
                 ("u", "(p.y * 3 + 1) mod {M}", "(p->y * 3 + 1) % {M}")],
    },
    "bool": {
        "pas_head": "function {n}(a, b: LongInt; d: LongInt): Boolean;",
        "c_head": "static _Bool {n}(i32 a, i32 b, i32 d)",
        "stable": [("a", "a"), ("b", "b")],
        "reads": [("a", "a"), ("b", "b")],
        "targets": [],
        "init": [("t", "(a * 7 + b) mod {M}", "(a * 7 + b) % {M}"),
                 ("u", "(b + 13) mod {M}", "(b + 13) % {M}")],
    },
}
KIND_NAMES = sorted(KINDS)

# Locals beyond t, u, v, r: how each is declared and first set.
OPTIONAL_LOCALS = {
    "arr": ("arr: array[0..7] of LongInt;", "i32 arr[8];"),
    "q": ("q: TPair;", "struct TPair q;"),
    "fl": ("fl: Boolean;", "_Bool fl;"),
    "by": ("by: Byte;", "u8 by;"),
    "ch": ("ch: Char;", "u8 ch;"),
    "col": ("col: TColor;", "enum TColor col;"),
    "pt": ("pt: PInt;", "i32 *pt;"),
    "s": ("s: ShortString;", "u8 s[256];"),
}
OPTIONAL_INIT = {
    "arr": [("for i := Low(arr) to High(arr) do", "for (i = 0; i <= 7; i++)"),
            ("  arr[i] := (t + i * 13) mod {M};", "  arr[i] = (t + i * 13) % {M};")],
    "q": [("q.x := t;", "q.x = t;"), ("q.y := u;", "q.y = u;")],
    "fl": [("fl := False;", "fl = 0;")],
    "by": [("by := 0;", "by = 0;")],
    "ch": [("ch := 'A';", "ch = 'A';")],
    "col": [("col := cGreen;", "col = cGreen;")],
    "pt": [("pt := @v;", "pt = &v;")],
    "s": [("s := '';", "s[0] = 0;")],
}
# What each optional local adds to the routine's result.
EXTRA_TERMS = {
    "arr": ("arr[7]", "arr[7]"),
    "q": ("q.x + q.y", "q.x + q.y"),
    "fl": ("Ord(fl)", "(i32)fl"),
    "by": ("by", "by"),
    "ch": ("Ord(ch)", "(i32)ch"),
    "col": ("Ord(col)", "(i32)col"),
    "pt": ("pt^", "*pt"),
    "s": ("Length(s)", "(i32)s[0]"),
}
# Loop counters by nesting depth: for loops, while and repeat loops.
FOR_COUNTERS = ["i", "j"]
WHILE_COUNTERS = ["k", "m"]


# Letters of short-string literals.
LETTERS = "abcdefghijklmnopqrstuvwxyz"


def fill(text):
    return text.replace("{M}", str(MODULUS))


class RoutineWriter:
    """Writes the body of one routine into both texts."""

    def __init__(self, rng, index, kind, callees):
        self.rng = rng
        self.index = index
        self.name = "f%d" % index
        self.kind = kind
        self.spec = KINDS[kind]
        self.callees = callees  # (index, kind) of routines written earlier
        self.used = set()
        self.counters = set()
        self.body = Twin()

    # Expressions ---------------------------------------------------------

    def value_reads(self, loops):
        reads = [("t", "t"), ("u", "u"), ("v", "v"), ("r", "r")]
        reads += self.spec["reads"]
        reads += [(cnt, cnt) for cnt in loops]
        return reads

    def leaf(self, loops):
        rng = self.rng
        roll = rng.random()
        if roll < 0.12:
            value = rng.randint(0, 999)
            return Expr(str(value), str(value), value)
        if roll < 0.20:
            self.used.add("arr")
            idx = self.leaf_index(loops, 7)
            return Expr("arr[%s]" % idx.pas, "arr[%s]" % idx.c, VALUE_BOUND)
        if roll < 0.26:
            idx = self.leaf_index(loops, 255)
            return Expr("g[%s]" % idx.pas, "g[%s]" % idx.c, VALUE_BOUND)
        if roll < 0.30:
            self.used.add("q")
            field = rng.choice("xy")
            return Expr("q." + field, "q." + field, VALUE_BOUND)
        if roll < 0.32:
            return Expr("SizeOf(TPair)", "(i32)sizeof(struct TPair)", 8)
        pas, c = rng.choice(self.value_reads(loops))
        bound = 64 if pas in loops else VALUE_BOUND
        return Expr(pas, c, bound)

    def var_leaf(self, loops):
        pas, c = self.rng.choice(self.value_reads(loops))
        return Expr(pas, c, 64 if pas in loops else VALUE_BOUND)

    def leaf_index(self, loops, mask):
        """A non-negative index below mask + 1 (mask is 2**n - 1)."""
        pas, c = self.rng.choice(self.value_reads(loops))
        return Expr("(%s and %d)" % (pas, mask), "(%s & %d)" % (c, mask), mask)

    def expr(self, loops, depth=2):
        """A bounded integer expression; falls back to a leaf when too big."""
        if depth == 0 or self.rng.random() < 0.3:
            return self.leaf(loops)
        e = self.combine(loops, depth)
        return e if e.bound < EXPR_LIMIT else self.leaf(loops)

    def combine(self, loops, depth):
        rng = self.rng
        op = rng.choice(["+", "-", "*", "div", "mod", "and", "or", "xor",
                         "shl", "shr", "abs", "divv", "not"])
        x = self.expr(loops, depth - 1)
        if op in ("+", "-"):
            y = self.expr(loops, depth - 1)
            return Expr("(%s %s %s)" % (x.pas, op, y.pas),
                        "(%s %s %s)" % (x.c, op, y.c), x.bound + y.bound)
        if op == "*":
            k = rng.randint(2, 97)
            return Expr("(%s * %d)" % (x.pas, k), "(%s * %d)" % (x.c, k), x.bound * k)
        if op == "div":
            k = rng.randint(2, 50)
            return Expr("(%s div %d)" % (x.pas, k), "(%s / %d)" % (x.c, k),
                        x.bound // k + 1)
        if op == "divv":
            y = self.leaf(loops)
            return Expr("(%s div ((%s and 7) + 1))" % (x.pas, y.pas),
                        "(%s / ((%s & 7) + 1))" % (x.c, y.c), x.bound)
        if op == "mod":
            k = rng.randint(2, 1000)
            return Expr("(%s mod %d)" % (x.pas, k), "(%s %% %d)" % (x.c, k), k)
        if op in ("and", "or", "xor"):
            # A variable on one side: two literals would be folded (and
            # read as a misspelt power by clang for xor).
            y = self.var_leaf(loops)
            c_op = {"and": "&", "or": "|", "xor": "^"}[op]
            bound = 1 << max(x.bound, y.bound).bit_length()
            return Expr("(%s %s %s)" % (x.pas, op, y.pas),
                        "(%s %s %s)" % (x.c, c_op, y.c), bound)
        if op in ("shl", "shr"):
            s = rng.randint(1, 6)
            c_op = "<<" if op == "shl" else ">>"
            bound = (1023 << s) if op == "shl" else (1023 >> s)
            return Expr("((%s and 1023) %s %d)" % (x.pas, op, s),
                        "((%s & 1023) %s %d)" % (x.c, c_op, s), bound)
        if op == "abs":
            return Expr("Abs(%s)" % x.pas, "iabs(%s)" % x.c, x.bound)
        # Only on a LongInt variable: on an unsigned byte (Ord of a Char) or
        # a small literal the width of Pascal's "not" would show.
        y = self.var_leaf(loops)
        if y.pas.startswith("Ord("):
            y = Expr("t", "t", VALUE_BOUND)
        return Expr("(not %s)" % y.pas, "(~%s)" % y.c, y.bound + 1)

    def reduced(self, loops):
        """An expression reduced below the modulus, for a stored value."""
        e = self.expr(loops)
        if self.rng.random() < 0.2:
            return Expr("(%s and 524287)" % e.pas, "(%s & 524287)" % e.c, 524287)
        return Expr("(%s) mod %d" % (e.pas, MODULUS), "(%s) %% %d" % (e.c, MODULUS),
                    MODULUS)

    def cond(self, loops, depth=1):
        rng = self.rng
        roll = rng.random()
        if depth > 0 and roll < 0.25:
            x = self.cond(loops, depth - 1)
            y = self.cond(loops, depth - 1)
            pas_op, c_op = rng.choice([("and", "&&"), ("or", "||")])
            return ("(%s %s %s)" % (x[0], pas_op, y[0]),
                    "(%s %s %s)" % (x[1], c_op, y[1]))
        if depth > 0 and roll < 0.32:
            x = self.cond(loops, depth - 1)
            return ("(not %s)" % x[0], "(!%s)" % x[1])
        if roll < 0.40:
            e = self.expr(loops, 1)
            return ("Odd(%s)" % e.pas, "((%s & 1) != 0)" % e.c)
        if roll < 0.45 and "fl" in self.used:
            return ("fl", "(fl)")
        if roll < 0.50:
            return self.string_cond()
        # A variable on the right and different texts on the two sides, so
        # that no comparison is decided by its text alone.
        x = self.expr(loops, 1)
        y = self.var_leaf(loops)
        while y.pas == x.pas:
            y = self.var_leaf(loops)
        pas_op, c_op = rng.choice([("<", "<"), ("<=", "<="), (">", ">"), (">=", ">="),
                                   ("=", "=="), ("<>", "!=")])
        return ("(%s %s %s)" % (x.pas, pas_op, y.pas), "(%s %s %s)" % (x.c, c_op, y.c))

    def literal(self):
        """A short-string literal in both languages and its length."""
        text = "".join(self.rng.choice(LETTERS) for _ in range(self.rng.randint(1, 6)))
        return "'%s'" % text, '"%s"' % text, len(text)

    def string_cond(self):
        """Compares the short-string local with a literal."""
        self.used.add("s")
        pas_lit, c_lit, n = self.literal()
        pas_op, c_op = self.rng.choice([("=", "=="), ("<>", "!="), ("<", "<"), (">=", ">=")])
        return ("(s %s %s)" % (pas_op, pas_lit), "(ss_cmp(s, %s, %d) %s 0)" % (c_lit, n, c_op))

    # Statements ----------------------------------------------------------

    def targets(self):
        return [("t", "t"), ("u", "u"), ("v", "v"), ("r", "r")] + self.spec["targets"]

    def stmt_assign(self, out, depth, loops):
        rng = self.rng
        roll = rng.random()
        value = self.reduced(loops)
        if roll < 0.15:
            self.used.add("arr")
            idx = self.leaf_index(loops, 7)
            out.both(depth, "arr[%s] := %s;" % (idx.pas, value.pas),
                     "arr[%s] = %s;" % (idx.c, value.c))
        elif roll < 0.25:
            idx = self.leaf_index(loops, 255)
            out.both(depth, "g[%s] := %s;" % (idx.pas, value.pas),
                     "g[%s] = %s;" % (idx.c, value.c))
        elif roll < 0.32:
            self.used.add("q")
            field = rng.choice("xy")
            out.both(depth, "q.%s := %s;" % (field, value.pas),
                     "q.%s = %s;" % (field, value.c))
        else:
            pas, c = rng.choice(self.targets())
            out.both(depth, "%s := %s;" % (pas, value.pas), "%s = %s;" % (c, value.c))

    def stmt_incdec(self, out, depth, loops):
        if not loops:
            return self.stmt_assign(out, depth, loops)
        pas, c = self.rng.choice(self.targets())
        amount = self.rng.randint(1, 40)
        if self.rng.random() < 0.5:
            out.both(depth, "Inc(%s, %d);" % (pas, amount), "%s += %d;" % (c, amount))
        else:
            out.both(depth, "Dec(%s);" % pas, "%s -= 1;" % c)

    def stmt_if(self, out, depth, loops):
        pas, c = self.cond(loops)
        if self.rng.random() < 0.5:
            out.both(depth, "if %s then" % pas, "if %s {" % c)
            self.block(out, depth, loops, 2)
            out.both(depth, None, "}")
            return
        out.both(depth, "if %s then" % pas, "if %s {" % c)
        self.block(out, depth, loops, 2, close="end")
        out.both(depth, "else", "} else {")
        self.block(out, depth, loops, 2)
        out.both(depth, None, "}")

    def block(self, out, depth, loops, count, close="end;"):
        """begin .. end in Pascal; the caller writes the C braces."""
        out.both(depth, "begin", None)
        for _ in range(self.rng.randint(1, count)):
            self.stmt(out, depth + 1, loops)
        out.both(depth, close, None)

    def loop_body(self, out, depth, loops, allow_continue):
        """Body of a loop: may leave early (break, continue) or return."""
        rng = self.rng
        out.both(depth, "begin", None)
        if allow_continue and rng.random() < 0.3:
            pas, c = self.cond(loops, 0)
            out.both(depth + 1, "if %s then" % pas, "if %s" % c)
            out.both(depth + 2, "continue;", "continue;")
        for _ in range(rng.randint(1, 3)):
            self.stmt(out, depth + 1, loops)
        if rng.random() < 0.25:
            pas, c = self.cond(loops, 0)
            out.both(depth + 1, "if %s then" % pas, "if %s" % c)
            out.both(depth + 2, "break;", "break;")

    def stmt_for(self, out, depth, loops):
        level = len(loops)
        if level >= len(FOR_COUNTERS):
            return self.stmt_assign(out, depth, loops)
        rng = self.rng
        cnt = FOR_COUNTERS[level]
        self.counters.add(cnt)
        stable_pas, stable_c = rng.choice(self.spec["stable"])
        low = rng.randint(0, 3)
        if rng.random() < 0.3:
            out.both(depth, "for %s := (%s and 3) + %d downto %d do" % (cnt, stable_pas, low + 1, low),
                     "for (%s = (%s & 3) + %d; %s >= %d; %s--) {"
                     % (cnt, stable_c, low + 1, cnt, low, cnt))
        elif rng.random() < 0.3:
            self.used.add("arr")
            out.both(depth, "for %s := Low(arr) to High(arr) do" % cnt,
                     "for (%s = 0; %s <= 7; %s++) {" % (cnt, cnt, cnt))
        else:
            out.both(depth, "for %s := %d to (%s and 7) + 1 do" % (cnt, low, stable_pas),
                     "for (%s = %d; %s <= (%s & 7) + 1; %s++) {"
                     % (cnt, low, cnt, stable_c, cnt))
        self.loop_body(out, depth, loops + [cnt], True)
        out.both(depth, "end;", "}")

    def stmt_while(self, out, depth, loops):
        level = len(loops)
        if level >= len(WHILE_COUNTERS):
            return self.stmt_assign(out, depth, loops)
        rng = self.rng
        cnt = WHILE_COUNTERS[level]
        self.counters.add(cnt)
        stable_pas, stable_c = rng.choice(self.spec["stable"])
        limit = rng.randint(100000, 900000)
        var = rng.choice(["t", "u", "v"])
        out.both(depth, "%s := (%s and 3) + 1;" % (cnt, stable_pas),
                 "%s = (%s & 3) + 1;" % (cnt, stable_c))
        if rng.random() < 0.5:
            out.both(depth, "while (%s > 0) and (%s < %d) do" % (cnt, var, limit),
                     "while ((%s > 0) && (%s < %d)) {" % (cnt, var, limit))
            self.loop_body(out, depth, loops + [cnt], False)
            out.both(depth + 1, "Dec(%s);" % cnt, "%s--;" % cnt)
            out.both(depth, "end;", "}")
            return
        out.both(depth, "repeat", "do {")
        for _ in range(rng.randint(1, 3)):
            self.stmt(out, depth + 1, loops + [cnt])
        out.both(depth + 1, "Dec(%s);" % cnt, "%s--;" % cnt)
        out.both(depth, "until (%s <= 0) or (%s > %d);" % (cnt, var, limit),
                 "} while (!((%s <= 0) || (%s > %d)));" % (cnt, var, limit))

    def case_labels(self, values):
        """Groups of selector values: single values, lists and ranges."""
        rng = self.rng
        rng.shuffle(values)
        chosen = sorted(values[: rng.randint(2, min(6, len(values)))])
        groups = []
        for v in chosen:
            if groups and groups[-1][-1] + 1 == v and rng.random() < 0.5:
                groups[-1].append(v)
            else:
                groups.append([v])
        return groups

    def write_case(self, out, depth, loops, selector, groups, show):
        """A case statement over the groups; show() spells one label."""
        rng = self.rng
        out.both(depth, "case %s of" % selector[0], "switch (%s) {" % selector[1])
        for group in groups:
            if len(group) > 2 and rng.random() < 0.7:
                label = "%s..%s" % (show(group[0]), show(group[-1]))
            else:
                label = ", ".join(show(v) for v in group)
            out.both(depth + 1, label + ":", None)
            for v in group:
                out.both(depth + 1, None, "case %s:" % show(v))
            self.block(out, depth + 2, loops, 2)
            out.both(depth + 2, None, "break;")
        if rng.random() < 0.6:
            out.both(depth + 1, "else", "default:")
            self.block(out, depth + 2, loops, 1)
            out.both(depth + 2, None, "break;")
        else:
            # Keeps the C compiler quiet about enumerators left out.
            out.both(depth + 1, None, "default:")
            out.both(depth + 2, None, "break;")
        out.both(depth, "end;", "}")

    def stmt_case(self, out, depth, loops):
        rng = self.rng
        roll = rng.random()
        if roll < 0.6:
            e = self.expr(loops, 1)
            if rng.random() < 0.5:
                selector = ("(%s) mod 16" % e.pas, "(%s) %% 16" % e.c)
                values = list(range(-15, 16))
            else:
                selector = ("(%s) and 15" % e.pas, "(%s) & 15" % e.c)
                values = list(range(0, 16))
            self.write_case(out, depth, loops, selector, self.case_labels(values), str)
        elif roll < 0.8:
            self.used.add("ch")
            e = self.expr(loops, 1)
            out.both(depth, "ch := Chr(65 + (Abs(%s) mod 26));" % e.pas,
                     "ch = (u8)(65 + (iabs(%s) %% 26));" % e.c)
            groups = self.case_labels(list(range(65, 91)))
            self.write_case(out, depth, loops, ("ch", "ch"), groups, lambda v: "'%c'" % v)
        else:
            names = ["cRed", "cGreen", "cBlue", "cGold"]
            if self.kind == "constrec" and rng.random() < 0.5:
                selector = ("c", "c")
            else:
                self.used.add("col")
                selector = ("col", "col")
            groups = self.case_labels(list(range(4)))
            self.write_case(out, depth, loops, selector, groups, lambda v: names[v])

    def stmt_scalar(self, out, depth, loops):
        """Byte, Char, enumeration, Boolean and pointer locals."""
        rng = self.rng
        roll = rng.random()
        e = self.expr(loops, 1)
        pas, c = rng.choice([("t", "t"), ("u", "u"), ("v", "v")])
        if roll < 0.2:
            self.used.add("by")
            out.both(depth, "by := %s and 255;" % e.pas, "by = (u8)(%s & 255);" % e.c)
            out.both(depth, "%s := (%s + by * 3) mod %d;" % (pas, pas, MODULUS),
                     "%s = (%s + by * 3) %% %d;" % (c, c, MODULUS))
        elif roll < 0.4:
            self.used.add("ch")
            out.both(depth, "ch := Chr(97 + (Abs(%s) mod 26));" % e.pas,
                     "ch = (u8)(97 + (iabs(%s) %% 26));" % e.c)
            out.both(depth, "%s := (%s + Ord(ch)) mod %d;" % (pas, pas, MODULUS),
                     "%s = (%s + (i32)ch) %% %d;" % (c, c, MODULUS))
        elif roll < 0.6:
            self.used.add("col")
            out.both(depth, "if col < cGold then", "if (col < cGold)")
            out.both(depth + 1, "col := Succ(col)", "col = (enum TColor)(col + 1);")
            out.both(depth, "else", "else")
            out.both(depth + 1, "col := Low(TColor);", "col = cRed;")
            out.both(depth, "%s := (%s + Ord(col) * 5) mod %d;" % (pas, pas, MODULUS),
                     "%s = (%s + (i32)col * 5) %% %d;" % (c, c, MODULUS))
        elif roll < 0.8:
            self.used.add("fl")
            cpas, cc = self.cond(loops)
            while cpas == "fl":  # no assignment of fl to itself
                cpas, cc = self.cond(loops)
            out.both(depth, "fl := %s;" % cpas, "fl = %s;" % cc)
        else:
            self.used.add("pt")
            target = rng.choice(["t", "u", "v"])
            out.both(depth, "pt := @%s;" % target, "pt = &%s;" % target)
            out.both(depth, "pt^ := (pt^ * 3 + %s) mod %d;" % (e.pas, MODULUS),
                     "*pt = (*pt * 3 + %s) %% %d;" % (e.c, MODULUS))

    def stmt_string(self, out, depth, loops):
        """Short-string assignment, concatenation, length and indexing."""
        rng = self.rng
        self.used.add("s")
        roll = rng.random()
        pas, c = rng.choice([("t", "t"), ("u", "u"), ("v", "v")])
        if roll < 0.2:
            pas_lit, c_lit, n = self.literal()
            out.both(depth, "s := %s;" % pas_lit, "ss_set(s, %s, %d);" % (c_lit, n))
        elif roll < 0.45:
            pas_lit, c_lit, n = self.literal()
            out.both(depth, "s := s + %s;" % pas_lit, "ss_append(s, %s, %d);" % (c_lit, n))
        elif roll < 0.65:
            e = self.expr(loops, 1)
            out.both(depth, "s := s + Chr(97 + (Abs(%s) mod 26));" % e.pas,
                     "ss_append_char(s, (u8)(97 + (iabs(%s) %% 26)));" % e.c)
        elif roll < 0.8:
            k = rng.randint(1, 9)
            out.both(depth, "%s := (%s + Length(s) * %d) mod %d;" % (pas, pas, k, MODULUS),
                     "%s = (%s + (i32)s[0] * %d) %% %d;" % (c, c, k, MODULUS))
        else:
            n = rng.randint(0, 5)
            out.both(depth, "if Length(s) > %d then" % n, "if (s[0] > %d)" % n)
            out.both(depth + 1, "%s := (%s + Ord(s[%d])) mod %d;" % (pas, pas, n + 1, MODULUS),
                     "%s = (%s + (i32)s[%d]) %% %d;" % (c, c, n + 1, MODULUS))

    def stmt_exit(self, out, depth, loops):
        pas, c = self.cond(loops, 0)
        out.both(depth, "if %s then" % pas, "if %s" % c)
        if self.kind == "proc":
            out.both(depth + 1, "exit;", "return;")
        elif self.kind == "bool":
            out.both(depth + 1, "exit((r and 1) = 1);", "return (r & 1) == 1;")
        elif self.rng.random() < 0.5:
            out.both(depth + 1, "exit(r);", "return r;")
        else:
            out.both(depth + 1, "begin", None)
            out.both(depth + 2, "%s := r;" % self.name, None)
            out.both(depth + 2, "exit;", "return r;")
            out.both(depth + 1, "end;", None)

    def stmt_call(self, out, depth, loops):
        """A call of an earlier routine, one level shallower."""
        if loops or not self.callees:
            return self.stmt_assign(out, depth, loops)
        rng = self.rng
        index, kind = rng.choice(self.callees)
        callee = "f%d" % index
        a = self.reduced(loops)
        b = self.reduced(loops)
        target_pas, target_c = rng.choice([("t", "t"), ("u", "u"), ("v", "v"), ("r", "r")])
        out.both(depth, "if d > 0 then", "if (d > 0) {")
        out.both(depth, "begin", None)
        inner = depth + 1
        if kind == "func2":
            out.both(inner, "%s := %s(%s, %s, d - 1);" % (target_pas, callee, a.pas, b.pas),
                     "%s = %s(%s, %s, d - 1);" % (target_c, callee, a.c, b.c))
        elif kind == "bool":
            out.both(inner, "if %s(%s, %s, d - 1) then" % (callee, a.pas, b.pas),
                     "if (%s(%s, %s, d - 1))" % (callee, a.c, b.c))
            out.both(inner + 1, "Inc(%s, 3);" % target_pas, "%s += 3;" % target_c)
        elif kind == "varacc":
            var = rng.choice([v for v in ("t", "u", "v") if v != target_pas])
            out.both(inner, "%s := %s(%s, %s, d - 1);" % (target_pas, callee, a.pas, var),
                     "%s = %s(%s, &%s, d - 1);" % (target_c, callee, a.c, var))
        elif kind == "proc":
            self.used.add("q")
            out.both(inner, "%s(q, %s, d - 1);" % (callee, a.pas),
                     "%s(&q, %s, d - 1);" % (callee, a.c))
            out.both(inner, "%s := (q.x + q.y) mod %d;" % (target_pas, MODULUS),
                     "%s = (q.x + q.y) %% %d;" % (target_c, MODULUS))
        else:
            self.used.add("q")
            col = rng.choice(["cRed", "cGreen", "cBlue", "cGold"])
            out.both(inner, "%s := %s(q, %s, d - 1);" % (target_pas, callee, col),
                     "%s = %s(&q, %s, d - 1);" % (target_c, callee, col))
        out.both(depth, "end;", "}")

    STATEMENTS = [
        (stmt_assign, 30), (stmt_incdec, 6), (stmt_if, 14), (stmt_for, 12),
        (stmt_while, 8), (stmt_case, 8), (stmt_scalar, 8), (stmt_string, 5),
        (stmt_exit, 3), (stmt_call, 11),
    ]

    def stmt(self, out, depth, loops):
        """One statement; nesting is limited by the indentation depth."""
        choices = self.STATEMENTS
        if depth > 4:
            choices = [row for row in choices
                       if row[0] in (RoutineWriter.stmt_assign, RoutineWriter.stmt_incdec)]
        funcs = [row[0] for row in choices]
        weights = [row[1] for row in choices]
        func = self.rng.choices(funcs, weights)[0]
        func(self, out, depth, loops)

    # The routine ---------------------------------------------------------

    def write(self, twin):
        """Writes the whole routine: head, locals, body."""
        rng = self.rng
        for _ in range(rng.randint(3, 6)):
            self.stmt(self.body, 1, [])
        self.write_head(twin)
        self.write_locals(twin)
        twin.both(0, "begin", None)
        for var, pas, c in self.spec["init"]:
            twin.both(1, "%s := %s;" % (var, fill(pas)), "%s = %s;" % (var, fill(c)))
        twin.both(1, "v := d + 5;", "v = d + 5;")
        twin.both(1, "r := 0;", "r = 0;")
        for name in sorted(self.used):
            for pas, c in OPTIONAL_INIT[name]:
                twin.both(1, fill(pas), fill(c))
        twin.pas.out += self.body.pas.out
        twin.c.out += self.body.c.out
        self.write_end(twin)
        twin.both(0, "end;", "}")
        twin.both(0, "", "")

    def write_head(self, twin):
        twin.both(0, self.spec["pas_head"].replace("{n}", self.name),
                  self.spec["c_head"].replace("{n}", self.name) + " {")

    def write_locals(self, twin):
        if "arr" in self.used:
            self.counters.add("i")
        counters = sorted(self.counters)
        twin.both(0, "var", None)
        twin.both(1, "t, u, v, r: LongInt;", "i32 t, u, v, r;")
        if counters:
            twin.both(1, "%s: LongInt;" % ", ".join(counters), "i32 %s;" % ", ".join(counters))
        for name in sorted(self.used):
            pas, c = OPTIONAL_LOCALS[name]
            twin.both(1, pas, c)

    def write_end(self, twin):
        """Folds every local into the result, so each one counts."""
        extras = [EXTRA_TERMS[name] for name in sorted(self.used)]
        if extras:
            twin.both(1, "r := (r + %s) mod %d;" % (" + ".join(e[0] for e in extras), MODULUS),
                      "r = (r + %s) %% %d;" % (" + ".join(e[1] for e in extras), MODULUS))
        if self.kind == "proc":
            twin.both(1, "p.y := (p.y + r + t + u + v) mod %d;" % MODULUS,
                      "p->y = (p->y + r + t + u + v) %% %d;" % MODULUS)
        elif self.kind == "bool":
            twin.both(1, "%s := ((r + t + u + v) and 1) = 1;" % self.name,
                      "return ((r + t + u + v) & 1) == 1;")
        else:
            twin.both(1, "%s := (r + t + u + v) mod %d;" % (self.name, MODULUS),
                      "return (r + t + u + v) %% %d;" % MODULUS)


def write_driver(twin, rng, group, members):
    """A routine of the main block: calls a group of routines in turn."""
    calls = Twin()
    used = set()
    for index, kind in members:
        a = rng.randint(0, MODULUS - 1)
        b = rng.randint(0, MODULUS - 1)
        name = "f%d" % index
        if kind == "func2":
            calls.both(1, "r := %s(%d, %d, %d);" % (name, a, b, CALL_DEPTH),
                       "r = %s(%d, %d, %d);" % (name, a, b, CALL_DEPTH))
        elif kind == "bool":
            used.add("fl")
            calls.both(1, "fl := %s(%d, %d, %d);" % (name, a, b, CALL_DEPTH),
                       "fl = %s(%d, %d, %d);" % (name, a, b, CALL_DEPTH))
            calls.both(1, "r := Ord(fl);", "r = (i32)fl;")
        elif kind == "varacc":
            used.add("w")
            calls.both(1, "w := %d;" % b, "w = %d;" % b)
            calls.both(1, "r := %s(%d, w, %d);" % (name, a, CALL_DEPTH),
                       "r = %s(%d, &w, %d);" % (name, a, CALL_DEPTH))
            calls.both(1, "r := (r + w) mod %d;" % MODULUS, "r = (r + w) %% %d;" % MODULUS)
        else:
            used.add("q")
            calls.both(1, "q.x := %d;" % a, "q.x = %d;" % a)
            calls.both(1, "q.y := %d;" % b, "q.y = %d;" % b)
            if kind == "proc":
                calls.both(1, "%s(q, %d, %d);" % (name, a % 1000, CALL_DEPTH),
                           "%s(&q, %d, %d);" % (name, a % 1000, CALL_DEPTH))
                calls.both(1, "r := (q.x + q.y) mod %d;" % MODULUS,
                           "r = (q.x + q.y) %% %d;" % MODULUS)
            else:
                calls.both(1, "r := %s(q, cBlue, %d);" % (name, CALL_DEPTH),
                           "r = %s(&q, cBlue, %d);" % (name, CALL_DEPTH))
        calls.both(1, "sum := (sum * 31 + (r + %d)) mod 1000000007;" % MODULUS,
                   "*sum = (*sum * 31 + (r + %d)) %% 1000000007;" % MODULUS)
    twin.both(0, "procedure run%d(var sum: Int64);" % group,
              "static void run%d(i64 *sum) {" % group)
    twin.both(0, "var", None)
    twin.both(1, "r%s: LongInt;" % (", w" if "w" in used else ""),
              "i32 r%s;" % (", w" if "w" in used else ""))
    if "q" in used:
        twin.both(1, "q: TPair;", "struct TPair q;")
    if "fl" in used:
        twin.both(1, "fl: Boolean;", "_Bool fl;")
    twin.both(0, "begin", None)
    twin.pas.out += calls.pas.out
    twin.c.out += calls.c.out
    twin.both(0, "end;", "}")
    twin.both(0, "", "")


PAS_PROLOGUE = """\
{ Generated by bench/gen_program.py: %(routines)d routines, seed %(seed)d. }
program %(name)s;

type
  TColor = (cRed, cGreen, cBlue, cGold);
  TPair = record
    x, y: LongInt;
  end;
  PInt = ^LongInt;

var
  g: array[0..255] of LongInt;
  total: Int64;
  gi: LongInt;

"""

C_PROLOGUE = """\
/* Generated by bench/gen_program.py: %(routines)d routines, seed %(seed)d. */
/* The C twin of %(name)s.pas; no headers, so a cross compiler needs none. */
typedef int i32;
typedef long long i64;
typedef unsigned char u8;
int printf(const char *format, ...);

enum TColor { cRed, cGreen, cBlue, cGold };
struct TPair {
  i32 x, y;
};

static i32 g[256];
static i64 total;
static i32 gi;

static i32 iabs(i32 x) { return x < 0 ? -x : x; }

/* Short strings as Pascal keeps them: the length in byte 0, at most 255
   characters; what does not fit is cut off. */
static void ss_set(u8 *d, const char *lit, i32 n) {
  i32 i;
  for (i = 0; i < n; i++)
    d[i + 1] = (u8)lit[i];
  d[0] = (u8)n;
}
static void ss_append(u8 *d, const char *lit, i32 n) {
  i32 i, len = d[0];
  for (i = 0; i < n && len < 255; i++)
    d[++len] = (u8)lit[i];
  d[0] = (u8)len;
}
static void ss_append_char(u8 *d, u8 c) {
  if (d[0] < 255) {
    d[0]++;
    d[d[0]] = c;
  }
}
static i32 ss_cmp(const u8 *s, const char *lit, i32 n) {
  i32 i, len = s[0], common = len < n ? len : n;
  for (i = 0; i < common; i++)
    if (s[i + 1] != (u8)lit[i])
      return s[i + 1] < (u8)lit[i] ? -1 : 1;
  return len - n;
}

"""


def generate(routines, seed, name):
    """Returns the Pascal and the C text."""
    rng = random.Random(seed)
    fields = {"routines": routines, "seed": seed, "name": name}
    twin = Twin()
    twin.pas.out.append(PAS_PROLOGUE % fields)
    twin.c.out.append(C_PROLOGUE % fields)
    written = []
    for index in range(routines):
        kind = rng.choice(KIND_NAMES)
        callees = written[-200:] if rng.random() < 0.7 else written
        RoutineWriter(rng, index, kind, callees).write(twin)
        written.append((index, kind))
    groups = [written[i:i + GROUP_SIZE] for i in range(0, len(written), GROUP_SIZE)]
    for group, members in enumerate(groups):
        write_driver(twin, rng, group, members)
    twin.both(0, "begin", "int main(void) {")
    twin.both(1, "for gi := 0 to 255 do", "for (gi = 0; gi <= 255; gi++)")
    twin.both(2, "g[gi] := (gi * 37) mod 101;", "g[gi] = (gi * 37) % 101;")
    twin.both(1, "total := 0;", "total = 0;")
    for group in range(len(groups)):
        twin.both(1, "run%d(total);" % group, "run%d(&total);" % group)
        twin.both(1, "WriteLn('group %d: ', total);" % group,
                  'printf("group %d: %%lld\\n", total);' % group)
    twin.both(1, "WriteLn('checksum ', total);", 'printf("checksum %lld\\n", total);')
    twin.both(1, None, "return 0;")
    twin.both(0, "end.", "}")
    return "\n".join(twin.pas.out) + "\n", "\n".join(twin.c.out) + "\n"


def check(c_file, work_dir, name):
    """Builds the C twin for the host and runs it; returns the exit status."""
    exe = os.path.join(work_dir, name + "-host")
    # gcc cannot see that a short string's characters are written before
    # an index below its length reads them.
    cmd = ["gcc", "-O0", "-ftrapv", "-Wall", "-Werror", "-Wno-maybe-uninitialized",
           "-o", exe, c_file]
    built = subprocess.run(cmd)
    if built.returncode != 0:
        print("gen_program.py: the C twin does not compile with gcc", file=sys.stderr)
        return 1
    run = subprocess.run([exe])
    if run.returncode != 0:
        print("gen_program.py: the C twin ended with status %d" % run.returncode,
              file=sys.stderr)
    return run.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-n", "--routines", type=int, default=2000,
                        help="number of routines (default 2000)")
    parser.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    parser.add_argument("-o", "--output-dir", default=".", help="where to write the files")
    parser.add_argument("--name", default="bench", help="program and file name")
    parser.add_argument("--check", action="store_true",
                        help="build the C twin with the host gcc, run it, print its output")
    args = parser.parse_args()
    if args.routines < 1:
        parser.error("at least one routine is needed")
    pas, c = generate(args.routines, args.seed, args.name)
    os.makedirs(args.output_dir, exist_ok=True)
    pas_file = os.path.join(args.output_dir, args.name + ".pas")
    c_file = os.path.join(args.output_dir, args.name + ".c")
    with open(pas_file, "w") as f:
        f.write(pas)
    with open(c_file, "w") as f:
        f.write(c)
    if args.check:
        sys.stdout.flush()
        return check(c_file, args.output_dir, args.name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
