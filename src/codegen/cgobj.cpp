/*
 * Turns abstract load, store, arithmetic, compare and parameter requests into instruction
 * sequences, built from a few primitives such as a_load_reg_reg, a_load_ref_reg and a_op_reg_reg.
 * Registers come from the allocators array, one allocator per register class:
 * init_register_allocators clears it before a routine is generated, do_register_allocation colours
 * the finished list, and done_register_allocators tears it down. Parameter methods reserve a
 * location through paramanager before filling it, and detours through memory borrow temporaries
 * from tg. tcg128 splits a 128-bit value into two 64-bit halves and sends them through the global
 * cg. Methods that merely raise internalerror are defaults for a target to replace.
 */
#include "codegen/cgobj.h"

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmtai.h"
#include "codegen/cgutils.h"
#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "codegen/tgobj.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {

tcgstate cgstate;

namespace {

// Sequence in which the register classes are coloured. Position matters: do_register_allocation
// gives the last class present the full walk over the list and lets the one before it ride along,
// so reordering changes which allocators play those two parts.
constexpr tregistertype allocation_order[] = {RT_FPU, RT_MMX, RT_MM, RT_SPECIAL, RT_INT, RT_ADDRESS};

// Reads current_settings at the time of the call, so the answer follows the switches in force for
// the code being generated at that moment.
bool overflow_checking() { return current_settings.localswitches.contains(ls_check_overflow); }

// Renames a register to the sub-register matching size. The register itself stays the same, so the
// result shares storage with reg and no code is emitted. The class is needed because the same size
// maps to different sub-registers in different classes.
TRegister view(TRegister reg, TCgSize size) { return setsubreg(reg, cgsize2subreg(getregtype(reg), size)); }

// The reference of a stack piece.
treference stack_piece_ref(const TCGParaLocation& p, int32_t alignment) {
  // The offset is cast to 32 bits, so a stack piece has to lie within that range of its base
  // register. No temporary is associated with the result, hence ctempposinvalid.
  treference r;
  reference_reset_base(r, p.reference_index, static_cast<int32_t>(p.reference_offset), ctempposinvalid,
                       alignment, {});
  return r;
}

// Works on a copy, so the caller's reference keeps its offset. The alignment field is carried over
// unchanged; callers that need the alignment of the shifted address compute it themselves with
// newalignment.
treference offset_ref(const treference& ref, int64_t delta) {
  treference r = ref;
  r.offset += delta;
  return r;
}

}  // namespace

// Defaulted here rather than in the header because destroying the owning pointers in allocators
// needs trgobj as a complete type, which tgobj.h provides.
tcg::~tcg() = default;

// ---------------------------------------------------------------------------
// Allocators and registers.

void tcg::init_register_allocators() {
  // Leaves the slots empty, so a register request raises internalerror until an allocator has been
  // put in place for its class. The hook keeps a bare pointer to this object, which therefore has
  // to stay alive until done_register_allocators clears the hook.
  for (auto& a : allocators) a.reset();
  // Called for every register operand an instruction gets, the empty base
  // and index registers of references included.
  add_reg_instruction_hook = tregisterhook(
      [](void* owner, tai_cpu_abstract* instr, TRegister r) {
        if (r != REG_NONE) static_cast<tcg*>(owner)->add_reg_instruction(instr, r);
      },
      this);
  execution_weight = default_execution_weight;
}

void tcg::done_register_allocators() {
  for (auto& a : allocators) a.reset();
  add_reg_instruction_hook = nullptr;
}

// Classes without an allocator are skipped, so the direction has to be set after the allocators
// exist; one created later does not get it.
void tcg::set_regalloc_live_range_direction(tliverangedirection dir) {
  for (auto& a : allocators)
    if (a) a->set_live_range_direction(dir);
}

void tcg::do_register_allocation(TAsmList& list, tai* headertai) {
  // Packs the allocators that exist into the front of order, keeping the sequence of
  // allocation_order. With just a vector and an integer allocator, n is 2 and order holds the
  // vector one, then the integer one.
  std::array<trgobj*, std::size(allocation_order)> order{};
  size_t n = 0;
  for (tregistertype rt : allocation_order)
    if (trgobj* a = allocator(rt)) order[n++] = a;
  // The last allocator walks every item of the list; the one before it,
  // when it has nothing to colour (the vector allocator in most routines),
  // has its markers noted by that walk instead of walking the list itself.
  trgobj* const rider = n >= 2 && order[n - 2]->nothing_to_colour() ? order[n - 2] : nullptr;
  // In the example of a vector and an integer allocator with nothing to colour in the former, step
  // 0 calls allocate_as_rider on the vector one and step 1 runs the integer one with its rider
  // field pointing at it. The field is cleared after the run so that a later routine does not
  // start with a leftover rider.
  for (size_t i = 0; i < n; ++i) {
    if (order[i] == rider) {
      rider->allocate_as_rider(list, headertai);
      continue;
    }
    if (i == n - 1) order[i]->rider = rider;
    order[i]->do_register_allocation(list, headertai);
    order[i]->rider = nullptr;
  }
}

// A register whose class has no allocator is left as it is, since there is no colouring to apply
// to it.
void tcg::translate_register(TRegister& reg) {
  if (trgobj* a = allocator(getregtype(reg))) a->translate_register(reg);
}

// A class without an allocator counts as unused. Callers rely on this: once it returns true they
// may use the allocator of that class without a null test.
bool tcg::uses_registers(tregistertype rt) {
  trgobj* a = allocator(rt);
  return a && a->uses_registers();
}

// Tells the allocator of the register's class that instr uses r, weighted by the current
// execution_weight. Classes without an allocator are ignored silently, because this is reached
// from the hook for operands of every class.
void tcg::add_reg_instruction(tai* instr, TRegister r) {
  if (trgobj* a = allocator(getregtype(r))) a->add_reg_instruction(instr, r, execution_weight);
}

// The class is taken from the first operand, which must be a register. Unlike add_reg_instruction,
// a missing allocator is an error here.
void tcg::add_move_instruction(taicpu* instr) {
  trgobj* a = allocator(getregtype(instr->oper[0]->reg));
  if (!a) internalerror(200310095);
  a->add_move_instruction(instr);
}

// Hands out a new register whose sub-register matches size. As in the sibling getters, a missing
// allocator ends in internalerror; these functions have no fallback value, so internalerror must
// not return.
TRegister tcg::getintregister(TAsmList& list, TCgSize size) {
  trgobj* a = allocator(RT_INT);
  if (!a) internalerror(200312122);
  return a->getregister(list, cgsize2subreg(RT_INT, size));
}

// Prefers a separate address class and falls back to integer registers where the target has none.
// Either way the register is a full 64-bit one.
TRegister tcg::getaddressregister(TAsmList& list) {
  if (trgobj* a = allocator(RT_ADDRESS)) return a->getregister(list, R_SUBQ);
  if (trgobj* a = allocator(RT_INT)) return a->getregister(list, R_SUBQ);
  internalerror(200312121);
}

TRegister tcg::getfpuregister(TAsmList& list, TCgSize size) {
  trgobj* a = allocator(RT_FPU);
  if (!a) internalerror(200312123);
  return a->getregister(list, cgsize2subreg(RT_FPU, size));
}

TRegister tcg::getmmregister(TAsmList& list, TCgSize size) {
  trgobj* a = allocator(RT_MM);
  if (!a) internalerror(2003121214);
  return a->getregister(list, cgsize2subreg(RT_MM, size));
}

TRegister tcg::getflagregister(TAsmList& /*list*/, TCgSize /*size*/) { internalerror(200807238); }

// Takes slot 7 of the allocators array directly instead of looking it up by register type, so
// whoever fills the array must keep that slot for this purpose.
TRegister tcg::gettempregister(TAsmList& list) {
  trgobj* a = allocators[7].get();
  if (!a) internalerror(2026122919);
  return a->getregister(list, R_SUBQ);
}

// Claims one particular physical register, in contrast to getintregister, which lets the allocator
// choose. It is paired with ungetcpuregister, and both must be given the same register.
void tcg::getcpuregister(TAsmList& list, TRegister r) {
  trgobj* a = allocator(getregtype(r));
  if (!a) internalerror(200312125);
  a->getcpuregister(list, r);
}

void tcg::ungetcpuregister(TAsmList& list, TRegister r) {
  trgobj* a = allocator(getregtype(r));
  if (!a) internalerror(200312126);
  a->ungetcpuregister(list, r);
}

void tcg::alloccpuregisters(TAsmList& list, tregistertype rt, const tcpuregisterset& r) {
  trgobj* a = allocator(rt);
  if (!a) internalerror(200310092);
  a->alloccpuregisters(list, r);
}

void tcg::dealloccpuregisters(TAsmList& list, tregistertype rt, const tcpuregisterset& r) {
  trgobj* a = allocator(rt);
  if (!a) internalerror(200310093);
  a->dealloccpuregisters(list, r);
}

// Reserves the registers a stdcall routine may change, so that no live value is kept in them
// across the call emitted next. Address and floating-point registers are included when the routine
// uses them; the integer class is reserved unconditionally and so needs an allocator.
void tcg::allocallcpuregisters(TAsmList& list) {
  alloccpuregisters(list, RT_INT, paramanager->get_volatile_registers_int(pocall_stdcall));
  if (uses_registers(RT_ADDRESS))
    alloccpuregisters(list, RT_ADDRESS, paramanager->get_volatile_registers_address(pocall_stdcall));
  if (uses_registers(RT_FPU))
    alloccpuregisters(list, RT_FPU, paramanager->get_volatile_registers_fpu(pocall_stdcall));
}

// Mirror of allocallcpuregisters. The register sets and the tests must stay identical in both, or
// a register would be left reserved after the call or released without having been reserved.
void tcg::deallocallcpuregisters(TAsmList& list) {
  dealloccpuregisters(list, RT_INT, paramanager->get_volatile_registers_int(pocall_stdcall));
  if (uses_registers(RT_ADDRESS))
    dealloccpuregisters(list, RT_ADDRESS, paramanager->get_volatile_registers_address(pocall_stdcall));
  if (uses_registers(RT_FPU))
    dealloccpuregisters(list, RT_FPU, paramanager->get_volatile_registers_fpu(pocall_stdcall));
}

// Gives the same register under another size. The resize marker is put in the list when the
// sub-register really changes; asking for the size it already has adds nothing. The bits are not
// extended or masked, so the caller must know what the wider part contains.
TRegister tcg::makeregsize(TAsmList& list, TRegister reg, TCgSize size) {
  const TRegister r = view(reg, size);
  if (r != reg) list.concat(tai_regalloc::resize(r));
  return r;
}

void tcg::a_label(TAsmList& list, TAsmLabel* l) { list.concat(new (from_arena) tai_label(l)); }

void tcg::a_reg_alloc(TAsmList& list, TRegister r) { list.concat(tai_regalloc::alloc(r, nullptr)); }

