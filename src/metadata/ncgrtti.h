// Writer of the run-time type information.
//
// One read-only record per type and record kind: the full record (prefix
// RTTI) that type queries read, and for records, objects and arrays of
// them a separate initialisation record (prefix INIT) that the run-time
// library walks to initialise, finalise, add references to and copy
// managed data.  Records are written once per module, children before the
// records that name them; code asks for a record's symbol through
// ref_rtti, which marks it used, and the module driver writes what was
// used (and what every unit's interface declares) after code generation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asmlist/aasmbase.h"
#include "core/cclasses.h"
#include "symbols/symsym.h"
#include "symbols/symtype.h"
#include "typerules/defutil.h"

namespace zrk {

// The codes inside the records, as the typinfo unit declares them: the
// ordinal kind (TOrdType) of ordinals, enumerations and sets, the kind of
// floating-point numbers (TFloatType), the kind of methods (TMethodKind).
enum trttiordtype : uint8_t {
  ot_sbyte = 0,
  ot_ubyte,
  ot_sword,
  ot_uword,
  ot_slong,
  ot_ulong,
  ot_sqword,
  ot_uqword,
  // Custom-width integers: no ordinal kind of the library.
  ot_custom = 255
};
enum trttifloattype : uint8_t { rf_single = 0, rf_double, rf_extended, rf_comp, rf_curr, rf_float128 };
enum trttimethodkind : uint8_t {
  mk_procedure = 0,
  mk_function,
  mk_constructor,
  mk_destructor,
  mk_classprocedure,
  mk_classfunction,
  mk_classconstructor,
  mk_classdestructor,
  mk_operatoroverload
};

// How a published property is read, written or asked whether it is
// stored (two bits each in the property's access byte, at the shifts
// below), and the bit of an indexed property.
enum trttipropaccess : uint8_t { pt_field = 0, pt_static, pt_virtual, pt_const };
constexpr int rtti_prop_read_shift = 0;
constexpr int rtti_prop_write_shift = 2;
constexpr int rtti_prop_stored_shift = 4;
constexpr uint8_t rtti_prop_indexed = 0x40;

// The flags of an interface's record: it has a GUID, it is a dispatch
// interface, it has a CORBA identifier.
constexpr uint8_t rtti_intf_hasguid = 0x01;
constexpr uint8_t rtti_intf_dispinterface = 0x02;
constexpr uint8_t rtti_intf_hasstrguid = 0x08;

// The calling-convention codes and parameter flags of method records (not
// read by the library's units).
enum trtticallconv : uint8_t {
  cc_register = 0,
  cc_cdecl,
  cc_pascal,
  cc_stdcall,
  cc_safecall,
  cc_cppdecl,
  cc_far16,
  cc_oldzrkcall,
  cc_internproc,
  cc_syscall,
  cc_softfloat,
  cc_mwpascal,
  cc_interrupt,
  cc_hardfloat,
  cc_sysv_abi_default,
  cc_sysv_abi_cdecl,
  cc_ms_abi_default,
  cc_ms_abi_cdecl,
  cc_vectorcall
};
enum trttiparamflag : uint16_t {
  pfl_var = 0x01,
  pfl_const = 0x02,
  pfl_array = 0x04,
  pfl_address = 0x08,
  pfl_reference = 0x10,
  pfl_out = 0x20,
  pfl_constref = 0x40,
  pfl_hidden = 0x80,
  pfl_high = 0x100,
  pfl_self = 0x200,
  pfl_vmt = 0x400,
  pfl_result = 0x800
};

class ttai_typedconstbuilder;
class trtti_attribute_list;
class TCGPara;
class tstoreddef;
class tdef;
class TSymtable;
class tabstractrecorddef;
class tarraydef;
class torddef;
class tenumdef;
class trecorddef;
class tobjectdef;
class tprocvardef;
class tpropertysym;

// Whether type information and the tables read beside it (the field class
// table) are laid out naturally aligned.  The run-time library reads them so
// on every target: where data need not be aligned (Windows) the records are
// aligned all the same, or its fixed offsets would read the wrong fields.
bool type_information_aligned();

class TRTTIWriter : public TObject {
 public:
  TRTTIWriter();

  void write_rtti(tdef* def, trttitype rt);
  TAsmSymbol* ref_rtti(tdef* def, trttitype rt, bool indirect, const std::string& suffix);
  void write_rtti_reference(ttai_typedconstbuilder& tcb, tdef* def, trttitype rt);
  void write_header(ttai_typedconstbuilder& tcb, tdef* def, ttypekind typekind);
  void write_rtti_name(ttai_typedconstbuilder& tcb, tdef* def);
  void write_common_rtti_data(ttai_typedconstbuilder& tcb, tdef* def, trttitype rt);
  // The address of a new attribute table for attrs (with the argument
  // data of each attribute), or nil when there are none.
  void write_attribute_data(ttai_typedconstbuilder& tcb, trtti_attribute_list* attrs);
  void write_rtti_data(ttai_typedconstbuilder& tcb, tdef* def, trttitype rt);
  void write_child_rtti_data(tdef* def, trttitype rt);

