// The token numbers of the scanner and parser, the token table with the
// text, keyword modes and operator of every token, the keyword index by word
// length and first letter, and the operator precedence levels.
// Token numbers are stored in recorded token streams (compiled-unit files),
// so the numbering is fixed.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "core/globals.h"

namespace zrk {

// Values 0 to 68 are operators, punctuation, literal kinds and markers
// (64 to 67 are unused); 69 to 281 are the keywords, sorted by length and
// then by their upper-case text.  Keyword names are tok_kw_ and the word.
enum ttoken : uint16_t {
  tok_none = 0,
  tok_plus = 1,
  tok_minus = 2,
  tok_star = 3,
  tok_slash = 4,
  tok_equal = 5,
  tok_gt = 6,
  tok_lt = 7,
  tok_gte = 8,
  tok_lte = 9,
  tok_unequal = 10,
  tok_symdif = 11,
  tok_starstar = 12,
  tok_op_as = 13,
  tok_op_in = 14,
  tok_op_is = 15,
  tok_op_or = 16,
  tok_op_and = 17,
  tok_op_div = 18,
  tok_op_mod = 19,
  tok_op_not = 20,
  tok_op_shl = 21,
  tok_op_shr = 22,
  tok_op_xor = 23,
  tok_assign = 24,
  tok_op_explicit = 25,
  tok_op_enumerator = 26,
  tok_op_initialize = 27,
  tok_op_finalize = 28,
  tok_op_addref = 29,
  tok_op_copy = 30,
  tok_op_inc = 31,
  tok_op_dec = 32,
  tok_caret = 33,
  tok_lbracket = 34,
  tok_rbracket = 35,
  tok_point = 36,
  tok_comma = 37,
  tok_lparen = 38,
  tok_rparen = 39,
  tok_colon = 40,
  tok_semicolon = 41,
  tok_at = 42,
  tok_pointpoint = 43,
  tok_ellipsis = 44,
  tok_pipe = 45,
  tok_ampersand = 46,
  tok_eof = 47,
  tok_id = 48,
  tok_noid = 49,
  tok_realconst = 50,
  tok_ordconst = 51,
  tok_strconst = 52,
  tok_charconst = 53,
  tok_wstrconst = 54,
  tok_wcharconst = 55,
  tok_lsharp = 56,
  tok_rsharp = 57,
  tok_plusassign = 58,
  tok_minusassign = 59,
  tok_andassign = 60,
  tok_orassign = 61,
  tok_starassign = 62,
  tok_slashassign = 63,
  tok_statemarker = 68,
  tok_kw_c = 69,
  tok_kw_as = 70,
  tok_kw_at = 71,
  tok_kw_do = 72,
  tok_kw_if = 73,
  tok_kw_in = 74,
  tok_kw_is = 75,
  tok_kw_of = 76,
  tok_kw_on = 77,
  tok_kw_or = 78,
  tok_kw_to = 79,
  tok_kw_add = 80,
  tok_kw_and = 81,
  tok_kw_asm = 82,
  tok_kw_dec = 83,
  tok_kw_div = 84,
  tok_kw_end = 85,
  tok_kw_far = 86,
  tok_kw_for = 87,
  tok_kw_inc = 88,
  tok_kw_mod = 89,
  tok_kw_nil = 90,
  tok_kw_not = 91,
  tok_kw_out = 92,
  tok_kw_set = 93,
  tok_kw_shl = 94,
  tok_kw_shr = 95,
  tok_kw_try = 96,
  tok_kw_var = 97,
  tok_kw_xor = 98,
  tok_kw_case = 99,
  tok_kw_copy = 100,
  tok_kw_cvar = 101,
  tok_kw_else = 102,
  tok_kw_exit = 103,
  tok_kw_fail = 104,
  tok_kw_file = 105,
  tok_kw_goto = 106,
  tok_kw_huge = 107,
  tok_kw_name = 108,
  tok_kw_near = 109,
  tok_kw_read = 110,
  tok_kw_self = 111,
  tok_kw_sysv = 112,
  tok_kw_then = 113,
  tok_kw_type = 114,
  tok_kw_unit = 115,
  tok_kw_univ = 116,
  tok_kw_uses = 117,
  tok_kw_with = 118,
  tok_kw_alias = 119,
  tok_kw_array = 120,
  tok_kw_begin = 121,
  tok_kw_break = 122,
  tok_kw_cdecl = 123,
  tok_kw_class = 124,
  tok_kw_const = 125,
  tok_kw_equal = 126,
  tok_kw_far16 = 127,
  tok_kw_final = 128,
  tok_kw_index = 129,
  tok_kw_label = 130,
  tok_kw_local = 131,
  tok_kw_raise = 132,
  tok_kw_until = 133,
  tok_kw_while = 134,
  tok_kw_write = 135,
  tok_kw_addref = 136,
  tok_kw_cblock = 137,
  tok_kw_dispid = 138,
  tok_kw_divide = 139,
  tok_kw_downto = 140,
  tok_kw_except = 141,
  tok_kw_export = 142,
  tok_kw_helper = 143,
  tok_kw_inline = 144,
  tok_kw_legacy = 145,
  tok_kw_nested = 146,
  tok_kw_object = 147,
  tok_kw_packed = 148,
  tok_kw_pascal = 149,
  tok_kw_public = 150,
  tok_kw_record = 151,
  tok_kw_repeat = 152,
  tok_kw_result = 153,
  tok_kw_return = 154,
  tok_kw_sealed = 155,
  tok_kw_static = 156,
  tok_kw_stored = 157,
  tok_kw_strict = 158,
  tok_kw_string = 159,
  tok_kw_system = 160,
  tok_kw_winapi = 161,
  tok_kw_asmname = 162,
  tok_kw_basereg = 163,
  tok_kw_cppdecl = 164,
  tok_kw_default = 165,
  tok_kw_dynamic = 166,
  tok_kw_exports = 167,
  tok_kw_finally = 168,
  tok_kw_forward = 169,
  tok_kw_generic = 170,
  tok_kw_iocheck = 171,
  tok_kw_library = 172,
  tok_kw_message = 173,
  tok_kw_modulus = 174,
  tok_kw_package = 175,
  tok_kw_private = 176,
  tok_kw_program = 177,
  tok_kw_r12base = 178,
  tok_kw_rtlproc = 179,
  tok_kw_section = 180,
  tok_kw_stdcall = 181,
  tok_kw_syscall = 182,
  tok_kw_varargs = 183,
  tok_kw_virtual = 184,
  tok_kw_absolute = 185,
  tok_kw_abstract = 186,
  tok_kw_baselast = 187,
  tok_kw_basenone = 188,
  tok_kw_basesysv = 189,
  tok_kw_constref = 190,
  tok_kw_contains = 191,
  tok_kw_continue = 192,
  tok_kw_cppclass = 193,
  tok_kw_explicit = 194,
  tok_kw_external = 195,
  tok_kw_finalize = 196,
  tok_kw_function = 197,
  tok_kw_implicit = 198,
  tok_kw_lessthan = 199,
  tok_kw_location = 200,
  tok_kw_multiply = 201,
  tok_kw_mwpascal = 202,
  tok_kw_negative = 203,
  tok_kw_noinline = 204,
  tok_kw_noreturn = 205,
  tok_kw_notequal = 206,
  tok_kw_operator = 207,
  tok_kw_optional = 208,
  tok_kw_overload = 209,
  tok_kw_override = 210,
  tok_kw_platform = 211,
  tok_kw_positive = 212,
  tok_kw_property = 213,
  tok_kw_readonly = 214,
  tok_kw_register = 215,
  tok_kw_required = 216,
  tok_kw_requires = 217,
  tok_kw_resident = 218,
  tok_kw_safecall = 219,
  tok_kw_subtract = 220,
  tok_kw_sysvbase = 221,
  tok_kw_assembler = 222,
  tok_kw_basefirst = 223,
  tok_kw_bitpacked = 224,
  tok_kw_bitwiseor = 225,
  tok_kw_hardfloat = 226,
  tok_kw_inherited = 227,
  tok_kw_intdivide = 228,
  tok_kw_interface = 229,
  tok_kw_interrupt = 230,
  tok_kw_leftshift = 231,
  tok_kw_logicalor = 232,
  tok_kw_nodefault = 233,
  tok_kw_objcclass = 234,
  tok_kw_otherwise = 235,
  tok_kw_procedure = 236,
  tok_kw_protected = 237,
  tok_kw_published = 238,
  tok_kw_reference = 239,
  tok_kw_softfloat = 240,
  tok_kw_threadvar = 241,
  tok_kw_writeonly = 242,
  tok_kw_bitwiseand = 243,
  tok_kw_bitwisexor = 244,
  tok_kw_deprecated = 245,
  tok_kw_destructor = 246,
  tok_kw_enumerator = 247,
  tok_kw_implements = 248,
  tok_kw_initialize = 249,
  tok_kw_internproc = 250,
  tok_kw_logicaland = 251,
  tok_kw_logicalnot = 252,
  tok_kw_logicalxor = 253,
  tok_kw_oldzrkcall = 254,
  tok_kw_openstring = 255,
  tok_kw_rightshift = 256,
  tok_kw_specialize = 257,
  tok_kw_vectorcall = 258,
  tok_kw_constructor = 259,
  tok_kw_greaterthan = 260,
  tok_kw_internconst = 261,
  tok_kw_reintroduce = 262,
  tok_kw_shortstring = 263,
  tok_kw_compilerproc = 264,
  tok_kw_experimental = 265,
  tok_kw_finalization = 266,
  tok_kw_ms_abi_cdecl = 267,
  tok_kw_nostackframe = 268,
  tok_kw_objccategory = 269,
  tok_kw_objcprotocol = 270,
  tok_kw_weakexternal = 271,
  tok_kw_dispinterface = 272,
  tok_kw_unimplemented = 273,
  tok_kw_implementation = 274,
  tok_kw_initialization = 275,
  tok_kw_ms_abi_default = 276,
  tok_kw_resourcestring = 277,
  tok_kw_sysv_abi_cdecl = 278,
  tok_kw_lessthanorequal = 279,
  tok_kw_sysv_abi_default = 280,
  tok_kw_greaterthanorequal = 281,
};
constexpr int tok_count = 282;
constexpr ttoken tok_first_keyword = tok_kw_c;
constexpr ttoken tok_last_keyword = tok_kw_greaterthanorequal;
// Longest keyword (GREATERTHANOREQUAL).
constexpr int tokenlenmax = 18;

// One row of the token table.
struct ttokenentry {
  std::string_view str;    // written form; upper-case word for keywords
  bool special;            // true for tokens 0 to 68, which are no keywords
  tmodeswitches keyword;   // active while this meets the mode switches in force
  ttoken op;               // when not tok_none, what an active keyword yields
};
using ttokenarray = std::array<ttokenentry, tok_count>;

// The static token table, one row per token in token order.
extern const ttokenarray ARRAYTOKENINFO;

// First and last keyword of one word length and first letter; (0, 0) when
// there is none.
struct ttokenidxentry {
  ttoken first = tok_none;
  ttoken last = tok_none;
};
// Indexed by [length - 1][first letter - 'A'].
using ttokenidx = std::array<std::array<ttokenidxentry, 26>, tokenlenmax>;

// The token table and the keyword index while the tokens are initialised.
extern const ttokenarray* tokeninfo;
extern std::unique_ptr<ttokenidx> tokenidx;

// Sets tokeninfo and builds the keyword index; nothing when it exists.
void inittokens();
// Clears the index and fills it from the keyword rows of the table.
void create_tokenidx();
// Frees the index and clears both globals.
void donetokens();

// The keyword whose text is the upper-case word w, or tok_none (a lookup
// by the word's hash).  Words that begin with '_' or are longer than 18
// characters are never keywords.
ttoken findkeyword(std::string_view w);

// The keywords by the hash of their text, open addressing with linear
// probing; four times as many slots as keywords keep the probes short.
constexpr uint32_t keyword_slot_mask = 1023;
// Each slot keeps the keyword's hash too: a word meeting another keyword's
// slot is passed over without comparing the texts.
struct tkeywordslot {
  ttoken token = tok_none;
  uint32_t hash = 0;
};
extern const std::array<tkeywordslot, keyword_slot_mask + 1> keyword_slots;
[[noreturn]] void keyword_lookup_before_init();

// Compared byte by byte: keywords are short, a library call dearer.
inline bool same_keyword_text(std::string_view k, std::string_view w) {
  if (k.size() != w.size()) return false;
  for (size_t i = 0; i < k.size(); ++i)
    if (k[i] != w[i]) return false;
  return true;
}

// The same with the word's hash (JXHash) already known; inline for the
// word reader.
inline ttoken findkeyword(std::string_view w, uint32_t hash) {
  if (!tokenidx) keyword_lookup_before_init();
  if (w.size() > tokenlenmax) return tok_none;
  for (uint32_t i = hash & keyword_slot_mask;; i = (i + 1) & keyword_slot_mask) {
    const tkeywordslot& slot = keyword_slots[i];
    if (slot.token == tok_none) return tok_none;
    if (slot.hash == hash && same_keyword_text(ARRAYTOKENINFO[slot.token].str, w)) return slot.token;
  }
}
// True when the keyword's modes meet the given mode switches.
inline bool keyword_active(ttoken kw, const tmodeswitches& modes) {
  return !(ARRAYTOKENINFO[kw].keyword * modes).empty();
}

// A set of the tokens 0 to 71 (the operators of OPERATOR_LEVELS).
class ttokenset {
 public:
  static constexpr int size = 72;
  constexpr ttokenset() = default;
  constexpr ttokenset(std::initializer_list<ttoken> toks) {
    for (ttoken t : toks) include(t);
  }
  constexpr bool contains(ttoken t) const {
    return t < size && ((bits_[t / 64] >> (t % 64)) & 1u) != 0;
  }
  constexpr void include(ttoken t) {
    if (t < size) bits_[t / 64] |= uint64_t{1} << (t % 64);
  }
  constexpr bool operator==(const ttokenset&) const = default;

 private:
  std::array<uint64_t, 2> bits_{};
};

// Precedence levels of binary operators, lowest first.
enum toperator_precedence : uint8_t { opcompare = 0, opaddition = 1, opmultiply = 2, oppower = 3 };
extern const std::array<ttokenset, 4> OPERATOR_LEVELS;

}  // namespace zrk