// Accepts REG_NONE and does nothing, which lets callers pass a base or index register without
// testing it first.
void tcg::a_reg_dealloc(TAsmList& list, TRegister r) {
  if (r != REG_NONE) list.concat(tai_regalloc::dealloc(r, nullptr));
}

// The marker is registered with the allocator as an instruction that uses r, which a_reg_alloc and
// a_reg_dealloc do not do. It goes into the list first and is reported afterwards.
void tcg::a_reg_sync(TAsmList& list, TRegister r) {
  tai_regalloc* marker = tai_regalloc::sync(r);
  list.concat(marker);
  add_reg_instruction(marker, r);
}

// ---------------------------------------------------------------------------
// Parameters on the caller's side.

void tcg::a_load_reg_cgpara(TAsmList& list, TCgSize size, TRegister r, const TCGPara& cgpara) {
  // A register cannot be cut into pieces directly, so a parameter with several locations is
  // spilled to a temporary and a_load_ref_cgpara distributes it from there. A single location is
  // filled straight from the register, after alloccgpara has reserved it.
  if (cgpara.location && cgpara.location->next) {
    // Several pieces: through memory.
    treference ref;
    tg->gethltemp(list, cgpara.def, cgpara.value_size, tt_persistent, ref);
    a_load_reg_ref(list, size, size, r, ref);
    a_load_ref_cgpara(list, size, ref, cgpara);
    tg->ungettemp(list, ref);
    return;
  }
  cgpara.check_simple_location();
  paramanager->alloccgpara(list, cgpara);
  const TCGParaLocation& p = *cgpara.location;
  // A negative shiftval means that the value sits in the upper bits of its location. The shift
  // goes into a fresh register because r still belongs to the caller and may be used again. With
  // shiftval -32, the value 5 becomes 0x500000000.
  if (p.shiftval < 0) {
    const TRegister shifted = getintregister(list, p.size);
    a_op_const_reg_reg(list, OPCG_SHL, p.size, -p.shiftval, r, shifted);
    r = shifted;
  }
  switch (p.loc) {
    case LOC_REGISTER:
    case LOC_CREGISTER: a_load_reg_reg(list, size, p.size, r, p.reg); break;
    case LOC_FPUREGISTER:
    case LOC_CFPUREGISTER: {
      // An integer register reaches a floating-point location by way of memory: store the bits,
      // then let a_loadfpu_ref_cgpara load them.
      treference ref;
      tg->gettemp(list, cgsize_bytes(size), cgpara.alignment, tt_normal, ref);
      a_load_reg_ref(list, size, size, r, ref);
      a_loadfpu_ref_cgpara(list, p.size, ref, cgpara);
      tg->ungettemp(list, ref);
      break;
    }
    case LOC_MMREGISTER:
    case LOC_CMMREGISTER: a_loadmm_intreg_reg(list, size, p.size, r, p.reg, mms_movescalar); break;
    case LOC_REFERENCE:
    case LOC_CREFERENCE: a_load_reg_ref(list, size, p.size, r, stack_piece_ref(p, cgpara.alignment)); break;
    default: internalerror(2002071004);
  }
}

void tcg::a_load_const_cgpara(TAsmList& list, TCgSize size, int64_t a, const TCGPara& cgpara) {
  cgpara.check_simple_location();
  paramanager->alloccgpara(list, cgpara);
  const TCGParaLocation& p = *cgpara.location;
  // The shift is applied to the constant at compile time instead of emitting an instruction.
  // Shifting as unsigned keeps negative constants well defined, and the mask keeps the count
  // within 0 to 63. With shiftval -48, the constant 3 becomes 3 << 48.
  if (p.shiftval < 0) a = static_cast<int64_t>(static_cast<uint64_t>(a) << ((-p.shiftval) & 63));
  switch (p.loc) {
    case LOC_REGISTER:
    case LOC_CREGISTER: a_load_const_reg(list, p.size, a, p.reg); break;
    case LOC_REFERENCE:
    case LOC_CREFERENCE: a_load_const_ref(list, p.size, a, stack_piece_ref(p, cgpara.alignment)); break;
    default: internalerror(2010053109);
  }
  (void)size;
}

namespace {

// Composes a register piece of 3, 5, 6 or 7 bytes from smaller loads,
// lowest bytes first.
void load_odd_register_piece(tcg& g, TAsmList& list, const TCGParaLocation& p, treference& ref,
                             int64_t sizeleft) {
  // Builds the value in p.reg with the first part loaded directly and each further part shifted
  // into place and or-ed in. For 7 bytes: 4 bytes go into p.reg, the next 2 are shifted left by
  // 32, and the last 1 by 48. Reading past the end of the value is avoided, which a single 8-byte
  // load would not do.
  int64_t done = 0;
  bool loaded = false;
  const auto load_part = [&](TCgSize partsize) {
    const int64_t bytes = cgsize_bytes(partsize);
    if (!loaded) {
      g.a_load_ref_reg(list, partsize, p.size, ref, p.reg);
    } else {
      const TRegister t = g.getintregister(list, p.size);
      g.a_load_ref_reg(list, partsize, p.size, ref, t);
      g.a_op_const_reg(list, OPCG_SHL, p.size, 8 * done, t);
      g.a_op_reg_reg(list, OPCG_OR, p.size, t, p.reg);
    }
    loaded = true;
    done += bytes;
    ref.offset += bytes;
  };
  if (sizeleft - done >= 4) load_part(OS_32);
  if (sizeleft - done >= 2) load_part(OS_16);
  if (sizeleft - done == 1) load_part(OS_8);
  // The upward shift for left-justified parameters comes last, because the parts above are placed
  // relative to bit 0.
  if (p.shiftval < 0) g.a_op_const_reg(list, OPCG_SHL, p.size, -p.shiftval, p.reg);
  // load_part has moved ref past the piece. The offset is put back because a_load_ref_cgpara
  // advances it by the full piece size itself.
  ref.offset -= sizeleft;
}

}  // namespace

// Walks the locations of the parameter and copies the matching slice of memory into each. ref and
// sizeleft track the position: a 12-byte value in two OS_64 registers first loads 8 bytes at
// offset 0 with sizeleft 12, then an OS_32 at offset 8 with sizeleft 4. Passing OS_NO as size
// marks a value without a simple size, such as this one.
void tcg::a_load_ref_cgpara(TAsmList& list, TCgSize size, const treference& r, const TCGPara& cgpara) {
  treference ref = r;
  int64_t sizeleft = cgpara.value_size;
  for (const TCGParaLocation* p = cgpara.location.get(); p; p = p->next.get()) {
    paramanager->allocparaloc(list, *p);
    switch (p->loc) {
      case LOC_REGISTER:
      case LOC_CREGISTER:
        // A value with a size of up to 8 bytes must fit one location, so it is read with its own
        // size and extended to the size of the piece.
        if (size != OS_NO && cgsize_bytes(size) <= 8) {
          cgpara.check_simple_location();
          a_load_ref_reg(list, size, p->size, ref, p->reg);
          if (p->shiftval < 0) a_op_const_reg(list, OPCG_SHL, p->size, -p->shiftval, p->reg);
        } else if (sizeleft > 8) {
          a_load_ref_reg(list, p->size, p->size, ref, p->reg);
        } else if (sizeleft == 1 || sizeleft == 2 || sizeleft == 4 || sizeleft == 8) {
          a_load_ref_reg(list, int_cgsize(sizeleft), p->size, ref, p->reg);
          if (p->shiftval < 0) a_op_const_reg(list, OPCG_SHL, p->size, -p->shiftval, p->reg);
        } else {
          // An odd number of remaining bytes can occur in the last piece alone; a following piece
          // would mean that this one is not filled.
          if (p->next) internalerror(2010052907);
          load_odd_register_piece(*this, list, *p, ref, sizeleft);
        }
        break;
      case LOC_FPUREGISTER:
      case LOC_CFPUREGISTER: {
        // A float narrower than its register is read with its own size and converted by the load:
        // an OS_F32 value for an OS_F64 piece reads 4 bytes, not 8. Otherwise the size of the
        // piece decides.
        const TCgSize fromsize =
            is_float_size(size) && cgsize_bytes(size) <= cgsize_bytes(p->size) ? size : p->size;
        a_loadfpu_ref_reg(list, fromsize, p->size, ref, p->reg);
        break;
      }
      case LOC_MMREGISTER:
      case LOC_CMMREGISTER:
        if (p->size == OS_F32 || p->size == OS_F64 || p->size == OS_F128)
          a_loadmm_ref_reg(list, p->size, p->size, ref, p->reg, mms_movescalar);
        else if (is_mm_size(p->size))
          a_loadmm_ref_reg(list, p->size, p->size, ref, p->reg, nullptr);
        else
          internalerror(2010053101);
        break;
      case LOC_REFERENCE:
      case LOC_CREFERENCE: {
        // The alignment of the whole parameter does not hold in its middle. A piece at offset 8 of
        // a 16-aligned parameter can be relied on for 8 bytes only.
        const int32_t align = newalignment(cgpara.alignment, cgpara.value_size - sizeleft);
        a_load_ref_cgparalocref(list, size, sizeleft, ref, stack_piece_ref(*p, align), cgpara, *p);
        break;
      }
      default: internalerror(2010053111);
    }
    // sizeleft may drop below zero at the end: 3 bytes left in an OS_64 piece give -5. The loop
    // stops on the missing next piece, not on sizeleft.
    ref.offset += cgsize_bytes(p->size);
    sizeleft -= cgsize_bytes(p->size);
  }
}

void tcg::a_load_ref_cgparalocref(TAsmList& list, TCgSize size, int64_t sizeleft, const treference& ref,
                                  const treference& paralocref, const TCGPara& /*cgpara*/,
                                  const TCGParaLocation& paraloc) {
  // A stack piece receives everything that is still left, so it has to be the last one.
  if (paraloc.next) internalerror(2010052906);
  if (size != OS_NO && cgsize_bytes(size) <= 8) {
    // A floating-point value goes from memory to its stack slot as the bits
    // it is made of.
    if (is_float_size(size) || is_float_size(paraloc.size)) {
      // Choosing the integer size of the same width avoids a trip through a floating-point
      // register: an OS_F64 value is copied as one 8-byte integer, with its bit pattern intact.
      const TCgSize bits = int_cgsize(cgsize_bytes(size));
      a_load_ref_ref(list, bits, bits, ref, paralocref);
    } else {
      a_load_ref_ref(list, size, paraloc.size, ref, paralocref);
    }
  } else
    g_concatcopy(list, ref, paralocref, sizeleft);
}

