// The location helpers every node code generator shares: freeing a
// location, ordering the operands of a binary node, turning a boolean into
// jumps, fresh registers for a value, and the typed location conversions
// (into a register, into memory) done through the low-level generator.
#pragma once

#include <cstdint>

#include "asmlist/aasmdata.h"
#include "codegen/cgbase.h"
#include "core/constexp.h"
#include "nodes/node.h"

namespace zrk {

class tdef;
class TAsmLabel;

// The code list of the routine being generated.  Inline: nearly every node
// asks for it.
inline TAsmList& current_code_list() { return *current_asmdata->currasmlist; }
// A new local jump label.
TAsmLabel* new_jump_label();

// Releases what a location holds: physical registers and temporaries
// (internal error 2004110211 for other kinds).
void location_free(TAsmList& list, const tlocation& l);
// Exchanges the operands so that the more demanding one is generated first
// (never for short-circuit and/or: internal error 200709253 when such a
// node is already exchanged).
void firstcomplex(tbinarynode* p);
// Makes a generated boolean node jump to t when true and to f when false
// and leaves it a jump location (internal errors 200112305 for a type that
// is not boolean, 200308241 for a location kind without a test).
void maketojumpboollabels(TAsmList& list, tnode* p, TAsmLabel* t, TAsmLabel* f);
// The same with two new labels.
void maketojumpbool(TAsmList& list, tnode* p);
// Subtracts the set base from an element (a read-only register is copied
// first); internal error 2007091502 for kinds other than the registers.
void register_maybe_adjust_setbase(TAsmList& list, tdef* opdef, tlocation& l, int64_t setbase);
// Fresh registers for a value of def: LOC_CREGISTER with constant, else
// LOC_REGISTER (the vector kinds for floating point).
void location_allocate_register(TAsmList& list, tlocation& l, tdef* def, bool constant);

// The register variables a subtree uses, by register kind: integer,
// address, floating-point and vector registers.
struct tusedregvars {
  TSuperRegisterWorklist intregvars;
  TSuperRegisterWorklist addrregvars;
  TSuperRegisterWorklist fpuregvars;
  TSuperRegisterWorklist mmregvars;
};
// Adds the read-only registers of the variables and temporaries loaded in
// the tree to regs (true for every tree that is not empty).
bool get_used_regvars(tnode* n, tusedregvars& regs);
// Marks each of them live here (a_reg_sync), integer registers first.
void gen_sync_regvars(TAsmList& list, tusedregvars& regs);
// Adds the registers of the parameters of pd held in registers.
void get_param_regvars(const tprocdef& pd, tusedregvars& regs);

// The registers of a read-only register location whose kind and size are
// set (register variables): two 64-bit registers for 128-bit sizes, an
// address register for pointer types.
void gen_alloc_regloc(TAsmList& list, tlocation& loc, tdef* def);

// A new integer register of the size of def.
TRegister getintregister_for(TAsmList& list, tdef* def);
// Loads the address ref names into a new address register and makes ref
// that register alone, keeping its temporary position, alignment and
// volatility.
void reference_to_base_register(TAsmList& list, treference& ref);
// Loads l (a value of fromdef) into a new register of todef: constants,
// registers, memory, flags (cset) and jumps (0 or 1).  With maybeconst a
// read-only register of the same size stays as it is.
void location_force_reg(TAsmList& list, tlocation& l, tdef* fromdef, tdef* todef, bool maybeconst);
// The same by operand sizes (OS_NO: the location's own size).
void location_force_reg_size(TAsmList& list, tlocation& l, TCgSize fromsize, TCgSize tosize, bool maybeconst);
// Loads l (a value of def) into a register as location_force_reg does with
// maybeconst and compares it with zero: F_NE then says it is not zero.
void location_force_reg_cmp_zero(TAsmList& list, tlocation& l, tdef* def);
// For a scalar floating-point operation of size: the vector register that
// holds the operand in from (loaded into a new one, and from's temporary
// freed, unless it is in one already); result becomes a new vector register.
TRegister mm_operand_and_result(TAsmList& list, const tlocation& from, TCgSize size, tlocation& result);
// Stores l (a value of fromdef) into memory at ref, sized for todef.
void location_store_ref(TAsmList& list, const tlocation& l, tdef* fromdef, tdef* todef,
                        const treference& ref);

// The range test of {$R+}: with range checking on and ordinal types, a
// value of l (of fromdef) outside the range of todef calls the run-time
// routine zrk_rangeerror.  Nothing when every value of fromdef fits.
void gen_rangecheck(TAsmList& list, const tlocation& l, tdef* fromdef, tdef* todef);
// The overflow test of {$Q+} on an arithmetic result that the type rules
// computed in a wider integer than the type it is converted to: a value
// outside todef's range calls zrk_overflow (run-time error 215).
void gen_overflowcheck_narrowing(TAsmList& list, const tlocation& l, tdef* fromdef, tdef* todef);
// The same against the bounds low..high (array indexes).
void gen_rangecheck_bounds(TAsmList& list, const tlocation& l, tdef* fromdef, const Tconstexprint& low,
                           const Tconstexprint& high);

// ---------------------------------------------------------------------------
// The routine frame: places of the parameters and locals, entry and exit
// code, saved registers and the routine's alias symbols.

class tprocdef;
class TSymtable;
class tabstractnormalvarsym;

// Gives every register static variable, local variable and parameter of st
// its initial and current location, in symbol order.
void gen_alloc_symtable(TAsmList& list, tprocdef* pd, TSymtable* st);
// Gives back the stack slots gen_alloc_symtable took (internal error
// 2019050538 for a location kind it cannot have made).
void gen_free_symtable(TAsmList& list, TSymtable* st);
// The register(s) of a register variable (allocated first with
// allocreg), with its variable-location item.
void gen_alloc_regvar(TAsmList& list, tabstractnormalvarsym* sym, bool allocreg);
void gen_proc_entry_code(TAsmList& list);
void gen_proc_exit_code(TAsmList& list);
void gen_save_used_regs(TAsmList& list);
void gen_restore_used_regs(TAsmList& list);
// Defines (removes) the assembler symbols of the routine's alias names.
void alloc_proc_symbol(tprocdef* pd);
void release_proc_symbol(tprocdef* pd);
// The alignment of routine entry points.
int8_t getprocalign();
// x29 := the parent frame pointer passed to an exception filter
// (internal errors 201201142, 201201143, 2026122921); installed at start-up as the
// code generator's gen_load_frame_for_exceptfilter.
void load_frame_for_exceptfilter(TAsmList& list);

}  // namespace zrk
