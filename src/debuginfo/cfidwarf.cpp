/*
 * Records how each routine's stack frame changes and turns that into unwind tables or into
 * directives placed in the code. In table form, start_frame opens a routine, the cfa_* calls put
 * labels in the code and queue instructions in cfalist_, end_frame closes the routine, and
 * generate_code turns the queue into one CIE and an FDE per routine. In directive form the
 * overriding methods write lines straight into the code and queue nothing. Both forms share the
 * mode cached by tablemode, and in mode 0 the frame calls return without output. Frame changes
 * belong between start_frame and end_frame, and generate_code after the last end_frame.
 */
#include "debuginfo/cfidwarf.h"

#include "asmlist/aasmtai.h"
#include "asmlist/cpubase.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "debuginfo/aasmcfi.h"

namespace zrk {

namespace {

// The directive class serves both kinds of target: its methods test the target's flag on each call
// and hand over to the table writer where directives are not wanted, so there is nothing to choose
// here.
std::unique_ptr<TAsmCFI> make_dwarf_cfi() { return std::make_unique<TDwarfAsmCFIHighLevel>(); }

// The return address is in x30 at a routine's entry, and the CFA is the
// stack pointer there.
TRegister return_address_register() { return NR_LR; }

// Under doe_uleb a negative value wraps to a huge unsigned number, so a caller whose value may be
// negative has to pick doe_sleb, as cfa_offset does.
tai_const* leb(tdwarfoperenc enc, int64_t v) {
  return enc == doe_sleb ? tai_const::create_sleb128bit(v) : tai_const::create_uleb128bit(static_cast<uint64_t>(v));
}

// Gives the item type for a distance between two labels, whose value is not known yet; value_in is
// the counterpart for numbers that are.
taiconst_type fixed_type(tdwarfoperenc enc) {
  switch (enc) {
    case doe_ptr: return aitconst_64bit_unaligned;
    case doe_32bit: return aitconst_32bit_unaligned;
    case doe_16bit: return aitconst_16bit_unaligned;
    case doe_8bit: return aitconst_8bit;
    case doe_uleb: return aitconst_uleb128bit;
    case doe_sleb: return aitconst_sleb128bit;
  }
  return aitconst_8bit;
}

// The fixed-size forms keep only the low bits: 300 written as doe_8bit becomes 44. The caller must
// choose an encoding wide enough for its value.
tai_const* value_in(tdwarfoperenc enc, int64_t v) {
  switch (enc) {
    case doe_uleb:
    case doe_sleb: return leb(enc, v);
    case doe_ptr: return tai_const::create_64bit_unaligned(v);
    case doe_32bit: return tai_const::create_32bit_unaligned(static_cast<int32_t>(v));
    case doe_16bit: return tai_const::create_16bit_unaligned(static_cast<uint16_t>(v));
    case doe_8bit: return tai_const::create_8bit(static_cast<uint8_t>(v));
  }
  return tai_const::create_8bit(0);
}

// A label of the frame tables; global when the module's routines go to
// object files of their own and the tables to another.
TAsmLabel* frame_label() {
  TAsmLabel* l = nullptr;
  current_asmdata->getlabel(l, alt_dbgframe);
  return l;
}

// The CIE's offset in .debug_frame, from an FDE: the label's offset in its
// section, section-relative on Windows, from the section's start on the
// Darwin family.
tai_const* cie_offset(TAsmLabel* sectionstart, TAsmLabel* cie) {
  // Used for .debug_frame only; an FDE in .eh_frame stores its distance back to the CIE instead.
  // Only this first form needs sectionstart.
  if (target_info.flags.contains(tf_dwarf_relative_addresses))
    return tai_const::create_rel_sym(aitconst_darwin_dwarf_delta32, sectionstart, cie);
  if (is_windows_system(target_info.system)) return tai_const::create_type_sym(aitconst_secrel32_symbol, cie);
  return tai_const::create_type_sym(aitconst_32bit_unaligned, cie);
}

}  // namespace

// --- items

tdwarfitem* tdwarfitem::create_reg(uint8_t op, tdwarfoperenc enc, TRegister reg) {
  auto* d = new tdwarfitem(op);
  d->ops = 1;
  d->oper[0].enc = enc;
  d->oper[0].typ = dop_reg;
  // The register itself is kept here and becomes a DWARF number only when generate_code writes the
  // item.
  d->oper[0].reg = reg;
  return d;
}

tdwarfitem* tdwarfitem::create_const(uint8_t op, tdwarfoperenc enc, int64_t value) {
  auto* d = new tdwarfitem(op);
  d->ops = 1;
  d->oper[0].enc = enc;
  d->oper[0].typ = dop_const;
  d->oper[0].value = value;
  return d;
}

tdwarfitem* tdwarfitem::create_sym(uint8_t op, tdwarfoperenc enc, TAsmSymbol* sym) {
  auto* d = new tdwarfitem(op);
  d->ops = 1;
  d->oper[0].enc = enc;
  d->oper[0].typ = dop_sym;
  d->oper[0].sym = sym;
  // The label is written with the code that places it: it counts as used
  // from now on, although the tables naming it come at the module's end.
  sym->increfs();
  return d;
}

tdwarfitem* tdwarfitem::create_reloffset(uint8_t op, tdwarfoperenc enc, TAsmSymbol* from, TAsmSymbol* to) {
  auto* d = new tdwarfitem(op);
  d->ops = 1;
  d->oper[0].enc = enc;
  d->oper[0].typ = dop_reloffset;
  d->oper[0].sym = from;
  d->oper[0].endsym = to;
  // Both ends are counted as used, for the same reason as the single label in create_sym.
  from->increfs();
  to->increfs();
  return d;
}

tdwarfitem* tdwarfitem::create_reg_const(uint8_t op, tdwarfoperenc regenc, TRegister reg, tdwarfoperenc constenc,
                                         int64_t value) {
  // The first operand comes from create_reg, which sets ops to 1, so the count is raised
  // afterwards. The order matters, since generate_code writes the operands by index.
  auto* d = create_reg(op, regenc, reg);
  d->ops = 2;
  d->oper[1].enc = constenc;
  d->oper[1].typ = dop_const;
  d->oper[1].value = value;
  return d;
}

// Constants are written as stored, so any scaling by the data alignment factor must be done before
// the item is made. The pseudo-operations must not get here, as their numbers would be written as
// opcodes; the table writer's loop handles them itself.
void tdwarfitem::generate_code(TAsmList& list) const {
  list.concat(tai_const::create_8bit(op));
  for (int i = 0; i < ops; ++i) {
    const tdwarfoper& o = oper[static_cast<size_t>(i)];
    switch (o.typ) {
      case dop_reg: list.concat(value_in(o.enc, dwarf_reg(o.reg))); break;
      case dop_const: list.concat(value_in(o.enc, o.value)); break;
      case dop_sym:
        if (o.enc != doe_ptr) internalerror(200404127);
        list.concat(tai_const::create_type_sym(aitconst_64bit_unaligned, o.sym));
        break;
      case dop_reloffset: list.concat(tai_const::create_rel_sym(fixed_type(o.enc), o.sym, o.endsym)); break;
    }
  }
}

// --- the mode

uint8_t TDwarfAsmCFI::tablemode() {
  // The first call settles the mode, even when it is 0, and later changes of the settings no
  // longer count. That keeps start_frame, the frame changes and generate_code in agreement. The
  // exception scheme is tested first, so a target using it gets mode 2 with or without debug
  // information.
  if (!decided_) {
    decided_ = true;
    if (target_info.flags.contains(tf_use_psabieh))
      tablemode_ = 2;
    else if (current_settings.module_switches.contains(ms_debuginfo))
      tablemode_ = 1;
  }
  return tablemode_;
}

// --- the table writer

TDwarfAsmCFILowLevel::TDwarfAsmCFILowLevel() : cfalist_(std::make_unique<TAsmList>()) {}

TDwarfAsmCFILowLevel::~TDwarfAsmCFILowLevel() = default;

TAsmLabel* TDwarfAsmCFILowLevel::newlabel() { return frame_label(); }

TAsmLabel* TDwarfAsmCFILowLevel::get_frame_start() {
  // The label may be asked for before start_frame, which then places this same label. After
  // end_frame has cleared the field, the next call makes a label for the next routine.
  if (!framestart_) framestart_ = newlabel();
  return framestart_;
}

void TDwarfAsmCFILowLevel::cfa_advance_loc(TAsmList& list) {
  if (!lastloc_) internalerror(200404082);
  // Each advance counts from the previous label, not from the routine's start: for changes at
  // bytes 4 and 12 the queue holds advances of 4 and 8. Moving lastloc_ forward is what makes this
  // work. The distances are plain bytes because the code alignment factor is 1.
  TAsmLabel* l = newlabel();
  list.concat(new tai_label(l));
  cfalist_->concat(tdwarfitem::create_reloffset(DW_CFA_advance_loc4, doe_32bit, lastloc_, l));
  lastloc_ = l;
}

void TDwarfAsmCFILowLevel::start_frame(TAsmList& list) {
  if (tablemode() == 0) return;
  // The end label is made now, though placed only by end_frame, because the queued start item
  // needs both ends to give the routine's length.
  frameend_ = newlabel();
  lastloc_ = get_frame_start();
  list.concat(new tai_label(framestart_));
  cfalist_->concat(tdwarfitem::create_reloffset(cfa_pseudo_fde_start, doe_32bit, framestart_, frameend_));
}

void TDwarfAsmCFILowLevel::end_frame(TAsmList& list) {
  if (tablemode() == 0) return;
  if (!framestart_) internalerror(2004041213);
  cfalist_->concat(new tdwarfitem(cfa_pseudo_fde_end));
  list.concat(new tai_label(frameend_));
  // Clearing the labels gives the next routine a fresh start label, and makes a frame change
  // outside a routine stop at the check in cfa_advance_loc instead of measuring from the old
  // routine.
  framestart_ = nullptr;
  frameend_ = nullptr;
  lastloc_ = nullptr;
}

void TDwarfAsmCFILowLevel::outmost_frame(TAsmList& list) {
  if (tablemode() == 0) return;
  cfa_advance_loc(list);
  // An undefined return address tells an unwinder that there is no caller, so it stops at this
  // frame.
  cfalist_->concat(tdwarfitem::create_reg(DW_CFA_undefined, doe_uleb, return_address_register()));
}

void TDwarfAsmCFILowLevel::cfa_offset(TAsmList& list, TRegister reg, int64_t ofs) {
  if (tablemode() == 0) return;
  cfa_advance_loc(list);
  // The table holds the offset divided by the data alignment factor, and the reader multiplies it
  // back. With a factor of -4, an offset of -16 gives 4 and takes the unsigned form, while +8
  // gives -2 and takes the signed one. The division drops any remainder, so offsets must be
  // multiples of 4.
  const int64_t factored = data_alignment_factor == -1 ? -ofs : ofs / data_alignment_factor;
  // A register saved above the CFA has a negative factored offset, which
  // only the signed form can hold.
  if (factored < 0)
    cfalist_->concat(tdwarfitem::create_reg_const(DW_CFA_offset_extended_sf, doe_uleb, reg, doe_sleb, factored));
  else
    cfalist_->concat(tdwarfitem::create_reg_const(DW_CFA_offset_extended, doe_uleb, reg, doe_uleb, factored));
}

void TDwarfAsmCFILowLevel::cfa_restore(TAsmList& list, TRegister reg) {
  if (tablemode() == 0) return;
  cfa_advance_loc(list);
  // Returns the register to the rule the CIE set up, which is the state at a routine's entry.
  cfalist_->concat(tdwarfitem::create_reg(DW_CFA_restore_extended, doe_uleb, reg));
}

void TDwarfAsmCFILowLevel::cfa_def_cfa_register(TAsmList& list, TRegister reg) {
  if (tablemode() == 0) return;
  cfa_advance_loc(list);
  cfalist_->concat(tdwarfitem::create_reg(DW_CFA_def_cfa_register, doe_uleb, reg));
}

void TDwarfAsmCFILowLevel::cfa_def_cfa_offset(TAsmList& list, int64_t ofs) {
  if (tablemode() == 0) return;
  cfa_advance_loc(list);
  // Unlike the offset in cfa_offset, this one is written unscaled, and as an unsigned number, so
  // it must not be negative.
  cfalist_->concat(tdwarfitem::create_const(DW_CFA_def_cfa_offset, doe_uleb, ofs));
}

void TDwarfAsmCFILowLevel::cfa_remember_state(TAsmList& list) {
  if (tablemode() == 0) return;
  cfa_advance_loc(list);
  // The reader keeps remembered states on a stack, so each one needs a matching cfa_restore_state,
  // which brings back the latest.
  cfalist_->concat(new tdwarfitem(DW_CFA_remember_state));
}

void TDwarfAsmCFILowLevel::cfa_restore_state(TAsmList& list) {
  if (tablemode() == 0) return;
  cfa_advance_loc(list);
  cfalist_->concat(new tdwarfitem(DW_CFA_restore_state));
}

// Called while the CIE is still open, so these bytes count in its length and come before its
// padding.
void TDwarfAsmCFILowLevel::generate_initial_instructions(TAsmList& list) {
  // CFA = sp + 0; the return address is in its register, so it needs no
  // rule of its own.
  list.concat(tai_const::create_8bit(DW_CFA_def_cfa));
  list.concat(tai_const::create_uleb128bit(static_cast<uint64_t>(dwarf_reg(NR_SP))));
  list.concat(tai_const::create_uleb128bit(0));
}

void TDwarfAsmCFILowLevel::generate_code(TAsmList& list) {
  // In mode 0 not even the section is created. In the other modes the CIE is written even if no
  // routine was queued.
  if (tablemode() == 0) return;
  const bool eh = tablemode() == 2;
  new_section(list, eh ? sec_eh_frame : sec_debug_frame, "", 0);
  TAsmLabel* sectionstart = newlabel();
  TAsmLabel* cie = newlabel();
  list.concat(new tai_label(sectionstart));
  list.concat(new tai_label(cie));
  // An entry: its length, from after the field to the end of its padding.
  auto open_entry = [&](TAsmLabel*& end) {
    // The length field is the distance between two labels because the entry's size is not known
    // yet. The end label goes back to the caller, who must pass it to close_entry.
    TAsmLabel* start = newlabel();
    end = newlabel();
    list.concat(tai_const::create_rel_sym(aitconst_32bit_unaligned, start, end));
    list.concat(new tai_label(start));
  };
  auto close_entry = [&](TAsmLabel* end) {
    // The padding comes before the end label, so the length includes it. Zero bytes read as
    // DW_CFA_nop and do no harm among the instructions.
    list.concat(tai_align_abstract::create_zeros(4));
    list.concat(new tai_label(end));
  };
  TAsmLabel* cieend = nullptr;
  open_entry(cieend);
  // This value marks the entry as a CIE, and the two sections use different ones: 0 in .eh_frame,
  // all ones in .debug_frame.
  list.concat(tai_const::create_32bit_unaligned(eh ? 0 : -1));  // CIE id
  list.concat(tai_const::create_8bit(1));                       // version
  // The length of 5 takes in the closing zero of "zPLR"; the other form is just that zero, an
  // empty augmentation string.
  list.concat(tai_string::create(eh ? std::string("zPLR", 5) : std::string(1, '\0')));
  list.concat(tai_const::create_uleb128bit(code_alignment_factor));
  list.concat(tai_const::create_sleb128bit(data_alignment_factor));
  list.concat(tai_const::create_8bit(static_cast<uint8_t>(dwarf_reg(return_address_register()))));
  if (eh) {
    // The personality routine, the LSDA and the FDE addresses as 8-byte
    // absolute pointers (encoding 0), as they are written.
    list.concat(tai_const::create_uleb128bit(1 + 8 + 1 + 1));
    // The 11 bytes announced above are, in this order, the personality's encoding, its 8-byte
    // address, the LSDA encoding and the FDE address encoding, matching the letters P, L and R.
    list.concat(tai_const::create_8bit(0x00));
    list.concat(tai_const::create_type_name(aitconst_64bit_unaligned, "_ZRK_psabieh_personality_v0", 0));
    list.concat(tai_const::create_8bit(0x00));
    list.concat(tai_const::create_8bit(0x00));
  }
  generate_initial_instructions(list);
  close_entry(cieend);
  TAsmSymbol* lsda = nullptr;
  TAsmLabel* fdeend = nullptr;
  for (TLinkedListItem* p = cfalist_->first(); p; p = p->next) {
    auto* d = static_cast<tdwarfitem*>(p);
    switch (d->op) {
      // Only remembered here: the item has to stand before the start of the routine it belongs to,
      // whose FDE then takes it up.
      case cfa_pseudo_lsda: lsda = d->oper[0].sym; break;
      case cfa_pseudo_fde_start: {
        // A non-null fdeend means that an FDE is open, so a second start before an end is an
        // error, as is reaching the end of the queue with one open.
        if (fdeend) internalerror(200404125);
        if (d->ops != 1 || d->oper[0].typ != dop_reloffset) internalerror(200404126);
        open_entry(fdeend);
        if (eh) {
          // The distance is measured from the field itself, so the label must stand directly
          // before it.
          TAsmLabel* here = newlabel();
          list.concat(new tai_label(here));
          list.concat(tai_const::create_rel_sym(aitconst_32bit_unaligned, cie, here));
        } else {
          list.concat(cie_offset(sectionstart, cie));
        }
        list.concat(tai_const::create_type_sym(aitconst_64bit_unaligned, d->oper[0].sym));
        list.concat(tai_const::create_rel_sym(aitconst_64bit_unaligned, d->oper[0].sym, d->oper[0].endsym));
        if (eh) {
          // The 8 is the size of the LSDA pointer that follows. The pointer is written even
          // without an LSDA, as 0, because the CIE promises it for each FDE.
          list.concat(tai_const::create_uleb128bit(8));
          list.concat(lsda ? tai_const::create_type_sym(aitconst_64bit_unaligned, lsda)
                           : tai_const::create_64bit_unaligned(0));
          // Without this reset the next routine would inherit the LSDA of this one.
          lsda = nullptr;
        }
        break;
      }
      case cfa_pseudo_fde_end:
        // The end of an FDE that was never started.
        if (!fdeend) internalerror(2026123171);
        close_entry(fdeend);
        fdeend = nullptr;
        break;
      default: d->generate_code(list); break;
    }
  }
  if (fdeend) internalerror(2004041210);
  // The queue is emptied so that another call does not write the same routines twice.
  cfalist_->clear();
}

// --- the directive writer

bool TDwarfAsmCFIHighLevel::directives() {
  return target_info.flags.contains(tf_use_hlcfi) && tablemode() != 0;
}

void TDwarfAsmCFIHighLevel::generate_code(TAsmList& list) {
  // With directives there is nothing left to write at the end, since the assembler builds the
  // tables from them.
  if (!target_info.flags.contains(tf_use_hlcfi)) TDwarfAsmCFILowLevel::generate_code(list);
}

void TDwarfAsmCFIHighLevel::start_frame(TAsmList& list) {
  if (!target_info.flags.contains(tf_use_hlcfi)) {
    TDwarfAsmCFILowLevel::start_frame(list);
    return;
  }
  if (!directives()) return;
  // The assembler writes .eh_frame unless told otherwise.
  if (tablemode() == 1 && !sections_written_) {
    // Written once per writer, before its first .cfi_startproc. Mode 2 needs no such line, as the
    // assembler's default section is the one wanted.
    list.concat(new tai_cfi_base(cfi_sections, ".debug_frame"));
    sections_written_ = true;
  }
  list.concat(new_cfi_op_none(cfi_startproc));
}

void TDwarfAsmCFIHighLevel::end_frame(TAsmList& list) {
  if (!target_info.flags.contains(tf_use_hlcfi))
    TDwarfAsmCFILowLevel::end_frame(list);
  else if (directives())
    list.concat(new_cfi_op_none(cfi_endproc));
}

void TDwarfAsmCFIHighLevel::outmost_frame(TAsmList& list) {
  if (!target_info.flags.contains(tf_use_hlcfi))
    TDwarfAsmCFILowLevel::outmost_frame(list);
  else if (directives())
    list.concat(new_cfi_op_reg(cfi_undefined, dwarf_reg(return_address_register())));
}

void TDwarfAsmCFIHighLevel::cfa_offset(TAsmList& list, TRegister reg, int64_t ofs) {
  // The offset goes out unscaled here, for example -16 as "-16", because the assembler applies the
  // alignment factor. No label is needed either: the directive's place in the code gives the
  // position.
  if (!target_info.flags.contains(tf_use_hlcfi))
    TDwarfAsmCFILowLevel::cfa_offset(list, reg, ofs);
  else if (directives())
    list.concat(new_cfi_op_reg_val(cfi_offset, dwarf_reg(reg), ofs));
}

void TDwarfAsmCFIHighLevel::cfa_restore(TAsmList& list, TRegister reg) {
  if (!target_info.flags.contains(tf_use_hlcfi))
    TDwarfAsmCFILowLevel::cfa_restore(list, reg);
  else if (directives())
    list.concat(new_cfi_op_reg(cfi_restore, dwarf_reg(reg)));
}

void TDwarfAsmCFIHighLevel::cfa_def_cfa_register(TAsmList& list, TRegister reg) {
  if (!target_info.flags.contains(tf_use_hlcfi))
    TDwarfAsmCFILowLevel::cfa_def_cfa_register(list, reg);
  else if (directives())
    list.concat(new_cfi_op_reg(cfi_def_cfa_register, dwarf_reg(reg)));
}

void TDwarfAsmCFIHighLevel::cfa_def_cfa_offset(TAsmList& list, int64_t ofs) {
  if (!target_info.flags.contains(tf_use_hlcfi))
    TDwarfAsmCFILowLevel::cfa_def_cfa_offset(list, ofs);
  else if (directives())
    list.concat(new_cfi_op_val(cfi_def_cfa_offset, ofs));
}

void TDwarfAsmCFIHighLevel::cfa_remember_state(TAsmList& list) {
  if (!target_info.flags.contains(tf_use_hlcfi))
    TDwarfAsmCFILowLevel::cfa_remember_state(list);
  else if (directives())
    list.concat(new_cfi_op_none(cfi_remember_state));
}

void TDwarfAsmCFIHighLevel::cfa_restore_state(TAsmList& list) {
  if (!target_info.flags.contains(tf_use_hlcfi))
    TDwarfAsmCFILowLevel::cfa_restore_state(list);
  else if (directives())
    list.concat(new_cfi_op_none(cfi_restore_state));
}

// Only the factory is stored, so no writer is made and no target flag is read before it is called.
void cfidwarf_initialization() { casmcfi = make_dwarf_cfi; }

}  // namespace zrk