// Computes the address right in the parameter register when there is one, which saves a temporary.
// For other locations the address is formed in a scratch register first and then passed like an
// ordinary 64-bit value.
void tcg::a_loadaddr_ref_cgpara(TAsmList& list, const treference& r, const TCGPara& cgpara) {
  cgpara.check_simple_location();
  const TCGParaLocation& p = *cgpara.location;
  if (is_intregloc(p.loc)) {
    paramanager->allocparaloc(list, p);
    a_loadaddr_ref_reg(list, r, p.reg);
    return;
  }
  const TRegister hreg = getaddressregister(list);
  a_loadaddr_ref_reg(list, r, hreg);
  a_load_reg_cgpara(list, OS_64, hreg, cgpara);
}

// Picks the method by where the value lives. Floating-point and vector registers are refused here;
// they have a_loadfpu_reg_cgpara and a_loadmm_loc_cgpara.
void tcg::a_load_loc_cgpara(TAsmList& list, const tlocation& l, const TCGPara& cgpara) {
  switch (l.loc) {
    case LOC_CONSTANT: a_load_const_cgpara(list, l.size, l.value, cgpara); break;
    case LOC_REGISTER:
    case LOC_CREGISTER: a_load_reg_cgpara(list, l.size, l.reg, cgpara); break;
    case LOC_REFERENCE:
    case LOC_CREFERENCE: a_load_ref_cgpara(list, l.size, l.reference, cgpara); break;
    default: internalerror(2002032211);
  }
}

void tcg::a_call_name_static(TAsmList& list, const std::string& s) { a_call_name(list, s, false); }

// ---------------------------------------------------------------------------
// Parameters on the callee's side.

namespace {

// Stores sizeleft (3, 5, 6 or 7) bytes of reg at ref, lowest bytes first.
void store_odd_register_piece(tcg& g, TAsmList& list, TCgSize regsize, TRegister reg, const treference& ref,
                              int64_t sizeleft) {
  // One store of an odd-sized value: its width, and the byte offset that serves both as the target
  // address and as the distance to shift the register down.
  struct part {
    TCgSize size;
    int64_t offset;
  };
  static const std::array<std::vector<part>, 8> layouts = {std::vector<part>{},
                                                           {},
                                                           {},
                                                           {{OS_16, 0}, {OS_8, 2}},
                                                           {},
                                                           {{OS_32, 0}, {OS_8, 4}},
                                                           {{OS_32, 0}, {OS_16, 4}},
                                                           {{OS_32, 0}, {OS_16, 4}, {OS_8, 6}}};
  // The table is indexed by sizeleft; sizes without an entry have an empty list and would store
  // nothing, so the caller must pass 3, 5, 6 or 7.
  const std::vector<part>& parts = layouts[static_cast<size_t>(sizeleft)];
  int64_t shifted = 0;
  // Shifts are relative to what has already been shifted out. For 7 bytes: store 4 at offset 0,
  // shift right by 32, store 2 at offset 4, shift right by 16, store 1 at offset 6. The register
  // is shifted in place and loses its value.
  for (const part& p : parts) {
    if (p.offset > shifted) {
      g.a_op_const_reg_reg(list, OPCG_SHR, regsize, 8 * (p.offset - shifted), reg, reg);
      shifted = p.offset;
    }
    g.a_load_reg_ref(list, regsize, p.size, reg, offset_ref(ref, p.offset));
  }
}

}  // namespace

// Stores one incoming piece of a parameter into the callee's own memory. sizeleft is the number of
// bytes of the value from this piece on, and it limits the store, so that a short last piece does
// not overwrite what follows ref. A shifted register is modified in place, hence it must not be
// read again as the original parameter.
void tcg::a_load_cgparaloc_ref(TAsmList& list, const TCGParaLocation& paraloc, const treference& ref,
                               int64_t sizeleft, int32_t alignment) {
  switch (paraloc.loc) {
    case LOC_REGISTER: {
      TRegister reg = paraloc.reg;
      TCgSize cursize = paraloc.size;
      if (paraloc.shiftval > 0) {
        a_op_const_reg_reg(list, OPCG_SHL, OS_64, paraloc.shiftval, reg, reg);
      } else if (paraloc.shiftval < 0) {
        a_op_const_reg_reg(list, OPCG_SHR, OS_64, -paraloc.shiftval, reg, reg);
        // The shift distance tells how many bytes carry data: shiftval -32 leaves 8 - 4 = 4 bytes,
        // shiftval -56 leaves 1. If no integer size results, the whole register is used.
        cursize = int_cgsize(8 - (-paraloc.shiftval) / 8);
        if (cursize == OS_NO) cursize = OS_64;
        const TRegister narrowed = getintregister(list, cursize);
        a_load_reg_reg(list, OS_64, cursize, reg, narrowed);
        reg = narrowed;
      }
      if (sizeleft >= cgsize_bytes(cursize)) {
        a_load_reg_ref(list, paraloc.size, cursize, reg, ref);
      } else if (sizeleft == 1 || sizeleft == 2 || sizeleft == 4 || sizeleft == 8) {
        a_load_reg_ref(list, paraloc.size, int_cgsize(sizeleft), reg, ref);
      } else if (sizeleft == 3 || sizeleft == 5 || sizeleft == 6 || sizeleft == 7) {
        store_odd_register_piece(*this, list, paraloc.size, reg, ref, sizeleft);
      } else {
        internalerror(2017080901);
      }
      break;
    }
    case LOC_FPUREGISTER: a_loadfpu_reg_ref(list, paraloc.size, paraloc.size, paraloc.reg, ref); break;
    case LOC_MMREGISTER:
      if (paraloc.size == OS_F32 || paraloc.size == OS_F64 || paraloc.size == OS_F128)
        a_loadmm_reg_ref(list, paraloc.size, paraloc.size, paraloc.reg, ref, mms_movescalar);
      else if (is_mm_size(paraloc.size))
        a_loadmm_reg_ref(list, paraloc.size, paraloc.size, paraloc.reg, ref, nullptr);
      else
        internalerror(2010053102);
      break;
    case LOC_REFERENCE: {
      const treference src = stack_piece_ref(paraloc, alignment);
      // Already where it belongs.
      if (src.base == ref.base && src.offset == ref.offset) break;
      g_concatcopy(list, src, ref, sizeleft);
      break;
    }
    default: internalerror(2002081302);
  }
}

namespace {

// Moves an integer-register piece to a register of whatever class the callee chose. A
// left-justified value is first shifted down in the incoming register itself, which changes that
// register.
void load_int_piece_anyreg(tcg& g, TAsmList& list, TCgSize regsize, const TCGParaLocation& p, TRegister reg) {
  TRegister src = p.reg;
  if (p.shiftval < 0) g.a_op_const_reg_reg(list, OPCG_SHR, OS_64, -p.shiftval, src, src);
  switch (getregtype(reg)) {
    case RT_INT:
    case RT_ADDRESS: g.a_load_reg_reg(list, p.size, regsize, src, reg); break;
    case RT_FPU: g.a_loadfpu_intreg_reg(list, p.size, regsize, src, reg); break;
    case RT_MM: g.a_loadmm_intreg_reg(list, p.size, regsize, src, reg, mms_movescalar); break;
    default: internalerror(2009112422);
  }
}

// Scalars are converted from the size of the piece to regsize with the scalar shuffle. Whole
// vectors are moved with the size of the piece on both sides and without a shuffle, so regsize has
// no influence on them.
void load_mm_piece_anyreg(tcg& g, TAsmList& list, TCgSize regsize, const TCGParaLocation& p, TRegister reg) {
  switch (getregtype(reg)) {
    case RT_INT:
    case RT_ADDRESS: g.a_loadmm_reg_intreg(list, p.size, regsize, p.reg, reg, mms_movescalar); break;
    case RT_MM:
      if (p.size == OS_F32 || p.size == OS_F64 || p.size == OS_F128)
        g.a_loadmm_reg_reg(list, p.size, regsize, p.reg, reg, mms_movescalar);
      else if (is_mm_size(p.size))
        g.a_loadmm_reg_reg(list, p.size, p.size, p.reg, reg, nullptr);
      else
        internalerror(2010053106);
      break;
    default: internalerror(2010053104);
  }
}

}  // namespace

// Chooses the move from the pair of where the piece arrives and which class reg belongs to.
// Combinations without a case, such as a floating-point register into a vector register, raise
// internalerror.
void tcg::a_load_cgparaloc_anyreg(TAsmList& list, TCgSize regsize, const TCGParaLocation& paraloc,
                                  TRegister reg, int32_t alignment) {
  switch (paraloc.loc) {
    case LOC_REGISTER: load_int_piece_anyreg(*this, list, regsize, paraloc, reg); break;
    case LOC_FPUREGISTER:
      switch (getregtype(reg)) {
        case RT_INT: a_loadfpu_reg_intreg(list, paraloc.size, regsize, paraloc.reg, reg); break;
        case RT_FPU: a_loadfpu_reg_reg(list, paraloc.size, regsize, paraloc.reg, reg); break;
        default: internalerror(2015031401);
      }
      break;
    case LOC_MMREGISTER: load_mm_piece_anyreg(*this, list, regsize, paraloc, reg); break;
    case LOC_REFERENCE: {
      const treference ref = stack_piece_ref(paraloc, alignment);
      switch (getregtype(reg)) {
        case RT_INT:
        case RT_ADDRESS: a_load_ref_reg(list, paraloc.size, regsize, ref, reg); break;
        case RT_FPU: a_loadfpu_ref_reg(list, paraloc.size, regsize, ref, reg); break;
        case RT_MM: a_loadmm_ref_reg(list, regsize, regsize, ref, reg, mms_movescalar); break;
        default: internalerror(2004101012);
      }
      break;
    }
    default: internalerror(2002081303);
  }
}

// ---------------------------------------------------------------------------
// Value loads built on the primitives.

void tcg::a_load_const_ref(TAsmList& list, TCgSize size, int64_t a, const treference& ref) {
  // Goes through a scratch register, which works on targets that cannot store a constant to memory
  // directly.
  const TRegister tmp = getintregister(list, size);
  a_load_const_reg(list, size, a, tmp);
  a_load_reg_ref(list, size, size, tmp, ref);
}

void tcg::a_load_ref_ref(TAsmList& list, TCgSize fromsize, TCgSize tosize, const treference& sref,
                         const treference& dref) {
  // Equal references need no code at all. Otherwise the scratch register has the target size, so
  // the extension or truncation takes place in the load and the store is a plain one.
  if (references_equal(sref, dref)) return;
  const TRegister tmp = getintregister(list, tosize);
  a_load_ref_reg(list, fromsize, tosize, sref, tmp);
  a_load_reg_ref(list, tosize, tosize, tmp, dref);
}

