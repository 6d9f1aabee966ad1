/*
 * Holds one table row for each token number and derives two keyword lookups from it. keyword_slots
 * is a hash table worked out at compile time, while tokenidx is built at run time and gives, for a
 * word length and first letter, the first and last matching token. inittokens publishes the table
 * through tokeninfo and builds the index; donetokens takes both back. The mode set in a keyword's
 * row decides in which dialects the word is reserved, so the scanner can find a word here and
 * still treat it as an identifier.
 */
#include "scanner/tokens.h"

#include "core/cclasses.h"
#include "core/verbose.h"

namespace zrk {

namespace {

// Keyword-mode sets.  Member 0 is never in force: such a keyword is still
// found (for idtoken) but never active.
constexpr tmodeswitches kw_none = {};
// Its only member is m_none. Words such as READ, FORWARD and NAME use it: they have token numbers
// of their own but remain free as identifiers.
constexpr tmodeswitches kw_never = {m_none};
// The listed dialect members are alternatives: one of them in force is enough. Words such as BEGIN
// and WHILE are therefore reserved in each of these dialects.
constexpr tmodeswitches kw_all = {m_zrk, m_objzrk, m_delphi, m_tp, m_macpas, m_iso, m_extendedpascal};
// ASM and OTHERWISE use this set. They are ordinary identifiers in ISO mode but reserved in
// EXTENDEDPASCAL, whose mode set has m_extendedpascal in place of m_iso.
constexpr tmodeswitches kw_all_but_iso = {m_zrk, m_objzrk, m_delphi, m_tp, m_macpas, m_extendedpascal};
// For words that both standard dialects leave to the program, such as UNIT, STRING, OBJECT and
// SHL; there a variable may carry such a name.
constexpr tmodeswitches kw_all_but_iso_ep = {m_zrk, m_objzrk, m_delphi, m_tp, m_macpas};
// Covers OBJZRK mode too, because that mode's set contains m_zrk beside m_objzrk. CPPCLASS and
// OPERATOR depend on it.
constexpr tmodeswitches kw_zrk = {m_zrk};
// UNIV and RETURN are reserved in the Macintosh dialect alone.
constexpr tmodeswitches kw_macpas = {m_macpas};
// Tied to a feature, not to a dialect: CLASS, AS, IS and DISPINTERFACE become active wherever
// m_class is set. setcompilemodeswitch sets it along with Objective-C, so these words can turn
// into keywords under MACPAS as well.
constexpr tmodeswitches kw_class = {m_class};
// TRY, EXCEPT, FINALLY and RAISE follow m_exceptions, which setcompilemode can add to a mode whose
// own set lacks it.
constexpr tmodeswitches kw_exceptions = {m_exceptions};
// PROPERTY is the one keyword with this set; the OBJZRK and DELPHI sets have m_properties, the TP
// set does not.
constexpr tmodeswitches kw_properties = {m_properties};
// INITIALIZATION and FINALIZATION go together, so a mode without m_initfinal, such as TP, leaves
// both names free.
constexpr tmodeswitches kw_initfinal = {m_initfinal};
// No second set is needed for Objective-C 2: switching on m_objectivec2 by name also includes
// m_objectivec1.
constexpr tmodeswitches kw_objectivec1 = {m_objectivec1};

}  // namespace

// The row number is the token number, since the loops below cast the index to ttoken; rows must
// therefore keep the order of that enumeration. The columns are the spelling, the special mark,
// the mode set and, for words that act as operators, the operator token: DIV leads to tok_op_div.
// Special rows are symbols and descriptive names such as "end of file", and the keyword lookups
// skip them. Keyword rows are in upper case and sorted by length, then alphabetically; the index
// depends on rows of equal length and first letter being neighbours.
constexpr ttokenarray ARRAYTOKENINFO = {{
    {"", true, kw_none, tok_none},
    {"+", true, kw_none, tok_none},
    {"-", true, kw_none, tok_none},
    {"*", true, kw_none, tok_none},
    {"/", true, kw_none, tok_none},
    {"=", true, kw_none, tok_none},
    {">", true, kw_none, tok_none},
    {"<", true, kw_none, tok_none},
    {">=", true, kw_none, tok_none},
    {"<=", true, kw_none, tok_none},
    {"<>", true, kw_none, tok_none},
    {"><", true, kw_none, tok_none},
    {"**", true, kw_none, tok_none},
    {"as", true, kw_none, tok_none},
    {"in", true, kw_none, tok_none},
    {"is", true, kw_none, tok_none},
    {"or", true, kw_none, tok_none},
    {"and", true, kw_none, tok_none},
    {"div", true, kw_none, tok_none},
    {"mod", true, kw_none, tok_none},
    {"not", true, kw_none, tok_none},
    {"shl", true, kw_none, tok_none},
    {"shr", true, kw_none, tok_none},
    {"xor", true, kw_none, tok_none},
    {":=", true, kw_none, tok_none},
    {"explicit", true, kw_none, tok_none},
    {"enumerator", true, kw_none, tok_none},
    {"initialize", true, kw_none, tok_none},
    {"finalize", true, kw_none, tok_none},
    {"addref", true, kw_none, tok_none},
    {"copy", true, kw_none, tok_none},
    {"inc", true, kw_none, tok_none},
    {"dec", true, kw_none, tok_none},
    {"^", true, kw_none, tok_none},
    {"[", true, kw_none, tok_none},
    {"]", true, kw_none, tok_none},
    {".", true, kw_none, tok_none},
    {",", true, kw_none, tok_none},
    {"(", true, kw_none, tok_none},
    {")", true, kw_none, tok_none},
    {":", true, kw_none, tok_none},
    {";", true, kw_none, tok_none},
    {"@", true, kw_none, tok_none},
    {"..", true, kw_none, tok_none},
    {"...", true, kw_none, tok_none},
    {"|", true, kw_none, tok_none},
    {"&", true, kw_none, tok_none},
    {"end of file", true, kw_none, tok_none},
    {"identifier", true, kw_none, tok_none},
    {"non identifier", true, kw_none, tok_none},
    {"const real", true, kw_none, tok_none},
    {"ordinal const", true, kw_none, tok_none},
    {"const string", true, kw_none, tok_none},
    {"const char", true, kw_none, tok_none},
    {"const wstring", true, kw_none, tok_none},
    {"const wchar", true, kw_none, tok_none},
    {"<", true, kw_none, tok_none},
    {">", true, kw_none, tok_none},
    {"+=", true, kw_none, tok_none},
    {"-=", true, kw_none, tok_none},
    {"&=", true, kw_none, tok_none},
    {"|=", true, kw_none, tok_none},
    {"*=", true, kw_none, tok_none},
    {"/=", true, kw_none, tok_none},
    {"", true, kw_none, tok_none},
    {"", true, kw_none, tok_none},
    {"", true, kw_none, tok_none},
    {"", true, kw_none, tok_none},
    {"gen. spec.", true, kw_none, tok_none},
    {"C", false, kw_never, tok_none},
    {"AS", false, kw_class, tok_op_as},
    {"AT", false, kw_never, tok_none},
    {"DO", false, kw_all, tok_none},
    {"IF", false, kw_all, tok_none},
    {"IN", false, kw_all, tok_op_in},
    {"IS", false, kw_class, tok_op_is},
    {"OF", false, kw_all, tok_none},
    {"ON", false, kw_never, tok_none},
    {"OR", false, kw_all, tok_op_or},
    {"TO", false, kw_all, tok_none},
    {"ADD", false, kw_never, tok_none},
    {"AND", false, kw_all, tok_op_and},
    {"ASM", false, kw_all_but_iso, tok_none},
    {"DEC", false, kw_never, tok_none},
    {"DIV", false, kw_all, tok_op_div},
    {"END", false, kw_all, tok_none},
    {"FAR", false, kw_never, tok_none},
    {"FOR", false, kw_all, tok_none},
    {"INC", false, kw_never, tok_none},
    {"MOD", false, kw_all, tok_op_mod},
    {"NIL", false, kw_all, tok_none},
    {"NOT", false, kw_all, tok_op_not},
    {"OUT", false, kw_never, tok_none},
    {"SET", false, kw_all, tok_none},
    {"SHL", false, kw_all_but_iso_ep, tok_op_shl},
    {"SHR", false, kw_all_but_iso_ep, tok_op_shr},
    {"TRY", false, kw_exceptions, tok_none},
    {"VAR", false, kw_all, tok_none},
    {"XOR", false, kw_all, tok_op_xor},
    {"CASE", false, kw_all, tok_none},
    {"COPY", false, kw_never, tok_none},
    {"CVAR", false, kw_never, tok_none},
    {"ELSE", false, kw_all, tok_none},
    {"EXIT", false, kw_never, tok_none},
    {"FAIL", false, kw_never, tok_none},
    {"FILE", false, kw_all, tok_none},
    {"GOTO", false, kw_all, tok_none},
    {"HUGE", false, kw_never, tok_none},
    {"NAME", false, kw_never, tok_none},
    {"NEAR", false, kw_never, tok_none},
    {"READ", false, kw_never, tok_none},
    {"SELF", false, kw_never, tok_none},
    {"SYSV", false, kw_never, tok_none},
    {"THEN", false, kw_all, tok_none},
    {"TYPE", false, kw_all, tok_none},
    {"UNIT", false, kw_all_but_iso_ep, tok_none},
    {"UNIV", false, kw_macpas, tok_none},
    {"USES", false, kw_all_but_iso_ep, tok_none},
    {"WITH", false, kw_all, tok_none},
    {"ALIAS", false, kw_never, tok_none},
    {"ARRAY", false, kw_all, tok_none},
    {"BEGIN", false, kw_all, tok_none},
    {"BREAK", false, kw_never, tok_none},
    {"CDECL", false, kw_never, tok_none},
    {"CLASS", false, kw_class, tok_none},
    {"CONST", false, kw_all, tok_none},
    {"EQUAL", false, kw_never, tok_none},
    {"FAR16", false, kw_never, tok_none},
    {"FINAL", false, kw_never, tok_none},
    {"INDEX", false, kw_never, tok_none},
    {"LABEL", false, kw_all, tok_none},
    {"LOCAL", false, kw_never, tok_none},
    {"RAISE", false, kw_exceptions, tok_none},
    {"UNTIL", false, kw_all, tok_none},
    {"WHILE", false, kw_all, tok_none},
    {"WRITE", false, kw_never, tok_none},
    {"ADDREF", false, kw_never, tok_none},
    {"CBLOCK", false, kw_never, tok_none},
    {"DISPID", false, kw_never, tok_none},
    {"DIVIDE", false, kw_never, tok_none},
    {"DOWNTO", false, kw_all, tok_none},
    {"EXCEPT", false, kw_exceptions, tok_none},
    {"EXPORT", false, kw_never, tok_none},
    {"HELPER", false, kw_never, tok_none},
    {"INLINE", false, kw_never, tok_none},
    {"LEGACY", false, kw_never, tok_none},
    {"NESTED", false, kw_never, tok_none},
    {"OBJECT", false, kw_all_but_iso_ep, tok_none},
    {"PACKED", false, kw_all, tok_none},
    {"PASCAL", false, kw_never, tok_none},
    {"PUBLIC", false, kw_never, tok_none},
    {"RECORD", false, kw_all, tok_none},
    {"REPEAT", false, kw_all, tok_none},
    {"RESULT", false, kw_never, tok_none},
    {"RETURN", false, kw_macpas, tok_none},
    {"SEALED", false, kw_never, tok_none},
    {"STATIC", false, kw_never, tok_none},
    {"STORED", false, kw_never, tok_none},
    {"STRICT", false, kw_never, tok_none},
    {"STRING", false, kw_all_but_iso_ep, tok_none},
    {"SYSTEM", false, kw_never, tok_none},
    {"WINAPI", false, kw_never, tok_none},
    {"ASMNAME", false, kw_never, tok_none},
    {"BASEREG", false, kw_never, tok_none},
    {"CPPDECL", false, kw_never, tok_none},
    {"DEFAULT", false, kw_never, tok_none},
    {"DYNAMIC", false, kw_never, tok_none},
    {"EXPORTS", false, kw_all_but_iso_ep, tok_none},
    {"FINALLY", false, kw_exceptions, tok_none},
    {"FORWARD", false, kw_never, tok_none},
    {"GENERIC", false, kw_never, tok_none},
    {"IOCHECK", false, kw_never, tok_none},
    {"LIBRARY", false, kw_all_but_iso_ep, tok_none},
    {"MESSAGE", false, kw_never, tok_none},
    {"MODULUS", false, kw_never, tok_none},
    {"PACKAGE", false, kw_never, tok_none},
    {"PRIVATE", false, kw_never, tok_none},
    {"PROGRAM", false, kw_all, tok_none},
    {"R12BASE", false, kw_never, tok_none},
    {"RTLPROC", false, kw_never, tok_none},
    {"SECTION", false, kw_never, tok_none},
    {"STDCALL", false, kw_never, tok_none},
    {"SYSCALL", false, kw_never, tok_none},
    {"VARARGS", false, kw_never, tok_none},
    {"VIRTUAL", false, kw_never, tok_none},
    {"ABSOLUTE", false, kw_never, tok_none},
    {"ABSTRACT", false, kw_never, tok_none},
    {"BASELAST", false, kw_never, tok_none},
    {"BASENONE", false, kw_never, tok_none},
    {"BASESYSV", false, kw_never, tok_none},
    {"CONSTREF", false, kw_never, tok_none},
    {"CONTAINS", false, kw_never, tok_none},
    {"CONTINUE", false, kw_never, tok_none},
    {"CPPCLASS", false, kw_zrk, tok_none},
    {"EXPLICIT", false, kw_never, tok_none},
    {"EXTERNAL", false, kw_never, tok_none},
    {"FINALIZE", false, kw_never, tok_none},
    {"FUNCTION", false, kw_all, tok_none},
    {"IMPLICIT", false, kw_never, tok_none},
    {"LESSTHAN", false, kw_never, tok_none},
    {"LOCATION", false, kw_never, tok_none},
    {"MULTIPLY", false, kw_never, tok_none},
    {"MWPASCAL", false, kw_never, tok_none},
    {"NEGATIVE", false, kw_never, tok_none},
    {"NOINLINE", false, kw_never, tok_none},
    {"NORETURN", false, kw_never, tok_none},
    {"NOTEQUAL", false, kw_never, tok_none},
    {"OPERATOR", false, kw_zrk, tok_none},
    {"OPTIONAL", false, kw_never, tok_none},
    {"OVERLOAD", false, kw_never, tok_none},
    {"OVERRIDE", false, kw_never, tok_none},
    {"PLATFORM", false, kw_never, tok_none},
    {"POSITIVE", false, kw_never, tok_none},
    {"PROPERTY", false, kw_properties, tok_none},
    {"READONLY", false, kw_never, tok_none},
    {"REGISTER", false, kw_never, tok_none},
    {"REQUIRED", false, kw_never, tok_none},
    {"REQUIRES", false, kw_never, tok_none},
    {"RESIDENT", false, kw_never, tok_none},
    {"SAFECALL", false, kw_never, tok_none},
    {"SUBTRACT", false, kw_never, tok_none},
    {"SYSVBASE", false, kw_never, tok_none},
    {"ASSEMBLER", false, kw_never, tok_none},
    {"BASEFIRST", false, kw_never, tok_none},
    {"BITPACKED", false, kw_all_but_iso_ep, tok_none},
    {"BITWISEOR", false, kw_never, tok_none},
    {"HARDFLOAT", false, kw_never, tok_none},
    {"INHERITED", false, kw_all_but_iso_ep, tok_none},
    {"INTDIVIDE", false, kw_never, tok_none},
    {"INTERFACE", false, kw_all_but_iso_ep, tok_none},
    {"INTERRUPT", false, kw_never, tok_none},
    {"LEFTSHIFT", false, kw_never, tok_none},
    {"LOGICALOR", false, kw_never, tok_none},
    {"NODEFAULT", false, kw_never, tok_none},
    {"OBJCCLASS", false, kw_objectivec1, tok_none},
    {"OTHERWISE", false, kw_all_but_iso, tok_none},
    {"PROCEDURE", false, kw_all, tok_none},
    {"PROTECTED", false, kw_never, tok_none},
    {"PUBLISHED", false, kw_never, tok_none},
    {"REFERENCE", false, kw_never, tok_none},
    {"SOFTFLOAT", false, kw_never, tok_none},
    {"THREADVAR", false, kw_all_but_iso_ep, tok_none},
    {"WRITEONLY", false, kw_never, tok_none},
    {"BITWISEAND", false, kw_never, tok_none},
    {"BITWISEXOR", false, kw_never, tok_none},
    {"DEPRECATED", false, kw_never, tok_none},
    {"DESTRUCTOR", false, kw_all_but_iso_ep, tok_none},
    {"ENUMERATOR", false, kw_never, tok_op_enumerator},
    {"IMPLEMENTS", false, kw_never, tok_none},
    {"INITIALIZE", false, kw_never, tok_none},
    {"INTERNPROC", false, kw_never, tok_none},
    {"LOGICALAND", false, kw_never, tok_none},
    {"LOGICALNOT", false, kw_never, tok_none},
    {"LOGICALXOR", false, kw_never, tok_none},
    {"OLDZRKCALL", false, kw_never, tok_none},
    {"OPENSTRING", false, kw_never, tok_none},
    {"RIGHTSHIFT", false, kw_never, tok_none},
    {"SPECIALIZE", false, kw_never, tok_none},
    {"VECTORCALL", false, kw_never, tok_none},
    {"CONSTRUCTOR", false, kw_all_but_iso_ep, tok_none},
    {"GREATERTHAN", false, kw_never, tok_none},
    {"INTERNCONST", false, kw_never, tok_none},
    {"REINTRODUCE", false, kw_never, tok_none},
    {"SHORTSTRING", false, kw_never, tok_none},
    {"COMPILERPROC", false, kw_never, tok_none},
    {"EXPERIMENTAL", false, kw_never, tok_none},
    {"FINALIZATION", false, kw_initfinal, tok_none},
    {"MS_ABI_CDECL", false, kw_never, tok_none},
    {"NOSTACKFRAME", false, kw_never, tok_none},
    {"OBJCCATEGORY", false, kw_objectivec1, tok_none},
    {"OBJCPROTOCOL", false, kw_objectivec1, tok_none},
    {"WEAKEXTERNAL", false, kw_never, tok_none},
    {"DISPINTERFACE", false, kw_class, tok_none},
    {"UNIMPLEMENTED", false, kw_never, tok_none},
    {"IMPLEMENTATION", false, kw_all_but_iso_ep, tok_none},
    {"INITIALIZATION", false, kw_initfinal, tok_none},
    {"MS_ABI_DEFAULT", false, kw_never, tok_none},
    {"RESOURCESTRING", false, kw_all_but_iso_ep, tok_none},
    {"SYSV_ABI_CDECL", false, kw_never, tok_none},
    {"LESSTHANOREQUAL", false, kw_never, tok_none},
    {"SYSV_ABI_DEFAULT", false, kw_never, tok_none},
    {"GREATERTHANOREQUAL", false, kw_never, tok_none},
}};

// Points at the constant table between inittokens and donetokens and is null otherwise; it owns
// nothing.
const ttokenarray* tokeninfo = nullptr;
// Owns the index and doubles as the mark of initialisation that inittokens and donetokens test.
std::unique_ptr<ttokenidx> tokenidx;

// The sets run from loosely to tightly binding operators: comparisons at 0, additive ones at 1,
// multiplicative ones at 2 and the power operator at 3. tok_starstar is also in set 2, so finding
// it in one set does not rule out the other.
const std::array<ttokenset, 4> OPERATOR_LEVELS = {{
    {tok_equal, tok_gt, tok_lt, tok_gte, tok_lte, tok_unequal, tok_op_in, tok_op_is},
    {tok_plus, tok_minus, tok_op_or, tok_op_xor, tok_pipe},
    {tok_star, tok_slash, tok_symdif, tok_starstar, tok_op_as, tok_op_and, tok_op_div, tok_op_mod,
     tok_op_shl, tok_op_shr, tok_caret, tok_ampersand},
    {tok_starstar},
}};

// A repeated call returns at once and leaves the existing index in place.
void inittokens() {
  if (tokenidx) return;
  tokeninfo = &ARRAYTOKENINFO;
  tokenidx = std::make_unique<ttokenidx>();
  create_tokenidx();
}

void create_tokenidx() {
  // Creates the index when there is none and otherwise reuses the allocation. The reset that
  // follows returns each entry to tok_none, on which the test for the first row below depends.
  if (!tokenidx) tokenidx = std::make_unique<ttokenidx>();
  *tokenidx = ttokenidx{};
  for (int t = 0; t < tok_count; ++t) {
    const ttokenentry& row = ARRAYTOKENINFO[t];
    // Special rows would give invalid positions: an empty spelling makes size() - 1 wrap round,
    // and '+' lies before 'A'.
    if (row.special) continue;
    // Length and first letter select the entry: OF, ON and OR all go to [1][14]. The longest
    // keyword, GREATERTHANOREQUAL with 18 letters, needs row 17.
    ttokenidxentry& e = (*tokenidx)[row.str.size() - 1][row.str[0] - 'A'];
    // The first row met stays as first while last moves on with each further one, so for length 2
    // and 'O' the range runs from OF to OR. It holds no foreign words only because the table is
    // sorted. A pair without keywords, such as length 2 and 'B', keeps tok_none.
    if (e.first == tok_none) e.first = static_cast<ttoken>(t);
    e.last = static_cast<ttoken>(t);
  }
}

// Without an index there is nothing to undo, so a second call does no harm. ARRAYTOKENINFO and
// keyword_slots are constants and outlive this.
void donetokens() {
  if (!tokenidx) return;
  tokenidx.reset();
  tokeninfo = nullptr;
}

// An open-addressing hash table, evaluated by the compiler and therefore usable before inittokens.
// An empty slot is one whose token is tok_none.
constexpr std::array<tkeywordslot, keyword_slot_mask + 1> keyword_slots = [] {
  std::array<tkeywordslot, keyword_slot_mask + 1> slots{};
  for (int t = 0; t < tok_count; ++t) {
    // Only real keywords get a slot, those with kw_never included, so that they can be found
    // although they are not reserved.
    if (ARRAYTOKENINFO[t].special) continue;
    const uint32_t hash = JXHash(ARRAYTOKENINFO[t].str);
    // The mask keeps the low bits of the hash as the starting slot. If that slot is taken, the
    // search goes on to the next and wraps from the last to slot 0: two words that both start at
    // slot 5 end up in 5 and 6 when 6 is free. It ends only at a free slot, so the table must have
    // more slots than there are keywords.
    uint32_t i = hash & keyword_slot_mask;
    while (slots[i].token != tok_none) i = (i + 1) & keyword_slot_mask;
    // The full hash is stored beside the token because words in neighbouring slots can share the
    // masked bits and still differ in the rest.
    slots[i] = {static_cast<ttoken>(t), hash};
  }
  return slots;
}();

void keyword_lookup_before_init() { internalerror(2026122103); }

// For callers without a hash at hand. It must come from JXHash, the function that placed the words
// in keyword_slots, or the search would start at the wrong slot; w has to be in upper case like
// the rows.
ttoken findkeyword(std::string_view w) { return findkeyword(w, JXHash(w)); }

}  // namespace zrk
