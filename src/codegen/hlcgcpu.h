// The AArch64 type-aware code generator: the class made as hlcg.  It
// inherits everything from the bridge (codegen/hlcg2ll.h) and adds the
// wrappers through which an interface method call reaches the implementing
// method.  The bit-field moves with the architecture's bit-field
// bit-field moves between registers use the architecture's bit-field
// instructions (sbfx, ubfx, bfi, bfxil) instead of shifts and masks.
//
// The start-up row "cpu high-level code generator" binds chlcgobj to this
// class and create_hlcodegen to create_hlcodegen_aarch64.
#pragma once

#include "codegen/hlcg2ll.h"

namespace zrk {

class thlcgaarch64 : public thlcg2ll {
 public:
  // The wrapper labelname: self -= ioffset, then a branch to the method,
  // through the class record for a virtual one (x16 as scratch).
  void g_intf_wrapper(TAsmList& list, tprocdef* procdef, const std::string& labelname,
                      int32_t ioffset) override;
  void a_load_subsetreg_reg(TAsmList& list, tdef* subsetsize, tdef* tosize, const tsubsetregister& sreg,
                            TRegister destreg) override;
  void a_load_subsetreg_subsetreg(TAsmList& list, tdef* fromsubsetsize, tdef* tosubsetsize,
                                  const tsubsetregister& fromsreg, const tsubsetregister& tosreg) override;

 protected:
  void a_load_regconst_subsetreg_intern(TAsmList& list, tdef* fromsize, tdef* subsetsize, TRegister fromreg,
                                        const tsubsetregister& sreg, tsubsetstorekind slopt) override;
};

// hlcg := a new thlcgaarch64, then cg and cg128 (create_codegen).
void create_hlcodegen_aarch64();

void hlcgcpu_initialization();

}  // namespace zrk