// Stores a value at an address that may not be aligned for it. Sources of 2 or 4 bytes are split
// into bytes when the alignment is too small; other sizes are handed to a_load_reg_ref with the
// alignment field cleared.
void tcg::a_load_reg_ref_unaligned(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg,
                                   const treference& ref) {
  if (ref.alignment >= cgsize_bytes(fromsize)) {
    a_load_reg_ref(list, fromsize, tosize, reg, ref);
    return;
  }
  treference tmpref = ref;
  tmpref.alignment = 0;
  int bytes = 0;
  if (fromsize == OS_16 || fromsize == OS_S16) bytes = 2;
  if (fromsize == OS_32 || fromsize == OS_S32) bytes = 4;
  if (bytes == 0) {
    a_load_reg_ref(list, fromsize, tosize, reg, tmpref);
    return;
  }
  const TCgSize partsize = bytes == 2 ? OS_16 : OS_32;
  const TRegister tmp = getintregister(list, partsize);
  a_load_reg_reg(list, fromsize, partsize, reg, tmp);
  // Writes the lowest byte first and shifts the next one down. 0x11223344 is stored as 44, 33, 22,
  // 11 at offsets 0 to 3. The shifts work on tmp, so reg keeps its value.
  for (int i = 0; i < bytes; ++i) {
    if (i > 0) a_op_const_reg(list, OPCG_SHR, partsize, 8, tmp);
    a_load_reg_ref(list, OS_8, OS_8, makeregsize(list, tmp, OS_8), offset_ref(tmpref, i));
  }
}

// Counterpart for loads. Splitting happens for alignments of 1 and 2; with other values the load
// is issued directly. The parts are combined at the width of the source, and a closing
// a_load_reg_reg extends the result to tosize.
void tcg::a_load_ref_reg_unaligned(TAsmList& list, TCgSize fromsize, TCgSize tosize, const treference& ref,
                                   TRegister reg) {
  if (ref.alignment != 1 && ref.alignment != 2) {
    a_load_ref_reg(list, fromsize, tosize, ref, reg);
    return;
  }
  treference tmpref = ref;
  tmpref.alignment = 0;
  const bool is16 = fromsize == OS_16 || fromsize == OS_S16;
  const bool is32 = fromsize == OS_32 || fromsize == OS_S32;
  if (is16 && ref.alignment == 1) {
    // The high byte is fetched before the low one because low is a view of reg: if reg also serves
    // as base of ref, writing it earlier would destroy the address. For the bytes 34 12, high
    // becomes 0x1200, and or-ing in 0x34 gives 0x1234.
    const TRegister high = getintregister(list, OS_16);
    a_load_ref_reg(list, is_signed_size(fromsize) ? OS_S8 : OS_8, OS_16, offset_ref(tmpref, 1), high);
    const TRegister high16 = makeregsize(list, high, fromsize);
    a_op_const_reg(list, OPCG_SHL, OS_16, 8, high16);
    const TRegister low = makeregsize(list, reg, OS_16);
    a_load_ref_reg(list, OS_8, OS_16, tmpref, low);
    a_op_reg_reg(list, OPCG_OR, OS_16, high16, low);
    a_load_reg_reg(list, fromsize, tosize, low, reg);
  } else if (is32 && ref.alignment == 2) {
    const TRegister high = getintregister(list, OS_32);
    a_load_ref_reg(list, OS_16, OS_32, offset_ref(tmpref, 2), high);
    a_op_const_reg(list, OPCG_SHL, OS_32, 16, high);
    const TRegister low = makeregsize(list, reg, OS_32);
    a_load_ref_reg(list, OS_16, OS_32, tmpref, low);
    a_op_reg_reg(list, OPCG_OR, OS_32, high, low);
    a_load_reg_reg(list, fromsize, tosize, low, reg);
  } else if (is32 && ref.alignment == 1) {
    // Starts with the top byte and alternates between shifting by 8 and or-ing in the next lower
    // byte. The bytes 44 33 22 11 produce 0x11, 0x1122, 0x112233 and 0x11223344. Collecting in acc
    // leaves reg untouched until the last load from ref is done.
    const TRegister acc = getintregister(list, OS_32);
    a_load_ref_reg(list, OS_8, OS_32, offset_ref(tmpref, 3), acc);
    for (int i = 2; i >= 0; --i) {
      a_op_const_reg(list, OPCG_SHL, OS_32, 8, acc);
      const TRegister part = getintregister(list, OS_32);
      a_load_ref_reg(list, OS_8, OS_32, offset_ref(tmpref, i), part);
      a_op_reg_reg(list, OPCG_OR, OS_32, part, acc);
    }
    a_load_reg_reg(list, fromsize, tosize, acc, reg);
  } else {
    a_load_ref_reg(list, fromsize, tosize, tmpref, reg);
  }
}

// A destination can be an integer register or memory. A constant location cannot be written to and
// ends in internalerror, as do the other kinds.
void tcg::a_load_const_loc(TAsmList& list, int64_t a, const tlocation& loc) {
  if (is_intregloc(loc.loc))
    a_load_const_reg(list, loc.size, a, loc.reg);
  else if (is_memloc(loc.loc))
    a_load_const_ref(list, loc.size, a, loc.reference);
  else
    internalerror(200203272);
}

void tcg::a_load_reg_loc(TAsmList& list, TCgSize fromsize, TRegister reg, const tlocation& loc) {
  if (is_intregloc(loc.loc))
    a_load_reg_reg(list, fromsize, loc.size, reg, loc.reg);
  else if (is_mmregloc(loc.loc))
    a_loadmm_intreg_reg(list, fromsize, loc.size, reg, loc.reg, mms_movescalar);
  else if (is_memloc(loc.loc))
    a_load_reg_ref(list, fromsize, loc.size, reg, loc.reference);
  else
    internalerror(200203271);
}

// The value may also come from a constant or from the scalar part of a vector register. Its own
// size is loc.size, so widening follows the signedness of the source and not that of tosize.
void tcg::a_load_loc_reg(TAsmList& list, TCgSize tosize, const tlocation& loc, TRegister reg) {
  if (loc.loc == LOC_CONSTANT)
    a_load_const_reg(list, tosize, loc.value, reg);
  else if (is_intregloc(loc.loc))
    a_load_reg_reg(list, loc.size, tosize, loc.reg, reg);
  else if (is_mmregloc(loc.loc))
    a_loadmm_reg_intreg(list, loc.size, tosize, loc.reg, reg, mms_movescalar);
  else if (is_memloc(loc.loc))
    a_load_ref_reg(list, loc.size, tosize, loc.reference, reg);
  else
    internalerror(200109092);
}

// Accepts constants, integer registers and memory. A value in a vector register is refused here,
// although a_load_loc_reg takes it.
void tcg::a_load_loc_ref(TAsmList& list, TCgSize tosize, const tlocation& loc, const treference& ref) {
  if (loc.loc == LOC_CONSTANT)
    a_load_const_ref(list, tosize, loc.value, ref);
  else if (is_intregloc(loc.loc))
    a_load_reg_ref(list, loc.size, tosize, loc.reg, ref);
  else if (is_memloc(loc.loc))
    a_load_ref_ref(list, loc.size, tosize, loc.reference, ref);
  else
    internalerror(200109302);
}

void tcg::a_bit_scan_reg_reg(TAsmList& /*list*/, bool /*reverse*/, TCgSize /*srcsize*/, TCgSize /*dstsize*/,
                             TRegister /*src*/, TRegister /*dst*/) {
  internalerror(2014070601);
}

void tcg::a_mul_reg_reg_pair(TAsmList& /*list*/, TCgSize /*size*/, TRegister /*src1*/, TRegister /*src2*/,
                             TRegister /*dstlo*/, TRegister /*dsthi*/) {
  internalerror(2014060801);
}

// ---------------------------------------------------------------------------
// Floating-point-unit values.

void tcg::a_loadfpu_loc_reg(TAsmList& list, TCgSize tosize, const tlocation& loc, TRegister reg) {
  if (is_fpuregloc(loc.loc))
    a_loadfpu_reg_reg(list, loc.size, tosize, loc.reg, reg);
  else if (is_memloc(loc.loc))
    a_loadfpu_ref_reg(list, loc.size, tosize, loc.reference, reg);
  else
    internalerror(200203301);
}

void tcg::a_loadfpu_reg_loc(TAsmList& list, TCgSize fromsize, TRegister reg, const tlocation& loc) {
  if (is_fpuregloc(loc.loc))
    a_loadfpu_reg_reg(list, fromsize, loc.size, reg, loc.reg);
  else if (is_memloc(loc.loc))
    a_loadfpu_reg_ref(list, fromsize, loc.size, reg, loc.reference);
  else
    internalerror(48991);
}

void tcg::a_loadfpu_ref_ref(TAsmList& list, TCgSize fromsize, TCgSize tosize, const treference& sref,
                            const treference& dref) {
  const TRegister reg = getfpuregister(list, fromsize > tosize ? fromsize : tosize);
  a_loadfpu_ref_reg(list, fromsize, tosize, sref, reg);
  a_loadfpu_reg_ref(list, tosize, tosize, reg, dref);
}

// Moves the bits through a temporary without any numeric conversion: 0x3F800000 stored as OS_32
// comes back as the OS_F32 value 1.0. Both sizes must therefore have the same width, either 4 or 8
// bytes.
void tcg::a_loadfpu_intreg_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister intreg,
                               TRegister fpureg) {
  const int32_t bytes = cgsize_bytes(fromsize);
  if ((bytes != 4 && bytes != 8) || bytes != cgsize_bytes(tosize)) internalerror(2017070902);
  treference ref;
  tg->gettemp(list, bytes, static_cast<int8_t>(bytes), tt_normal, ref);
  a_load_reg_ref(list, fromsize, fromsize, intreg, ref);
  a_loadfpu_ref_reg(list, tosize, tosize, ref, fpureg);
  tg->ungettemp(list, ref);
}

void tcg::a_loadfpu_reg_intreg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister fpureg,
                               TRegister intreg) {
  const int32_t bytes = cgsize_bytes(fromsize);
  if ((bytes != 4 && bytes != 8) || bytes != cgsize_bytes(tosize)) internalerror(2020091201);
  treference ref;
  tg->gettemp(list, bytes, static_cast<int8_t>(bytes), tt_normal, ref);
  a_loadfpu_reg_ref(list, fromsize, fromsize, fpureg, ref);
  a_load_ref_reg(list, tosize, tosize, ref, intreg);
  tg->ungettemp(list, ref);
}

// Integer locations are served through memory, because a_loadfpu_ref_cgpara can spread the value
// over several registers. Floating-point and stack locations take the value directly and must
// consist of one piece.
void tcg::a_loadfpu_reg_cgpara(TAsmList& list, TCgSize size, TRegister r, const TCGPara& cgpara) {
  paramanager->alloccgpara(list, cgpara);
  if (!cgpara.location) internalerror(2026122925);
  const TCGParaLocation& p = *cgpara.location;
  if (is_intregloc(p.loc)) {
    treference ref;
    tg->gettemp(list, cgsize_bytes(size), cgpara.alignment, tt_normal, ref);
    a_loadfpu_reg_ref(list, size, size, r, ref);
    a_loadfpu_ref_cgpara(list, size, ref, cgpara);
    tg->ungettemp(list, ref);
  } else if (is_fpuregloc(p.loc)) {
    cgpara.check_simple_location();
    a_loadfpu_reg_reg(list, size, size, r, p.reg);
  } else if (is_memloc(p.loc)) {
    cgpara.check_simple_location();
    a_loadfpu_reg_ref(list, size, size, r, stack_piece_ref(p, cgpara.alignment));
  } else {
    internalerror(2010053112);
  }
}

