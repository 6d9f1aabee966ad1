// The parameter manager: the calling convention of the run.  It answers
// whether a parameter is passed by address and how many bytes it takes,
// where every parameter and the function result of a routine live on the
// caller's and on the callee's side (TCGPara, codegen/parabase.h), which
// registers a call destroys and a routine preserves, and it reserves and
// releases the registers and temporaries of parameter locations around
// calls.  tparamanager holds the answers common to all conventions; the
// AArch64 manager (codegen/cpupara.h) is the one the run uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codegen/cgbase.h"
#include "codegen/parabase.h"
#include "core/cclasses.h"
#include "core/settings.h"

namespace zrk {

class TAsmList;
class tabstractprocdef;
class tdef;
class tparavarsym;
class TJXList;
enum tvarspez : uint8_t;

// The sides of a call for which parameter locations are asked.
enum tcallercallee : uint8_t { callnoside = 0, callerside = 1, calleeside = 2, callbothsides = 3 };

// Superregister numbers in save order.
using tcpuregisterarray = std::vector<TSuperRegister>;
// The entry of an unused superregister in such an array.
constexpr TSuperRegister RS_INVALID = 65535;

// One parameter location as run-time type information stores it.
struct trttiparaloc {
  uint8_t loctype = 0;  // bit 7: on the stack; low bits: the register type
  uint8_t regsub = 0;
  uint16_t regindex = 0;
  int64_t offset = 0;  // stack offset, or the register piece's shift
  bool operator==(const trttiparaloc&) const = default;
};
using trttiparalocs = std::vector<trttiparaloc>;

// The calling conventions of the C family (those that know variable
// arguments; the same set as the option reader's cdecl_pocalls).
constexpr tset<tproccalloption, 4> cdecl_family_pocalls = {pocall_cdecl, pocall_cppdecl, pocall_mwpascal,
                                                           pocall_sysv_abi_cdecl, pocall_ms_abi_cdecl};

// The index of a side in the caller-side / callee-side location pairs of
// parameters and routines (0 for the caller, 1 for the callee).
constexpr int paraloc_side_index(tcallercallee side) { return side == calleeside ? 1 : 0; }

class tparamanager : public TObject {
 public:
  // --- virtual operations, in slot order
  // Whether the location is used as it is (no copy into a temporary).
  virtual bool param_use_paraloc(const TCGPara& cgpara);
  // Whether the result is returned through a hidden pointer parameter.
  virtual bool ret_in_param(tdef* def, tabstractprocdef* pd);
  // Internal error 2018021501 unless pd is an assembler routine.
  virtual bool asm_result_var(tdef* def, tabstractprocdef* pd);
  virtual bool push_high_param(tvarspez varspez, tdef* def, tproccalloption calloption);
  virtual bool keep_para_array_range(tvarspez varspez, tdef* def, tproccalloption calloption);
  // Abstract: the convention says.
  virtual bool push_addr_param(tvarspez varspez, tdef* def, tproccalloption calloption);
  virtual bool push_copyout_param(tvarspez varspez, tdef* def, tproccalloption calloption);
  // Bytes the parameter takes in the argument area.
  virtual int32_t push_size(tvarspez varspez, tdef* def, tproccalloption calloption);
  virtual uint8_t get_para_align(tproccalloption calloption);
  // Registers a call may destroy.
  virtual tcpuregisterset get_volatile_registers_int(tproccalloption calloption);
  virtual tcpuregisterset get_volatile_registers_address(tproccalloption calloption);
  virtual tcpuregisterset get_volatile_registers_fpu(tproccalloption calloption);
  virtual tcpuregisterset get_volatile_registers_flags(tproccalloption calloption);
  virtual tcpuregisterset get_volatile_registers_mm(tproccalloption calloption);
  // Registers a routine must preserve, in save order (generic: RS_INVALID
  // alone).
  virtual tcpuregisterarray get_saved_registers_int(tproccalloption calloption);
  virtual tcpuregisterarray get_saved_registers_address(tproccalloption calloption);
  virtual tcpuregisterarray get_saved_registers_fpu(tproccalloption calloption);
  virtual tcpuregisterarray get_saved_registers_mm(tproccalloption calloption);
  // cgpara := a copy of the caller-side location of parameter nr (from 1)
  // of pd (internal error 2013060101 for a number out of range).
  virtual void getcgtempparaloc(TAsmList& list, tabstractprocdef* pd, int32_t nr, TCGPara& cgpara);
  // Reserve / release the physical registers (and temporaries) of a location.
  virtual void alloccgpara(TAsmList& list, const TCGPara& cgpara);
  virtual void freecgpara(TAsmList& list, const TCGPara& cgpara);
  // The locations of all parameters and of the result for one side; the
  // size of the stack argument area.
  virtual int32_t create_paraloc_info(tabstractprocdef* pd, tcallercallee side) = 0;
  // result := the location of pd's result on side; forcetempdef, when
  // given, replaces the result type and marks the location temporary.
  // Abstract: the convention says.
  virtual void get_funcretloc(tabstractprocdef* pd, tcallercallee side, tdef* forcetempdef, TCGPara& result);
  // The result of a safecall routine as its caller sees it: x0, 64-bit.
  virtual void get_safecallresult_funcretloc(tabstractprocdef* pd, tcallercallee side, TCGPara& result);
  virtual int32_t create_inline_paraloc_info(tabstractprocdef* pd);
  // The same for a C-style variadic routine; varargs (parameter symbols)
  // may be nil.
  virtual int32_t create_varargs_paraloc_info(tabstractprocdef* pd, tcallercallee side, TJXList* varargs) = 0;
  // A memory piece based on the stack pointer.
  virtual bool is_stack_paraloc(const TCGParaLocation* paraloc);
  // cgpara := a location of the shape of parasym's caller-side location
  // that the caller can fill before the call: new registers, temporaries,
  // or (can_use_final_stack_loc) the final stack slots.
  virtual void createtempparaloc(TAsmList& list, tproccalloption calloption, tparavarsym* parasym,
                                 bool can_use_final_stack_loc, TCGPara& cgpara);
  // An explicit parameter location: a register name.
  virtual bool parseparaloc(tparavarsym* parasym, const std::string& s);
  // Internal error 200807236: explicit result locations are not supported.
  virtual bool parsefuncretloc(tabstractprocdef* pd, const std::string& s);
  virtual bool has_strict_proc_signature() { return false; }
  virtual trttiparaloc cgparaloc_to_rttiparaloc(const TCGParaLocation& paraloc);
  // Bytes of the stack slot of a parameter placed in one memory piece (its
  // value and the padding after it that belongs to it): its size rounded
  // up to the parameter alignment.
  virtual int64_t stack_slot_size(const TCGPara& cgpara, tproccalloption calloption);

