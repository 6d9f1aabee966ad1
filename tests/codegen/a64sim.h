// A small AArch64 simulator for the register allocator's tests: it runs a
// straight-line instruction list, virtual registers and all, so that a
// list can be run before allocation (each virtual register its own
// register) and after it, and the results compared.  It knows the
// instructions the tests and the spill code make: movz, movk, mov, add,
// sub, and, orr, eor, mul, fmov between integer and d registers, loads and
// stores of w, x, s and d registers, and bl to a routine that destroys
// x0-x18 and x30.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmlist/cpubase.h"

namespace zrk::rgtest {

class A64Sim {
 public:
  A64Sim() : stack_(stack_size, 0xA5) { regs_[key(NR_SP)] = sp_start; }

  // Runs the instructions of the list; false (with error set) at the
  // first instruction it cannot run, a read of a register never written
  // or an access outside the stack.
  bool run(const TAsmList& list) {
    for (const tai* p : items<tai>(const_cast<TAsmList&>(list))) {
      if (p->kind != ait_instruction) continue;
      if (!step(*static_cast<const taicpu*>(p))) return false;
    }
    return true;
  }

  // The 64-bit contents of a register (by number, any view).
  uint64_t get(TRegister r) {
    const auto it = regs_.find(key(r));
    if (it == regs_.end()) fail("read of " + std_regname(r) + " before it was written");
    return it == regs_.end() ? 0 : it->second;
  }
  // The stack pointer the list starts with.
  static constexpr uint64_t sp_start = 0x80000;

  std::string error;
  int64_t lowest_access = INT64_MAX;  // lowest stack offset accessed, relative to sp_start
  int64_t highest_access = INT64_MIN;

 private:
  static constexpr size_t stack_size = 0x100000;

  static uint32_t key(TRegister r) { return (uint32_t{getregtype(r)} << 16) | getsupreg(r); }
  static bool is32(TRegister r) { return getsubreg(r) == R_SUBD || getsubreg(r) == R_SUBMMS; }
  static uint64_t view(TRegister r, uint64_t v) { return is32(r) ? v & 0xFFFFFFFFu : v; }

  bool fail(const std::string& what) {
    if (error.empty()) error = what;
    return false;
  }
  uint64_t read(TRegister r) {
    if (getregtype(r) == RT_INT && getsupreg(r) == RS_XZR) return 0;
    return view(r, get(r));
  }
  // A write of a 32-bit view clears the upper half, as the processor does.
  void write(TRegister r, uint64_t v) { regs_[key(r)] = view(r, v); }

  uint64_t operand(const taicpu& p, int i) {
    const toper& o = *p.oper[i];
    if (o.typ == top_const) return static_cast<uint64_t>(o.val);
    if (o.typ == top_reg) return read(o.reg);
    fail("operand kind " + std::to_string(o.typ));
    return 0;
  }
  unsigned shift_of(const taicpu& p, int i) const {
    return p.ops > i && p.oper[i]->typ == top_shifterop ? p.oper[i]->shifterop->shiftimm : 0;
  }

  bool address(const treference& ref, uint64_t& a) {
    if (ref.index_mode != AM_OFFSET || ref.symbol) return fail("reference form");
    a = read(ref.base) + (ref.index != REG_NONE ? read(ref.index) : static_cast<uint64_t>(ref.offset));
    return true;
  }
  bool memory(uint64_t a, size_t n, uint8_t*& at) {
    const int64_t rel = static_cast<int64_t>(a) - static_cast<int64_t>(sp_start);
    if (a < sp_start - stack_size / 2 || a + n > sp_start + stack_size / 2)
      return fail("access outside the stack");
    lowest_access = std::min(lowest_access, rel);
    highest_access = std::max(highest_access, rel + static_cast<int64_t>(n));
    at = stack_.data() + (a - (sp_start - stack_size / 2));
    return true;
  }
  bool load_store(const taicpu& p, bool load) {
    const TRegister r = p.oper[0]->reg;
    uint64_t a;
    uint8_t* at;
    const size_t n = is32(r) ? 4 : 8;
    if (p.oper[1]->typ != top_ref || !address(*p.oper[1]->ref, a) || !memory(a, n, at))
      return fail("load or store");
    uint64_t v = 0;
    if (load) {
      std::memcpy(&v, at, n);
      write(r, v);
    } else {
      v = read(r);
      std::memcpy(at, &v, n);
    }
    return true;
  }

  bool arith(const taicpu& p) {
    const uint64_t a = operand(p, 1), b = operand(p, 2);
    uint64_t v = 0;
    switch (p.opcode) {
      case A_ADD: v = a + b; break;
      case A_SUB: v = a - b; break;
      case A_AND: v = a & b; break;
      case A_ORR: v = a | b; break;
      case A_EOR: v = a ^ b; break;
      case A_MUL: v = a * b; break;
      default: return fail("opcode");
    }
    write(p.oper[0]->reg, v);
    return error.empty();
  }

  bool step(const taicpu& p) {
    if (p.condition != C_None || (p.oppostfix != PF_None)) return fail("conditions and postfixes");
    switch (p.opcode) {
      case A_MOVZ: write(p.oper[0]->reg, operand(p, 1) << shift_of(p, 2)); break;
      case A_MOVK: {
        const unsigned s = shift_of(p, 2);
        const uint64_t old = read(p.oper[0]->reg);
        write(p.oper[0]->reg, (old & ~(uint64_t{0xFFFF} << s)) | (operand(p, 1) << s));
        break;
      }
      case A_MOV:
      case A_FMOV: write(p.oper[0]->reg, operand(p, 1)); break;
      case A_ADD:
      case A_SUB:
      case A_AND:
      case A_ORR:
      case A_EOR:
      case A_MUL: return arith(p);
      case A_LDR:
      case A_LDUR: return load_store(p, true);
      case A_STR:
      case A_STUR: return load_store(p, false);
      case A_BL:
        for (TSuperRegister i = 0; i <= 18; ++i) regs_[key(xreg(i))] = 0xDEAD0000u + i;
        regs_[key(NR_X30)] = 0xDEADBEEF;
        break;
      default: return fail("opcode " + std::to_string(p.opcode));
    }
    return error.empty();
  }

  std::map<uint32_t, uint64_t> regs_;
  std::vector<uint8_t> stack_;
};

}  // namespace zrk::rgtest