// Hands out the value piece by piece, with href moving along by the size of each. Pieces in
// integer registers receive raw bits, which allows an 8-byte float to travel in two 4-byte
// registers.
void tcg::a_loadfpu_ref_cgpara(TAsmList& list, TCgSize size, const treference& ref, const TCGPara& cgpara) {
  paramanager->alloccgpara(list, cgpara);
  treference href = ref;
  int64_t sizeleft = cgpara.value_size;
  for (const TCGParaLocation* p = cgpara.location.get(); p; p = p->next.get()) {
    const int32_t piecebytes = cgsize_bytes(p->size);
    switch (p->loc) {
      case LOC_REGISTER:
      case LOC_CREGISTER: {
        const TCgSize s = int_cgsize(piecebytes);
        a_load_ref_reg(list, s, s, href, p->reg);
        break;
      }
      case LOC_FPUREGISTER:
      case LOC_CFPUREGISTER: {
        // A floating-point register may be described with an integer size; it is then treated as
        // the float of the same width. The value's own size is used for reading when it fits, so
        // that a narrower float is converted instead of being read too wide.
        const TCgSize f = is_float_size(p->size) ? p->size : int_float_cgsize(piecebytes);
        const TCgSize from = is_float_size(size) && cgsize_bytes(size) <= piecebytes ? size : f;
        a_loadfpu_ref_reg(list, from, f, href, p->reg);
        break;
      }
      case LOC_REFERENCE:
      case LOC_CREFERENCE: {
        // As with ordinary values, a stack piece takes the whole rest and must be the last.
        if (p->next) internalerror(2020050101);
        const int32_t align = newalignment(cgpara.alignment, cgpara.value_size - sizeleft);
        g_concatcopy(list, href, stack_piece_ref(*p, align), sizeleft);
        break;
      }
      default: internalerror(200402201);
    }
    href.offset += piecebytes;
    sizeleft -= piecebytes;
  }
}

// ---------------------------------------------------------------------------
// Vector values.

void tcg::a_loadmm_reg_reg(TAsmList&, TCgSize, TCgSize, TRegister, TRegister, pmmshuffle) {
  // Default for targets without vector support. Higher-level methods such as a_loadmm_loc_reg end
  // up here or in the ones below unless the target provides its own version.
  internalerror(200807231);
}
void tcg::a_loadmm_ref_reg(TAsmList&, TCgSize, TCgSize, const treference&, TRegister, pmmshuffle) {
  internalerror(200807232);
}
void tcg::a_loadmm_reg_ref(TAsmList&, TCgSize, TCgSize, TRegister, const treference&, pmmshuffle) {
  internalerror(200807233);
}
void tcg::a_opmm_reg_reg(TAsmList&, topcg, TCgSize, TRegister, TRegister, pmmshuffle) {
  internalerror(200807234);
}
void tcg::a_opmm_reg_reg_reg(TAsmList&, topcg, TCgSize, TRegister, TRegister, TRegister, pmmshuffle) {
  internalerror(2013061102);
}
void tcg::a_opmm_ref_reg_reg(TAsmList&, topcg, TCgSize, const treference&, TRegister, TRegister, pmmshuffle) {
  internalerror(2013061101);
}

void tcg::a_loadmm_loc_reg(TAsmList& list, TCgSize tosize, const tlocation& loc, TRegister reg,
                           pmmshuffle shuffle) {
  if (is_intregloc(loc.loc))
    a_loadmm_intreg_reg(list, loc.size, tosize, loc.reg, reg, shuffle);
  else if (is_mmregloc(loc.loc))
    a_loadmm_reg_reg(list, loc.size, tosize, loc.reg, reg, shuffle);
  else if (is_memloc(loc.loc))
    a_loadmm_ref_reg(list, loc.size, tosize, loc.reference, reg, shuffle);
  else
    internalerror(200310121);
}

void tcg::a_loadmm_reg_loc(TAsmList& list, TCgSize fromsize, TRegister reg, const tlocation& loc,
                           pmmshuffle shuffle) {
  if (is_mmregloc(loc.loc))
    a_loadmm_reg_reg(list, fromsize, loc.size, reg, loc.reg, shuffle);
  else if (is_memloc(loc.loc))
    a_loadmm_reg_ref(list, fromsize, loc.size, reg, loc.reference, shuffle);
  else
    internalerror(200310122);
}

// An integer location can take one element only, so a shuffle that is not scalar is rejected
// there. Vector registers and stack slots receive the shuffle unchanged.
void tcg::a_loadmm_reg_cgpara(TAsmList& list, TCgSize size, TRegister reg, const TCGPara& cgpara,
                              pmmshuffle shuffle) {
  cgpara.check_simple_location();
  paramanager->alloccgpara(list, cgpara);
  const TCGParaLocation& p = *cgpara.location;
  if (is_intregloc(p.loc)) {
    if (shuffle && !shufflescalar(shuffle)) internalerror(2009112510);
    a_loadmm_reg_intreg(list, size, p.size, reg, p.reg, mms_movescalar);
  } else if (is_mmregloc(p.loc)) {
    a_loadmm_reg_reg(list, size, p.size, reg, p.reg, shuffle);
  } else if (is_memloc(p.loc)) {
    a_loadmm_reg_ref(list, size, p.size, reg, stack_piece_ref(p, cgpara.alignment), shuffle);
  } else {
    internalerror(200310123);
  }
}

void tcg::a_loadmm_ref_cgpara(TAsmList& list, TCgSize size, const treference& ref, const TCGPara& cgpara,
                              pmmshuffle shuffle) {
  cgpara.check_simple_location();
  const TCgSize piecesize = cgpara.location->size;
  const TRegister tmp = getmmregister(list, piecesize);
  a_loadmm_ref_reg(list, size, piecesize, ref, tmp, shuffle);
  // The load has already been given the shuffle. The following step uses the passed form instead,
  // since giving it the original again would rearrange the elements a second time. The same
  // pattern appears in a_opmm_ref_reg and a_opmm_reg_ref.
  const tpassedshuffle s(shuffle);
  a_loadmm_reg_cgpara(list, piecesize, tmp, cgpara, s.passed);
}

void tcg::a_loadmm_loc_cgpara(TAsmList& list, const tlocation& loc, const TCGPara& cgpara,
                              pmmshuffle shuffle) {
  if (is_mmregloc(loc.loc))
    a_loadmm_reg_cgpara(list, loc.size, loc.reg, cgpara, shuffle);
  else if (is_memloc(loc.loc))
    a_loadmm_ref_cgpara(list, loc.size, loc.reference, cgpara, shuffle);
  else
    internalerror(2003101204);
}

void tcg::a_opmm_ref_reg(TAsmList& list, topcg op, TCgSize size, const treference& ref, TRegister reg,
                         pmmshuffle shuffle) {
  const TRegister tmp = getmmregister(list, size);
  a_loadmm_ref_reg(list, size, size, ref, tmp, shuffle);
  const tpassedshuffle s(shuffle);
  a_opmm_reg_reg(list, op, size, tmp, reg, s.passed);
}

// The memory operand is the destination: it is loaded, combined with reg in a scratch register and
// written back. reg itself is not modified.
void tcg::a_opmm_reg_ref(TAsmList& list, topcg op, TCgSize size, TRegister reg, const treference& ref,
                         pmmshuffle shuffle) {
  const TRegister tmp = getmmregister(list, size);
  a_loadmm_ref_reg(list, size, size, ref, tmp, shuffle);
  const tpassedshuffle s(shuffle);
  a_opmm_reg_reg(list, op, size, reg, tmp, s.passed);
  a_loadmm_reg_ref(list, size, size, tmp, ref, s.passed);
}

void tcg::a_opmm_loc_reg(TAsmList& list, topcg op, TCgSize size, const tlocation& loc, TRegister reg,
                         pmmshuffle shuffle) {
  if (is_mmregloc(loc.loc))
    a_opmm_reg_reg(list, op, size, loc.reg, reg, shuffle);
  else if (is_memloc(loc.loc))
    a_opmm_ref_reg(list, op, size, loc.reference, reg, shuffle);
  else
    internalerror(200312232);
}

void tcg::a_opmm_loc_reg_reg(TAsmList& list, topcg op, TCgSize size, const tlocation& loc, TRegister src,
                             TRegister dst, pmmshuffle shuffle) {
  if (is_mmregloc(loc.loc))
    a_opmm_reg_reg_reg(list, op, size, loc.reg, src, dst, shuffle);
  else if (is_memloc(loc.loc))
    a_opmm_ref_reg_reg(list, op, size, loc.reference, src, dst, shuffle);
  else
    internalerror(2003122304);
}

// Generic route through a 4-byte temporary. Other widths raise internalerror, so a target that
// passes 8-byte scalars between the two classes needs its own version.
void tcg::a_loadmm_intreg_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister intreg,
                              TRegister mmreg, pmmshuffle shuffle) {
  if (cgsize_bytes(fromsize) != 4 || cgsize_bytes(tosize) != 4) internalerror(2009112503);
  treference ref;
  tg->gettemp(list, 4, 4, tt_normal, ref);
  a_load_reg_ref(list, fromsize, fromsize, intreg, ref);
  a_loadmm_ref_reg(list, tosize, tosize, ref, mmreg, shuffle);
  tg->ungettemp(list, ref);
}

void tcg::a_loadmm_reg_intreg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister mmreg,
                              TRegister intreg, pmmshuffle shuffle) {
  if (cgsize_bytes(fromsize) != 4 || cgsize_bytes(tosize) != 4) internalerror(2009112504);
  treference ref;
  tg->gettemp(list, 8, 8, tt_normal, ref);
  a_loadmm_reg_ref(list, fromsize, fromsize, mmreg, ref, shuffle);
  a_load_ref_reg(list, tosize, tosize, ref, intreg);
  tg->ungettemp(list, ref);
}

// ---------------------------------------------------------------------------
// Operations.