  // --- the rest
  // Reserves the physical register of a register piece.
  void allocparaloc(TAsmList& list, const TCGParaLocation& paraloc);
  // A copy of a piece without its link to a next piece.
  static void duplicatecgparaloc(const TCGParaLocation& orgparaloc, TCGParaLocation& newparaloc);
  // pd's result location for side, unless one is stored already.
  void create_funcretloc_info(tabstractprocdef* pd, tcallercallee side);
  // Outgoing stack parameters go into an area the caller's frame reserves.
  virtual bool use_fixed_stack() const { return true; }
  virtual bool use_stackalloc() const { return !use_fixed_stack(); }
  // The rules of result locations common to all conventions: true when
  // they produced the final location (void, or through a parameter).
  bool set_common_funcretloc_info(tabstractprocdef* pd, tdef* forcetempdef, TCgSize& retcgsize,
                                  TCGPara& retcgpara);
  // The rules of returning through a parameter common to all conventions:
  // true when they settled retinparam.
  bool handle_common_ret_in_param(tdef* def, tabstractprocdef* pd, bool& retinparam);
  // The type of one register piece of a parameter split over registers.
  tdef* get_paraloc_def(tdef* def, int64_t paraloc_size, bool firstparaloc);
  trttiparalocs cgparalocs_to_rttiparalocs(const TCGParaLocation* paralocs);
  // Whether an unused parameter needs no code (UNUSEDPARA optimisation).
  bool can_opt_unused_para(tparavarsym* parasym);
};

// The parameter manager of the run (none until the AArch64 start-up row
// sets it; not owned here).
extern tparamanager* paramanager;

}  // namespace zrk