  void fields_write_rtti(TSymtable* st, trttitype rt);
  void fields_write_rtti_data(ttai_typedconstbuilder& tcb, tabstractrecorddef* def, trttitype rt);
  void record_body_rtti(ttai_typedconstbuilder& tcb, tabstractrecorddef* def, trttitype rt);
  // A pointer to the table of the routines of operator op of the record
  // fields (at any depth) of the object type and its ancestors, with the
  // fields' offsets in an instance, sorted by offset; nil for none.
  void write_mop_offset_table(ttai_typedconstbuilder& tcb, tobjectdef* def, tmanagementoperator op);

  // The types of the published fields and properties of a member table.
  void published_write_rtti(TSymtable* st, trttitype rt);
  // The result and parameter types of every method of a member table.
  void methods_write_rtti(TSymtable* st, trttitype rt);
  // The method table of an interface: the count of all its methods, then
  // of the published ones (65535 for none) with their entries.
  void write_methods(ttai_typedconstbuilder& tcb, TSymtable* st);
  // The address of the (pooled) list of a parameter's caller-side
  // location pieces, nil for none.
  void write_paralocs(ttai_typedconstbuilder& tcb, const TCGPara& para);
  // The upper-case names of the published properties of a class and its
  // ancestors (root first), each with its index; an overriding property
  // keeps the index of the name its ancestor introduced.
  using tpropnamelist = std::vector<std::string>;
  static void collect_propnamelist(tpropnamelist& list, tobjectdef* od);
  static int32_t published_properties_count(TSymtable* st);
  void published_properties_write_rtti_data(ttai_typedconstbuilder& tcb, const tpropnamelist& list,
                                            TSymtable* st);

  uint8_t reqalign = 8;
  int8_t defaultpacking = -1;

 private:
  // The anonymous records of the bodies: default packing, required
  // alignment.
  // The name-to-ordinal ("_s2o") and ordinal-to-name ("_o2s") tables of
  // an enumeration's full record (rec, at sym), pointing at its names.
  void write_enum_tables(tenumdef* def, TAsmSymbol* sym, trecorddef* rec);
  // The routines of a record's management operators (Initialize,
  // Finalize, AddRef, Copy; nil for one it lacks), beside its
  // initialisation record.
  void write_record_operators(trecorddef* def);
  void begin_rec(ttai_typedconstbuilder& tcb, const std::string& name);
  void end_rec(ttai_typedconstbuilder& tcb);
  void emit_nil(ttai_typedconstbuilder& tcb);
  void emit_direct_ref(ttai_typedconstbuilder& tcb, tdef* def, trttitype rt);

  void orddef_rtti(ttai_typedconstbuilder& tcb, torddef* def, trttitype rt);
  void ord_body(ttai_typedconstbuilder& tcb, torddef* def, trttitype rt, ttypekind kind, trttiordtype ordkind,
                int64_t lo, int64_t hi, bool wide, bool unsigned64);
  void enumdef_rtti(ttai_typedconstbuilder& tcb, tenumdef* def, trttitype rt);
  void arraydef_rtti(ttai_typedconstbuilder& tcb, tarraydef* def, trttitype rt);
  void recorddef_rtti(ttai_typedconstbuilder& tcb, trecorddef* def, trttitype rt);
  void objectdef_rtti(ttai_typedconstbuilder& tcb, tobjectdef* def, trttitype rt);
  void class_body_rtti(ttai_typedconstbuilder& tcb, tobjectdef* def);
  void interface_body_rtti(ttai_typedconstbuilder& tcb, tobjectdef* def);
  // One read, write or stored access of a property: its value emitted as
  // a code-sized value, its kind returned.
  trttipropaccess write_property_access(ttai_typedconstbuilder& tcb, tpropertysym* ps,
                                        tpropaccesslisttypes which, int64_t constant);
  void procvardef_rtti(ttai_typedconstbuilder& tcb, tprocvardef* def, trttitype rt);
  void unknown_rtti(ttai_typedconstbuilder& tcb, tdef* def, trttitype rt);
};

extern std::unique_ptr<TRTTIWriter> rttiwriter;

// Writes the records of every definition of the table that needs one; the
// global flag is set for a unit's interface table.
void write_persistent_type_info(TSymtable* st, bool is_global);

}  // namespace zrk