void tcg::optimize_op_const(TCgSize size, topcg& op, int64_t& a) {
  // Simplifies an operation with a constant operand by changing op and a in place. OPCG_NONE tells
  // the caller that the operation has no effect, OPCG_MOVE that the result is just the constant a.
  // s and u are the constant as the operand size sees it, signed and unsigned.
  int64_t s = a;
  uint64_t u = static_cast<uint64_t>(a);
  switch (size) {
    case OS_8:
    case OS_S8:
      s = static_cast<int8_t>(a);
      u = static_cast<uint8_t>(a);
      break;
    case OS_16:
    case OS_S16:
      s = static_cast<int16_t>(a);
      u = static_cast<uint16_t>(a);
      break;
    case OS_32:
    case OS_S32:
      s = static_cast<int32_t>(a);
      u = static_cast<uint32_t>(a);
      break;
    default: break;
  }
  int power = 0;
  // Replacing a multiplication by a shift is suppressed under overflow checking, because a shift
  // does not report the overflow that the multiplication would. The u != 0 test comes first since
  // zero is no power of two.
  const bool pow2 = u != 0 && ispowerof2(static_cast<int64_t>(u), power) && !overflow_checking();
  switch (op) {
    case OPCG_ADD:
    case OPCG_SUB:
    case OPCG_XOR:
    case OPCG_SAR:
    case OPCG_SHL:
    case OPCG_SHR:
      if (a == 0) op = OPCG_NONE;
      break;
    case OPCG_AND:
      // The test uses s so that the operand size counts: and with 0xFF on OS_8 gives s = -1 and
      // vanishes, while the same constant on OS_32 is a real mask.
      if (s == -1)
        op = OPCG_NONE;
      else if (a == 0)
        op = OPCG_MOVE;
      break;
    case OPCG_OR:
      if (a == 0)
        op = OPCG_NONE;
      else if (s == -1)
        op = OPCG_MOVE;
      break;
    case OPCG_UDIV:
      // Unsigned division by 16 becomes a right shift by 4. Signed division gets no such treatment
      // below: an arithmetic shift rounds down, so -7 shifted right by 1 gives -4, whereas the
      // division by 2 gives -3.
      if (a == 1) {
        op = OPCG_NONE;
      } else if (pow2) {
        a = power;
        op = OPCG_SHR;
      }
      break;
    case OPCG_SDIV:
      if (a == 1) op = OPCG_NONE;
      break;
    case OPCG_SMUL:
    case OPCG_UMUL:
      // Multiplication by 8 becomes a left shift by 3. Multiplication by 0 becomes a move, for
      // which a already holds the right value.
      if (a == 1) {
        op = OPCG_NONE;
      } else if (a == 0) {
        op = OPCG_MOVE;
      } else if (pow2) {
        a = power;
        op = OPCG_SHL;
      }
      break;
    case OPCG_ROL:
    case OPCG_ROR: {
      int64_t bits = 0;
      switch (tcgsize2unsigned[size]) {
        case OS_8: bits = 8; break;
        case OS_16: bits = 16; break;
        case OS_32: bits = 32; break;
        case OS_64: bits = 64; break;
        default: internalerror(2019050521);
      }
      // Rotating by the full width changes nothing, so the count is reduced modulo the width,
      // which is a power of two. A 32-bit rotation by 33 is emitted as one by 1, and one by 32
      // disappears.
      a &= bits - 1;
      if (a == 0) op = OPCG_NONE;
      break;
    }
    default: break;
  }
}

// Prepares a reference that is about to be read and then written. If it names a symbol, the
// address is computed once into a register, and both accesses use that register. References
// without a symbol are returned as they are.
treference tcg::rmw_reference(TAsmList& list, const treference& ref, TCgSize /*size*/) {
  if (!ref.symbol) return ref;
  const TRegister addr = getaddressregister(list);
  a_loadaddr_ref_reg(list, ref, addr);
  treference r;
  reference_reset_base(r, addr, 0, ref.temp_position, ref.alignment, {});
  return r;
}

void tcg::a_op_const_ref(TAsmList& list, topcg op, TCgSize size, int64_t a, const treference& ref) {
  const treference r = rmw_reference(list, ref, size);
  const TRegister tmp = getintregister(list, size);
  a_load_ref_reg(list, size, size, r, tmp);
  a_op_const_reg(list, op, size, a, tmp);
  a_load_reg_ref(list, size, size, tmp, r);
}

// For negation and complement the result depends on reg alone, so the old memory contents are not
// loaded. For binary operations memory is the left operand: subtracting reg 3 from a stored 10
// writes back 7.
void tcg::a_op_reg_ref(TAsmList& list, topcg op, TCgSize size, TRegister reg, const treference& ref) {
  const treference r = rmw_reference(list, ref, size);
  const TRegister tmp = getintregister(list, size);
  if (op != OPCG_NEG && op != OPCG_NOT) a_load_ref_reg(list, size, size, r, tmp);
  a_op_reg_reg(list, op, size, reg, tmp);
  a_load_reg_ref(list, size, size, tmp, r);
}

// Applies a unary operation to memory in place. Binary operations have no second operand here and
// are rejected.
void tcg::a_op_ref(TAsmList& list, topcg op, TCgSize size, const treference& ref) {
  if (op != OPCG_NEG && op != OPCG_NOT) internalerror(2020050710);
  const treference r = rmw_reference(list, ref, size);
  const TRegister tmp = getintregister(list, size);
  a_load_ref_reg(list, size, size, r, tmp);
  a_op_reg_reg(list, op, size, tmp, tmp);
  a_load_reg_ref(list, size, size, tmp, r);
}

// A unary operation replaces reg with the result computed from memory; the previous value of reg
// does not matter. For a binary operation reg is the left operand as well as the destination.
void tcg::a_op_ref_reg(TAsmList& list, topcg op, TCgSize size, const treference& ref, TRegister reg) {
  if (op == OPCG_NEG || op == OPCG_NOT) {
    a_load_ref_reg(list, size, size, ref, reg);
    a_op_reg_reg(list, op, size, reg, reg);
    return;
  }
  const TRegister tmp = getintregister(list, size);
  a_load_ref_reg(list, size, size, ref, tmp);
  a_op_reg_reg(list, op, size, tmp, reg);
}

void tcg::a_op_reg(TAsmList& list, topcg op, TCgSize size, TRegister reg) {
  if (op != OPCG_NEG && op != OPCG_NOT) internalerror(2020050701);
  a_op_reg_reg(list, op, size, reg, reg);
}

// Simplifies first and then emits: multiplying by 8 turns into a copy of src to dst followed by a
// left shift by 3, and adding 0 into a copy, or nothing if src and dst are the same register.
void tcg::a_op_const_reg_reg(TAsmList& list, topcg op, TCgSize size, int64_t a, TRegister src,
                             TRegister dst) {
  optimize_op_const(size, op, a);
  switch (op) {
    case OPCG_NONE:
      if (src != dst) a_load_reg_reg(list, size, size, src, dst);
      break;
    case OPCG_MOVE: a_load_const_reg(list, size, a, dst); break;
    default:
      a_load_reg_reg(list, size, size, src, dst);
      a_op_const_reg(list, op, size, a, dst);
      break;
  }
}

// Computes dst = src2 op src1; the order matters for subtraction and shifts. Copying src2 to dst
// would destroy src1 if both were the same register, so that case swaps the operands of
// commutative operations and uses a scratch register for the others. With src1 = dst = 3 and src2
// = 10, a subtraction runs 10 - 3 in tmp and then moves 7 to dst.
void tcg::a_op_reg_reg_reg(TAsmList& list, topcg op, TCgSize size, TRegister src1, TRegister src2,
                           TRegister dst) {
  if (src1 != dst) {
    a_load_reg_reg(list, size, size, src2, dst);
    a_op_reg_reg(list, op, size, src1, dst);
  } else if (commutativeops.contains(op)) {
    a_op_reg_reg(list, op, size, src2, dst);
  } else {
    const TRegister tmp = getintregister(list, size);
    a_load_reg_reg(list, size, size, src2, tmp);
    a_op_reg_reg(list, op, size, src1, tmp);
    a_load_reg_reg(list, size, size, tmp, dst);
  }
}

// Performs the plain operation and reports through LOC_VOID that no location holds an overflow
// result. The request to set flags is ignored in this default, and likewise in the register
// version.
void tcg::a_op_const_reg_reg_checkoverflow(TAsmList& list, topcg op, TCgSize size, int64_t a, TRegister src,
                                           TRegister dst, bool /*setflags*/, tlocation& ovloc) {
  a_op_const_reg_reg(list, op, size, a, src, dst);
  ovloc.loc = LOC_VOID;
}

void tcg::a_op_reg_reg_reg_checkoverflow(TAsmList& list, topcg op, TCgSize size, TRegister src1,
                                         TRegister src2, TRegister dst, bool /*setflags*/, tlocation& ovloc) {
  a_op_reg_reg_reg(list, op, size, src1, src2, dst);
  ovloc.loc = LOC_VOID;
}

void tcg::a_op_const_loc(TAsmList& list, topcg op, int64_t a, const tlocation& loc) {
  if (is_intregloc(loc.loc))
    a_op_const_reg(list, op, loc.size, a, loc.reg);
  else if (is_memloc(loc.loc))
    a_op_const_ref(list, op, loc.size, a, loc.reference);
  else
    internalerror(200109061);
}

void tcg::a_op_reg_loc(TAsmList& list, topcg op, TRegister reg, const tlocation& loc) {
  if (is_intregloc(loc.loc))
    a_op_reg_reg(list, op, loc.size, reg, loc.reg);
  else if (is_memloc(loc.loc))
    a_op_reg_ref(list, op, loc.size, reg, loc.reference);
  else
    internalerror(2001090602);
}

// When both operands are in memory, the source is loaded into a scratch register and the operation
// then continues as register to memory.
void tcg::a_op_ref_loc(TAsmList& list, topcg op, const treference& ref, const tlocation& loc) {
  if (is_intregloc(loc.loc)) {
    a_op_ref_reg(list, op, loc.size, ref, loc.reg);
  } else if (is_memloc(loc.loc)) {
    const TRegister tmp = getintregister(list, loc.size);
    a_load_ref_reg(list, loc.size, loc.size, ref, tmp);
    a_op_reg_ref(list, op, loc.size, tmp, loc.reference);
  } else {
    internalerror(2001090603);
  }
}

void tcg::a_op_loc(TAsmList& list, topcg op, const tlocation& loc) {
  if (is_intregloc(loc.loc))
    a_op_reg(list, op, loc.size, loc.reg);
  else if (is_memloc(loc.loc))
    a_op_ref(list, op, loc.size, loc.reference);
  else
    internalerror(2020050702);
}

// ---------------------------------------------------------------------------
// Comparisons.

void tcg::a_cmp_const_reg_label(TAsmList& list, TCgSize size, topcmp cmp_op, int64_t a, TRegister reg,
                                TAsmLabel* l) {
  // The constant becomes the first operand of a_cmp_reg_reg_label and reg the second. This order
  // has to be kept in the methods below too, because exchanging the operands would reverse
  // comparisons such as less-than.
  const TRegister tmp = getintregister(list, size);
  a_load_const_reg(list, size, a, tmp);
  a_cmp_reg_reg_label(list, size, cmp_op, tmp, reg, l);
}

