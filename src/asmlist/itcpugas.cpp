/*
 * Turns opcodes, registers and shift modes into the spellings the GNU assembler uses, and register
 * spellings back into codes. The opcode and shift-mode names are plain arrays indexed by the enum
 * value, so A_B, which is 1, finds "b" in the second place of GAS_OP2STR. Adding or moving an
 * enumerator means changing the same place here: a string left out still compiles, but shifts the
 * later names down by one and leaves an empty view at the end. Both arrays are constinit, so
 * initializers of other static objects can already read them.
 */
#include "asmlist/itcpugas.h"

namespace zrk {

// clang-format off
constinit const std::array<std::string_view, tasmop_count> GAS_OP2STR = {
    "none", "b", "cbz", "cbnz", "tbz", "tbnz", "bl", "blr", "br", "ret", "brk", "hlt", "hvc", "smc", "svc",
    "eret", "dcps1", "dcps2", "dcps3", "drps", "dc", "at", "tlbi", "hint", "clrex", "dsb", "dmb", "isb",
    "ldr", "str", "ldur", "stur", "ldp", "stp", "ldnp", "stnp", "ldtr", "sttr", "ldxr", "ldxp", "stxr",
    "stxp", "ldar", "stlr", "ldaxr", "stlxr", "stlxp", "prfm", "prfum", "add", "sub", "cmp", "cmn", "and",
    "eor", "orr", "orn", "tst", "movz", "movn", "movk", "mrs", "msr", "adrp", "adr", "bfm", "sbfm", "ubfm",
    "extr", "adc", "sbc", "bic", "eon", "asrv", "lslv", "lsrv", "rorv", "madd", "msub", "smaddl", "smsubl",
    "smulh", "umaddl", "umsubl", "umulh", "sdiv", "udiv", "cls", "clz", "rbit", "rev", "rev16", "rev32",
    "csel", "csinc", "csinv", "csneg", "ccmn", "ccmp", "ngc", "mvn", "mneg", "mul", "smnegl", "umnegl",
    "umull", "cset", "csetm", "cinc", "cinv", "cneg", "sxtb", "sxth", "sxtw", "uxtb", "uxth", "bfi",
    "bfxil", "sbfiz", "sbfx", "ubfiz", "ubfx", "yield", "wfe", "wfi", "sev", "sevl", "mov", "addhn",
    "addhn2", "addp", "addv", "aesd", "aese", "aesimc", "aesmc", "bif", "bit", "bsl", "cmeq", "cmge",
    "cmgt", "cmhi", "cmhs", "cmle", "cmlt", "cmtst", "cnt", "dup", "ext", "fabd", "facge", "fabs", "facgt",
    "fadd", "fccmp", "fccmpe", "fcmeq", "fcmge", "fcmgt", "fcmle", "fcmlt", "fcmp", "fcmpe", "fcsel",
    "fcvt", "fcvtas", "fcvtau", "fcvtl", "fcvtl2", "fcvtms", "fcvtmu", "fcvtns", "fcvtnu", "fcvtps",
    "fcvtpu", "fcvtxn", "fcvtxn2", "fcvtzs", "fcvtzu", "fdiv", "fmadd", "fmax", "fmaxnm", "fmaxnmp",
    "fmaxnmv", "fmaxp", "fmaxv", "fmin", "fminnm", "fminnmp", "fminnmv", "fminp", "fminv", "fmla", "fmls",
    "fmov", "fmsub", "fmul", "fmulx", "fneg", "fnmadd", "fnmsub", "fnmul", "frecpe", "frecps", "frecpx",
    "frinta", "frinti", "frintm", "frintn", "frintp", "frintx", "frintz", "frsqrte", "frsqrts", "fsqrt",
    "fsub", "ld1", "ld1r", "ld2", "ld2r", "ld3", "ld3r", "ld4", "ld4r", "mla", "mls", "movi", "mvni",
    "pmul", "pmull", "pmull2", "raddhn", "raddhn2", "rev64", "rshrn", "rshrn2", "rsubhn", "rsubhn2",
    "saba", "sabal", "sabal2", "sadalp", "saddl", "saddl2", "saddlp", "saddlv", "saddw", "saddw2", "scvtf",
    "sha1c", "sha1h", "sha1m", "sha1p", "sha1su0", "sha1su1", "sha256h2", "sha256h", "sha256su0",
    "sha256su1", "shadd", "shl", "shll", "shll2", "shrn", "shrn2", "shsub", "sli", "smax", "smaxp",
    "smaxv", "smin", "sminp", "sminv", "smlal", "smlal2", "smlsl", "smlsl2", "smov", "smull", "smull2",
    "sqabs", "sqadd", "sqdmlal", "sqdmlal2", "sqdmlsl", "sqdmlsl2", "sqdmulh", "sqdmull", "sqdmull2",
    "sqneg", "sqrdmulh", "sqrshl", "sqrshrn", "sqrshrn2", "sqrshrun", "sqrshrun2", "sqshl", "sqshlu",
    "sqshrn", "sqshrn2", "sqshrun", "sqshrun2", "sqsub", "sqxtn", "sqxtn2", "sqxtun", "sqxtun2", "srhadd",
    "sri", "srshl", "srshr", "srsra", "sshl", "sshll", "sshll2", "sshr", "ssra", "ssubl", "ssubl2",
    "ssubw", "ssubw2", "st1", "st2", "st3", "st4", "suqadd", "sxtl", "tbl", "tbx", "trn1", "trn2", "uaba",
    "uabal", "uabal2", "uabd", "uabdl", "uabdl2", "uadalp", "uaddl", "uaddl2", "uaddlp", "uaddlv", "uaddw",
    "uaddw2", "ucvtf", "uhadd", "uhsub", "umax", "umaxp", "umaxv", "umin", "uminp", "uminv", "umlal",
    "umlal2", "umlsl", "umlsl2", "umov", "uqadd", "uqrshl", "uqrshrn", "uqrshrn2", "uqshl", "uqshrn",
    "uqsub", "uqxtn", "uqxtn2", "urecpe", "urhadd", "urshl", "urshr", "ursqrte", "ursra", "ushl", "ushll2",
    "ushr", "usqadd", "usra", "usubl", "usubl2", "usubw", "usubw2", "uxtl", "uzp1", "uzp2", "xtn", "xtn2",
    "zip1", "zip2", "nop", "asr", "lsl", "lsr", "ror", "neg", "ins"
};
// clang-format on

TRegister gas_regnum_search(std::string_view name) {
  // The search works in table indexes, not register codes: the index it yields selects the code in
  // REGNUMBER_TABLE. The assembler names must therefore stand in the same register order as that
  // table, or a name would give another register's code. Index 0 gives code 0, the INVALID entry.
  return REGNUMBER_TABLE[findreg_by_name_stepping(name, gas_regname_table, gas_regname_index)];
}

// Convenience form for callers that want a string of their own; the second argument in the call
// below selects the other overload, so this does not recurse.
std::string gas_regname(TRegister reg) {
  // Must outlive the call, since the returned name may refer to its characters; the copy into the
  // result is made before it is destroyed.
  std::string spare;
  return std::string(gas_regname(reg, spare));
}


// Indexed by tshiftmode: SM_UXTB is 5 and finds "uxtb", the extensions running on to SM_SXTX at
// 12.
constinit const std::array<std::string_view, tshiftmode_count> GAS_SHIFTMODE2STR = {
    "", "lsl", "lsr", "asr", "ror", "uxtb", "uxth", "uxtw", "uxtx", "sxtb", "sxth", "sxtw", "sxtx"};

}  // namespace zrk