void tcg::a_cmp_const_ref_label(TAsmList& list, TCgSize size, topcmp cmp_op, int64_t a, const treference& ref,
                                TAsmLabel* l) {
  const TRegister tmp = getintregister(list, size);
  a_load_ref_reg(list, size, size, ref, tmp);
  a_cmp_const_reg_label(list, size, cmp_op, a, tmp, l);
}

void tcg::a_cmp_ref_reg_label(TAsmList& list, TCgSize size, topcmp cmp_op, const treference& ref,
                              TRegister reg, TAsmLabel* l) {
  const TRegister tmp = getintregister(list, size);
  a_load_ref_reg(list, size, size, ref, tmp);
  a_cmp_reg_reg_label(list, size, cmp_op, tmp, reg, l);
}

// Here the register is the first operand and memory the second, the opposite of
// a_cmp_ref_reg_label. The two are therefore not interchangeable for ordered comparisons.
void tcg::a_cmp_reg_ref_label(TAsmList& list, TCgSize size, topcmp cmp_op, TRegister reg,
                              const treference& ref, TAsmLabel* l) {
  const TRegister tmp = getintregister(list, size);
  a_load_ref_reg(list, size, size, ref, tmp);
  a_cmp_reg_reg_label(list, size, cmp_op, reg, tmp, l);
}

void tcg::a_cmp_const_loc_label(TAsmList& list, TCgSize size, topcmp cmp_op, int64_t a, const tlocation& loc,
                                TAsmLabel* l) {
  if (is_intregloc(loc.loc))
    a_cmp_const_reg_label(list, size, cmp_op, a, loc.reg, l);
  else if (is_memloc(loc.loc))
    a_cmp_const_ref_label(list, size, cmp_op, a, loc.reference, l);
  else
    internalerror(2001090604);
}

void tcg::a_cmp_loc_reg_label(TAsmList& list, TCgSize size, topcmp cmp_op, const tlocation& loc,
                              TRegister reg, TAsmLabel* l) {
  if (loc.loc == LOC_CONSTANT)
    a_cmp_const_reg_label(list, size, cmp_op, loc.value, reg, l);
  else if (is_intregloc(loc.loc))
    a_cmp_reg_reg_label(list, size, cmp_op, loc.reg, reg, l);
  else if (is_memloc(loc.loc))
    a_cmp_ref_reg_label(list, size, cmp_op, loc.reference, reg, l);
  else
    internalerror(200203231);
}

// The location is the second operand. If it is in memory, it is loaded first, which leaves ref as
// the first operand for a_cmp_ref_reg_label.
void tcg::a_cmp_ref_loc_label(TAsmList& list, TCgSize size, topcmp cmp_op, const treference& ref,
                              const tlocation& loc, TAsmLabel* l) {
  if (is_intregloc(loc.loc)) {
    a_cmp_ref_reg_label(list, size, cmp_op, ref, loc.reg, l);
  } else if (is_memloc(loc.loc)) {
    const TRegister tmp = getintregister(list, size);
    a_load_ref_reg(list, size, size, loc.reference, tmp);
    a_cmp_ref_reg_label(list, size, cmp_op, ref, tmp, l);
  } else {
    internalerror(2001090605);
  }
}

void tcg::g_flags2ref(TAsmList& list, TCgSize size, tresflags f, const treference& ref) {
  const TRegister tmp = getintregister(list, size);
  g_flags2reg(list, size, f, tmp);
  a_load_reg_ref(list, size, size, tmp, ref);
}

// ---------------------------------------------------------------------------
// Other generic operations.

void tcg::g_call(TAsmList& list, const std::string& name) {
  // The reservation has to enclose the call: made before it, it keeps live values out of registers
  // the callee may change, and the release afterwards makes them available again.
  allocallcpuregisters(list);
  a_call_name(list, name, false);
  deallocallcpuregisters(list);
}

// In this default, leaving a protected region is nothing more than a jump to the label.
void tcg::g_local_unwind(TAsmList& list, TAsmLabel* l) { a_jmp_always(list, l); }

void tcg::g_concatcopy_unaligned(TAsmList& list, const treference& source, const treference& dest,
                                 int64_t len) {
  g_concatcopy(list, source, dest, len);
}

// The overflow location is ignored and the general check is used. This fits the default
// checkoverflow operations, which leave that location at LOC_VOID.
void tcg::g_overflowcheck_loc(TAsmList& list, const tlocation& loc, tdef* def, const tlocation& /*ovloc*/) {
  g_overflowcheck(list, loc, def);
}

// These four emit nothing by default, so generic code can call them unconditionally.
// g_stackpointer_alloc below differs: there silence would produce a wrong stack, so it raises
// internalerror.
void tcg::g_profilecode(TAsmList& /*list*/) {}
void tcg::g_maybe_got_init(TAsmList& /*list*/) {}
void tcg::g_maybe_tls_init(TAsmList& /*list*/) {}
void tcg::g_check_for_fpu_exception(TAsmList& /*list*/, bool /*force*/, bool /*clear*/) {}

void tcg::g_stackpointer_alloc(TAsmList& /*list*/, int32_t /*size*/) { internalerror(2014070602); }

void tcg::maybe_check_for_fpu_exception(TAsmList& list) {
  // Records in the routine's state that a check is due before the hook runs, and does so even on
  // targets where the hook emits nothing.
  current_procinfo->fpu_check_pending = true;
  g_check_for_fpu_exception(list, false, true);
}

// Subtracts ioffset from the SELF parameter where the caller has put it, without moving it
// elsewhere. The caller-side locations have to be computed first, since the loop below reads them.
// A procedure without a SELF parameter is an internal error.
void tcg::g_adjust_self_value(TAsmList& list, tabstractprocdef* procdef, int64_t ioffset) {
  procdef->init_paraloc_info(callerside);
  // The entries of a parameter table are all symbols.
  tsym* sym = procdef->param_table ? cast_or_null<tsym>(procdef->param_table->find("SELF")) : nullptr;
  if (!sym || sym->typ != paravarsym) internalerror(200305251);
  const TCGPara& para = cast<tparavarsym>(sym)->paraloc[paraloc_side_index(callerside)];
  for (const TCGParaLocation* p = para.location.get(); p; p = p->next.get()) {
    if (p->loc == LOC_REGISTER) {
      a_op_const_reg(list, OPCG_SUB, p->size, ioffset, p->reg);
    } else if (p->loc == LOC_REFERENCE) {
      treference href;
      reference_reset_base(href, p->reference_index, static_cast<int32_t>(p->reference_offset + 8),
                           ctempposinvalid, 8, {});
      a_op_const_ref(list, OPCG_SUB, p->size, ioffset, href);
    } else {
      internalerror(200309189);
    }
  }
}

namespace {

// One class of registers the generic save area holds.
struct tsavedclass {
  tregistertype rt;
  tcpuregisterarray regs;
  TCgSize size;
  tsubregister sub;
};

// Lists the classes with registers that the calling convention requires to be preserved. Saving
// and restoring both walk this list, so its order defines the layout of the save area. Vector
// registers come last, which means their alignment gap follows the 8-byte registers.
std::vector<tsavedclass> saved_classes(tcg& g) {
  const tproccalloption cc = current_procinfo->procdef->calling_convention;
  std::vector<tsavedclass> classes;
  classes.push_back({RT_INT, paramanager->get_saved_registers_int(cc), OS_64, R_SUBQ});
  if (g.uses_registers(RT_ADDRESS))
    classes.push_back({RT_ADDRESS, paramanager->get_saved_registers_address(cc), OS_64, R_SUBQ});
  if (g.uses_registers(RT_MM))
    classes.push_back({RT_MM, paramanager->get_saved_registers_mm(cc), OS_M128, R_SUBMMWHOLE});
  return classes;
}

// A register needs saving when the allocator has really assigned it in this routine, so the answer
// is meaningful only after colouring. It also must not change between saving and restoring,
// because both derive their offsets from it.
bool register_used(tcg& g, tregistertype rt, TSuperRegister r) {
  const trgobj* a = g.allocators[rt].get();
  return a && r != RS_INVALID && r <= 32 && a->used_physical_regs.contains(r);
}

}  // namespace

// First adds up the space, then stores the registers. With three integer and two vector registers
// in use, that is 24 bytes, 16 bytes of slack and 32 bytes, 72 in total. If nothing needs saving,
// no temporary is taken and pi_has_saved_regs stays unset, which makes g_restore_registers return
// at once.
void tcg::g_save_registers(TAsmList& list) {
  const std::vector<tsavedclass> classes = saved_classes(*this);
  int64_t size = 0;
  for (const tsavedclass& c : classes) {
    // The area is requested with an alignment of 8 while vector registers are stored at offsets
    // that are multiples of 16. The extra 16 bytes make room for that adjustment.
    if (c.rt == RT_MM) size += cgsize_bytes(OS_M128);
    for (TSuperRegister r : c.regs)
      if (register_used(*this, c.rt, r)) size += cgsize_bytes(c.size);
  }
  if (size == 0) return;
  // tt_noreuse keeps the slot from being given to another temporary while the routine's body runs.
  // g_restore_registers releases it.
  tg->gettemp(list, size, 8, tt_noreuse, current_procinfo->register_save_ref);
  current_procinfo->flags.include(pi_has_saved_regs);
  treference href = current_procinfo->register_save_ref;
  for (const tsavedclass& c : classes) {
    if (c.rt == RT_MM) href.offset = align_away(href.offset, 16);
    for (TSuperRegister r : c.regs) {
      if (r == RS_INVALID) continue;
      if (register_used(*this, c.rt, r)) {
        if (c.rt == RT_MM)
          a_loadmm_reg_ref(list, OS_M128, OS_M128, newreg(RT_MM, r, c.sub), href, nullptr);
        else
          a_load_reg_ref(list, OS_64, OS_64, newreg(c.rt, r, c.sub), href);
        href.offset += cgsize_bytes(c.size);
      }
      // Registers of the convention are noted as preserved even when they were not used and so not
      // stored. The allocator is accessed without a null test: the integer class must have one,
      // and the other classes are listed only if uses_registers found one.
      allocators[c.rt]->preserved_by_proc.include(r);
    }
  }
}

void tcg::g_restore_registers(TAsmList& list) {
  if (!current_procinfo->flags.contains(pi_has_saved_regs)) return;
  treference href = current_procinfo->register_save_ref;
  for (const tsavedclass& c : saved_classes(*this)) {
    // Has to repeat the adjustment made while saving, otherwise the vector registers would be read
    // from the wrong offsets.
    if (c.rt == RT_MM) href.offset = align_away(href.offset, 16);
    for (TSuperRegister r : c.regs) {
      if (!register_used(*this, c.rt, r)) continue;
      const TRegister reg = newreg(c.rt, r, c.sub);
      // Marks the register as in use before it is loaded, so that the restored value is not
      // regarded as dead.
      a_reg_alloc(list, reg);
      if (c.rt == RT_MM)
        a_loadmm_ref_reg(list, OS_M128, OS_M128, href, reg, nullptr);
      else
        a_load_ref_reg(list, OS_64, OS_64, href, reg);
      href.offset += cgsize_bytes(c.size);
    }
  }
  tg->ungettemp(list, current_procinfo->register_save_ref);
}

TRegister tcg::g_indirect_sym_load(TAsmList& /*list*/, const std::string& /*symname*/,
                                   tindsymflags /*flags*/) {
  // Symbols are reached through non-lazy pointers only on Darwin targets of
  // other processors; no target of this build is one of them.
  return REG_NONE;
}

// Replaces division by a constant with a multiplication by a scaled reciprocal, keeping the high
// half of the product and shifting it. The low half is not needed, hence REG_NONE. dst is written
// before src is read for the last time, so the two must be different registers.
void tcg::g_div_const_reg_reg(TAsmList& list, TCgSize size, int64_t a, TRegister src, TRegister dst) {
  const int n = 8 * cgsize_bytes(size);
  const TRegister tmp = getintregister(list, OS_64);
  if (size == OS_S32 || size == OS_S64) {
    int64_t magic = 0;
    int32_t shift = 0;
    calc_divconst_magic_signed(n, a, magic, shift);
    a_load_const_reg(list, OS_64, magic, tmp);
    a_mul_reg_reg_pair(list, size, src, tmp, REG_NONE, dst);
    // The multiplier may need one bit more than a signed number offers; it then appears with the
    // opposite sign of the divisor and is off by 2^n. In the high half this amounts to exactly one
    // src, which is added or subtracted here.
    if (a > 0 && magic < 0) a_op_reg_reg_reg(list, OPCG_ADD, OS_64, src, dst, dst);
    if (a < 0 && magic > 0) a_op_reg_reg_reg(list, OPCG_SUB, OS_64, src, dst, dst);
    a_op_const_reg_reg(list, OPCG_SAR, OS_64, shift, dst, dst);
    // The shifted product is rounded down, while division has to round towards zero, so 1 is added
    // for negative quotients by way of the sign bit. For -7 / 3 in 64 bits, the high half is -3,
    // the sign bit of src is 1, and the result is -2. For a negative divisor the sign is taken
    // from the quotient instead.
    a_op_const_reg_reg(list, OPCG_SHR, OS_64, n - 1, a < 0 ? dst : src, tmp);
    a_op_reg_reg_reg(list, OPCG_ADD, OS_64, dst, tmp, dst);
  } else if (size == OS_32 || size == OS_64) {
    uint64_t magic = 0;
    bool add = false;
    int32_t shift = 0;
    calc_divconst_magic_unsigned(n, static_cast<uint64_t>(a), magic, add, shift);
    a_load_const_reg(list, OS_64, static_cast<int64_t>(magic), tmp);
    a_mul_reg_reg_pair(list, size, src, tmp, REG_NONE, dst);
    if (!add) {
      a_op_const_reg_reg(list, OPCG_SHR, OS_64, shift, dst, dst);
    } else {
      // The multiplier has n + 1 bits here, and adding src to the high half could overflow.
      // Halving the difference first avoids this: (src - hi) / 2 + hi equals (src + hi) / 2, and
      // the remaining shift is one smaller. For 14 / 7 with hi = 2 and shift 3: 12 / 2 + 2 = 8,
      // and 8 >> 2 = 2.
      a_op_reg_reg_reg(list, OPCG_SUB, OS_64, dst, src, tmp);
      a_op_const_reg_reg(list, OPCG_SHR, OS_64, 1, tmp, tmp);
      a_op_reg_reg_reg(list, OPCG_ADD, OS_64, dst, tmp, tmp);
      a_op_const_reg_reg(list, OPCG_SHR, OS_64, shift - 1, tmp, dst);
    }
  } else {
    internalerror(2014060601);
  }
}

// ---------------------------------------------------------------------------
// Register pairs.

tregister128 joinreg128(TRegister reglo, TRegister reghi) { return tregister128{reglo, reghi}; }

// The low half is copied first, so regdst.reglo must not be the register that holds regsrc.reghi;
// otherwise the high half would be lost before it is read.
void tcg128::a_load128_reg_reg(TAsmList& list, tregister128 regsrc, tregister128 regdst) {
  cg->a_load_reg_reg(list, OS_64, OS_64, regsrc.reglo, regdst.reglo);
  cg->a_load_reg_reg(list, OS_64, OS_64, regsrc.reghi, regdst.reghi);
}

// The byte order decides which half goes to the lower address: the low one on little-endian
// targets, the high one on big-endian targets. The other follows 8 bytes later.
void tcg128::a_load128_reg_ref(TAsmList& list, tregister128 reg, const treference& ref) {
  const bool big = target_info.byte_order == endian_big;
  cg->a_load_reg_ref(list, OS_64, OS_64, big ? reg.reghi : reg.reglo, ref);
  cg->a_load_reg_ref(list, OS_64, OS_64, big ? reg.reglo : reg.reghi, offset_ref(ref, 8));
}

void tcg128::a_load128_ref_reg(TAsmList& list, const treference& ref, tregister128 reg) {
  treference r = ref;
  // Loading the first half must not destroy the address.
  for (TRegister* part : {&r.base, &r.index}) {
    // Compares without the sub-register, so an address held in a differently sized view of reglo
    // is recognised too. The loop changes the local copy r, not the caller's ref.
    if (*part != REG_NONE && getsupreg(*part) == getsupreg(reg.reglo)) {
      const TRegister copy = cg->getaddressregister(list);
      cg->a_load_reg_reg(list, OS_64, OS_64, *part, copy);
      *part = copy;
    }
  }
  const bool big = target_info.byte_order == endian_big;
  cg->a_load_ref_reg(list, OS_64, OS_64, r, big ? reg.reghi : reg.reglo);
  cg->a_load_ref_reg(list, OS_64, OS_64, offset_ref(r, 8), big ? reg.reglo : reg.reghi);
}

// Takes a register pair only; a value that is already in memory is refused.
void tcg128::a_load128_loc_ref(TAsmList& list, const tlocation& l, const treference& ref) {
  if (!is_intregloc(l.loc)) internalerror(201209061);
  a_load128_reg_ref(list, joinreg128(l.reg, l.reg_high), ref);
}

void tcg128::a_load128_reg_loc(TAsmList& list, tregister128 reg, const tlocation& l) {
  if (is_intregloc(l.loc))
    a_load128_reg_reg(list, reg, joinreg128(l.reg, l.reg_high));
  else if (is_memloc(l.loc))
    a_load128_reg_ref(list, reg, l.reference);
  else
    internalerror(201209062);
}

void tcg128::a_load128_const_reg(TAsmList& list, int64_t valuelo, int64_t valuehi, tregister128 reg) {
  cg->a_load_const_reg(list, OS_64, valuelo, reg.reglo);
  cg->a_load_const_reg(list, OS_64, valuehi, reg.reghi);
}

void tcg128::a_load128_loc_cgpara(TAsmList& list, const tlocation& l, const TCGPara& paraloc) {
  if (is_intregloc(l.loc))
    a_load128_reg_cgpara(list, joinreg128(l.reg, l.reg_high), paraloc);
  else if (is_memloc(l.loc))
    a_load128_ref_cgpara(list, l.reference, paraloc);
  else
    internalerror(2012090603);
}

// Describes a 128-bit parameter as two independent 64-bit ones, so that the ordinary parameter
// methods can pass the halves. Previous contents of both outputs are discarded. The upper half
// carries the sign of the type, the lower one is unsigned in either case.
void split_cgpara128(const TCGPara& cgpara, TCGPara& cgparalo, TCGPara& cgparahi) {
  if (cgpara.size != OS_128 && cgpara.size != OS_S128) internalerror(2012090604);
  if (!cgpara.location) internalerror(2012090605);
  for (TCGPara* half : {&cgparalo, &cgparahi}) {
    half->reset();
    half->value_size = 8;
    half->alignment = cgpara.alignment;
  }
  cgparahi.size = cgpara.size == OS_S128 ? OS_S64 : OS_64;
  cgparalo.size = OS_64;
  TCGParaLocation* lo = cgparalo.add_location();
  TCGParaLocation* hi = cgparahi.add_location();
  const TCGParaLocation& first = *cgpara.location;
  const bool big = target_info.byte_order == endian_big;
  if (first.next) {
    const TCGParaLocation& second = *first.next;
    tparamanager::duplicatecgparaloc(big ? second : first, *lo);
    tparamanager::duplicatecgparaloc(big ? first : second, *hi);
  } else {
    // One single location for 16 bytes has to be on the stack. Both halves start as copies of it,
    // and the upper one is moved: a slot at offset 16 yields 16 and 24. Its alignment is
    // recomputed, since 16-byte alignment no longer holds there.
    if (first.loc != LOC_REFERENCE) internalerror(2012090606);
    tparamanager::duplicatecgparaloc(first, *lo);
    tparamanager::duplicatecgparaloc(first, *hi);
    hi->reference_offset += 8;
    cgparahi.alignment = static_cast<int8_t>(newalignment(cgparahi.alignment, 8));
  }
  // The copies still describe the original piece. Setting the size to 64 bits and cutting the link
  // to a following piece makes each half a single location, as check_simple_location demands.
  lo->size = cgparalo.size;
  hi->size = cgparahi.size;
  lo->next.reset();
  hi->next.reset();
}

// The two halves are local descriptions that exist for these two loads; done() releases them after
// the code has been emitted. The upper half is passed first.
void tcg128::a_load128_reg_cgpara(TAsmList& list, tregister128 reg, const TCGPara& paraloc) {
  TCGPara lo, hi;
  split_cgpara128(paraloc, lo, hi);
  cg->a_load_reg_cgpara(list, OS_64, reg.reghi, hi);
  cg->a_load_reg_cgpara(list, OS_64, reg.reglo, lo);
  lo.done();
  hi.done();
}

// The upper half is read 8 bytes past ref. As in the register version, it is passed before the
// lower one.
void tcg128::a_load128_ref_cgpara(TAsmList& list, const treference& ref, const TCGPara& paraloc) {
  TCGPara lo, hi;
  split_cgpara128(paraloc, lo, hi);
  cg->a_load_ref_cgpara(list, OS_64, offset_ref(ref, 8), hi);
  cg->a_load_ref_cgpara(list, OS_64, ref, lo);
  lo.done();
  hi.done();
}

void destroy_codegen() {
  // The methods of tcg128 work through cg, so neither object may be used once this has run.
  cg.reset();
  cg128.reset();
}

}  // namespace zrk
