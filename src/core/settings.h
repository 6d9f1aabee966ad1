// The settings record: the switch sets of a run, a module and a scope,
// everything a directive may change within a scope, the name tables of the
// switch sets and their setters, and the alignment helpers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/globtype.h"
#include "core/systems.h"

namespace zrk {
// ---------------------------------------------------------------------------
// Switch sets.  The numbers are the bit numbers in the stored form of the
// settings record (recorded token streams, compiled-unit files), so they are
// fixed; numbers that nothing reaches have no name.

// Switches set for the whole run by options.
enum tglobalswitch : uint8_t {
  gs_none = 0,
  gs_check_unit_name = 1,
  gs_constructor_name_init = 2,
  gs_support_exceptions = 3,
  gs_transparent_file_names = 5,
  gs_load_compat_unit = 8,
  gs_support_vectors = 9,
  gs_use_heaptrace = 10,
  gs_use_lineinfo = 11,
  gs_use_valgrind = 12,
  gs_no_regalloc = 13,
  gs_stabs_preserve_case = 14,
  gs_asm_leave = 15,
  gs_asm_extern = 16,
  gs_asm_pipe = 17,
  gs_asm_source = 18,
  gs_asm_regalloc = 19,
  gs_asm_tempalloc = 20,
  gs_asm_nodes = 21,
  gs_asm_no_bigobj = 22,
  gs_link_nolink = 23,
  gs_link_static = 24,
  gs_link_smart = 25,
  gs_link_shared = 26,
  gs_link_deffile = 27,
  gs_link_strip = 28,
  gs_link_staticflag = 29,
  gs_link_on_target = 30,
  gs_link_extern = 31,
  gs_link_opt_vtable = 32,
  gs_link_separate_dbg_file = 34,
  gs_link_map = 35,
  gs_link_pthread = 36,
  gs_link_no_default_lib_order = 37,
  gs_link_native = 38,
  gs_link_pre_binutils_2_19 = 39,
  gs_link_vlink = 40,
  gs_asm_on_target = 42,
  gs_large_data = 43
};
using tglobalswitches = tset<tglobalswitch, 6>;

// Switches that hold for a whole module.
enum tmoduleswitch : uint8_t {
  ms_none = 0,
  ms_fpu_emulation = 1,       // letter E
  ms_extended_syntax = 2,     // letter X, EXTENDEDSYNTAX
  ms_openstrings = 3,         // letter P, OPENSTRINGS
  ms_support_goto = 4,
  ms_support_macro = 5,
  ms_support_c_operators = 6,
  ms_profile = 7,
  ms_debuginfo = 8,           // letter D
  ms_compilesystem = 9,
  ms_implicit_exceptions = 11,
  ms_explicit_codepage = 12,
  ms_system_codepage = 13,
  ms_create_smart = 14,
  ms_create_dynamic = 15,
  ms_create_pic = 16,
  ms_browser = 17,
  ms_local_browser = 18,
  ms_executable_stack = 19,
  ms_huge_code = 20
};
using tmoduleswitches = tset<tmoduleswitch, 4>;

// Switches that may change at any point of the source.
enum tlocalswitch : uint8_t {
  ls_none = 0,
  ls_check_overflow = 1,              // Q
  ls_check_range = 2,                 // R
  ls_check_object = 3,
  ls_check_io = 4,                    // I
  ls_check_stack = 5,                 // S
  ls_check_pointer = 6,
  ls_check_possible_overflow = 7,
  ls_generate_stackframes = 8,        // W
  ls_do_assertion = 9,                // C
  ls_generate_rtti = 10,              // M
  ls_full_boolean_eval = 11,          // B
  ls_typed_const_writable = 12,       // J
  ls_do_inline = 14,
  ls_safefpu_exceptions = 15,
  ls_ieee_errors = 16,                // floating-point range check
  ls_check_nil_pointer = 17,          // CHECKLOWADDRLOADS
  ls_imported_data = 18,              // G
  ls_excess_precision = 19,
  ls_fpu_exceptions = 20,
  ls_check_case_coverage = 21,
  ls_mmx = 22,
  ls_mmx_saturation = 23,
  ls_typed_addresses = 24,            // T
  ls_strict_var_strings = 25,         // V
  ls_refcounted_strings = 26,         // H
  ls_bitpacking = 27,
  ls_varpropsetter = 28,
  ls_scopedenums = 29,
  ls_pointermath = 30,
  ls_mac_external_cvar = 31,          // J in the Macintosh dialect
  ls_mac_public = 32,                 // Z in the Macintosh dialect
  ls_check_var_copyout = 33,          // VARPARACOPYOUTCHECK
  ls_zerobasedstrings = 34,
  ls_force_far_calls = 35,            // F
  ls_hugeptr_arithmetic_normalization = 36,
  ls_hugeptr_comparison_normalization = 37,
  ls_allow_enum_calc = 38             // while an enumeration element's value is read
};
using tlocalswitches = tset<tlocalswitch, 5>;

// Members of the mode-switch set: 0 to 7 mark the compile mode itself, the
// others are the language features named in modeswitchstr.
enum tmodeswitch : uint8_t {
  m_none = 0,
  m_zrk,
  m_objzrk,
  m_delphi,
  m_tp,
  m_macpas,
  m_iso,
  m_extendedpascal,
  m_class,  // 8
  m_objpas,
  m_result,
  m_pchartostring,
  m_cvar,
  m_nestedcomments,
  m_classicprocvars,
  m_macprocvars,
  m_repeatforward,  // 16
  m_pointertoprocvar,
  m_autoderef,
  m_initfinal,
  m_ansistrings,
  m_out,
  m_defaultparameters,
  m_hintdirective,
  m_duplicatelocals,  // 24
  m_properties,
  m_allowinline,
  m_exceptions,
  m_objectivec1,
  m_objectivec2,
  m_nestedprocvars,
  m_nonlocalgoto,
  m_advancedrecords,  // 32
  m_isounaryminus,
  m_systemcodepage,
  m_finalfields,
  m_unicodestrings,
  m_typehelpers,
  m_cblocks,
  m_isoio,
  m_isoprogramparas,  // 40
  m_isomod,
  m_arrayoperators,
  m_multihelpers,
  m_arraytodynarray,
  m_prefixedattributes
};
constexpr int tmodeswitch_count = 46;
using tmodeswitches = tset<tmodeswitch, 6>;

// The switch set of the default mode (DEFAULT, ZRK).
constexpr tmodeswitches zrkmodeswitches = {m_zrk,       m_pchartostring, m_cvar,       m_nestedcomments,
                                           m_repeatforward, m_initfinal, m_hintdirective, m_properties,
                                           m_allowinline};

// Optimisations.
enum toptimizerswitch : uint8_t {
  cs_opt_none = 0,
  cs_opt_level1,
  cs_opt_level2,
  cs_opt_level3,
  cs_opt_level4,
  cs_opt_regvar,
  cs_opt_uncertain,
  cs_opt_size,
  cs_opt_stackframe,
  cs_opt_peephole,
  cs_opt_loopunroll,
  cs_opt_tailrecursion,
  cs_opt_nodecse,
  cs_opt_nodedfa,
  cs_opt_loopstrength,
  cs_opt_scheduler,
  cs_opt_autoinline,
  cs_opt_useebp,
  cs_opt_userbp,
  cs_opt_reorder_fields,
  cs_opt_fastmath,
  cs_opt_dead_values,
  cs_opt_remove_empty_proc,
  cs_opt_constant_propagate,
  cs_opt_dead_store_eliminate,
  cs_opt_forcenostackframe,
  cs_opt_use_load_modify_store,
  cs_opt_unused_para
};
constexpr int toptimizerswitch_count = 28;
using toptimizerswitches = tset<toptimizerswitch, 4>;

// Whole-program optimisations.
enum twpoptimizerswitch : uint8_t { cs_wpo_devirtualize_calls = 0, cs_wpo_optimize_vmts, cs_wpo_symbol_liveness };
constexpr int twpoptimizerswitch_count = 3;
using twpoptimizerswitches = tset<twpoptimizerswitch, 1>;

// Debug-information options.
enum tdebugswitch : uint8_t {
  ds_none = 0,
  ds_dwarf_sets,
  ds_stabs_abs_include_files,
  ds_dwarf_method_class_prefix,
  ds_dwarf_cpp,
  ds_dwarf_omf_linnum
};
constexpr int tdebugswitch_count = 6;
using tdebugswitches = tset<tdebugswitch, 1>;

// Target-specific switches.
enum ttargetswitch : uint8_t {
  ts_none = 0,
  ts_small_toc,
  ts_compact_int_array_init,
  ts_enumfield_init,
  ts_auto_getter_prefix,
  ts_auto_setter_prefix,
  ts_thumb_interworking,
  ts_lowercase_proc_start,
  ts_initialize_locals,
  ts_cld,
  ts_x86_far_procs_push_odd_bp
};
constexpr int ttargetswitch_count = 11;
using ttargetswitches = tset<ttargetswitch, 2>;

// Run-time library features (-Sf).
enum tfeature : uint8_t {
  f_heap = 0,
  f_init_final,
  f_rtti,
  f_classes,
  f_exceptions,
  f_exitcode,
  f_ansistrings,
  f_widestrings,
  f_textio,
  f_consoleio,
  f_fileio,
  f_random,
  f_variants,
  f_objects,
  f_dynarrays,
  f_threading,
  f_commandargs,
  f_processes,
  f_stackcheck,
  f_dynlibs,
  f_softfpu,
  f_objectivec1,
  f_resources,
  f_unicodestring
};
constexpr int tfeature_count = 24;
using tfeatures = tset<tfeature, 4>;

// Calling conventions.
enum tproccalloption : uint8_t {
  pocall_none = 0,
  pocall_cdecl,
  pocall_cppdecl,
  pocall_far16,
  pocall_oldzrkcall,
  pocall_internproc,
  pocall_syscall,
  pocall_pascal,
  pocall_register,
  pocall_safecall,
  pocall_stdcall,
  pocall_softfloat,
  pocall_mwpascal,
  pocall_interrupt,
  pocall_hardfloat,
  pocall_sysv_abi_default,
  pocall_sysv_abi_cdecl,
  pocall_ms_abi_default,
  pocall_ms_abi_cdecl,
  pocall_vectorcall
};
constexpr int tproccalloption_count = 20;
using tproccalloptions = tset<tproccalloption, 4>;

// Calling conventions whose caller removes the parameters, and the C-like
// conventions; set when the options have been read.
extern tproccalloptions clearstack_pocalls;
extern tproccalloptions cdecl_pocalls;

enum tcputype : uint8_t { cpu_none = 0, cpu_armv8 = 1 };
constexpr int tcputype_count = 2;

enum tfputype : uint8_t { fpu_none = 0, fpu_vfp = 1 };
constexpr int tfputype_count = 2;

// Inline-assembler reading modes (the registry has one slot per number).
enum tasmmode : uint8_t { asmmode_none = 0, asmmode_standard = 1, asmmode_gas = 6 };
constexpr int tasmmode_count = 17;

enum tfloattype : uint8_t { s32real = 0, s64real, s80real, sc80real, s64comp, s64currency, s128real };

enum tinterfacetypes : uint8_t { it_interfacecom = 0, it_interfacecorba = 1 };

// Thread-variable section models (-CV).
enum tthreadvarmodel : uint8_t { tvm_none = 0, tvm_global_dynamic = 1, tvm_local_exec = 4 };

// A record of the message front end's list of message-state changes.
struct tmessagestaterecord;

// ---------------------------------------------------------------------------
// The settings record: everything a directive may change within a scope.
// Copied, saved and restored as a whole; pmessage is not owned.
struct tsettings {
  talignmentinfo alignment;
  tglobalswitches global_switches;
  ttargetswitches targetswitches;
  tmoduleswitches module_switches;
  tlocalswitches localswitches;
  tmodeswitches modeswitches;
  toptimizerswitches optimizerswitches;
  twpoptimizerswitches wpo_generate_switches;  // -OW
  twpoptimizerswitches wpo_perform_switches;   // -Ow
  tdebugswitches debugswitches;
  int8_t setalloc = 0;
  int8_t packenum = 0;
  int8_t packrecords = 0;
  int8_t maxfpuregisters = 0;
  tcputype cputype = cpu_none;
  tcputype optimizecputype = cpu_none;
  tcputype asm_cputype = cpu_none;  // not in recorded token streams
  tfputype fputype = fpu_none;
  tasmmode asmmode = asmmode_none;
  tinterfacetypes interface_style = it_interfacecom;
  tproccalloption default_proccall = pocall_none;
  uint16_t sourcecodepage = 0;
  tfloattype min_float_const_precision = s32real;
  bool disabledircache = false;
  tthreadvarmodel threadvar_model = tvm_none;
  tmessagestaterecord* pmessage = nullptr;
};

// ---------------------------------------------------------------------------
// Name tables; the index is the element's ordinal value.

extern const std::array<std::string_view, toptimizerswitch_count> optimizerswitchstr;
extern const std::array<std::string_view, twpoptimizerswitch_count> wpoptimizerswitchstr;
extern const std::array<std::string_view, tdebugswitch_count> debugswitchstr;

struct ttargetswitchinfo {
  std::string_view name;  // at most 22 characters
  bool hasvalue;
  bool isglobal;
  std::string_view define;  // conditional symbol defined while on; at most 25
};
extern const std::array<ttargetswitchinfo, ttargetswitch_count> targetswitchstr;

extern const std::array<std::string_view, tfeature_count> featurestr;
// Display names of the calling conventions.
extern const std::array<std::string_view, tproccalloption_count> proccalloptionstr;
// Upper-case names for setaktproccall; InternProc and SysCall have none.
extern const std::array<std::string_view, tproccalloption_count> proccalloptionstrupper;
extern const std::array<std::string_view, tcputype_count> cputypestr;
extern const std::array<std::string_view, tfputype_count> fputypestr;
// Names of the mode switches 8 to 45; those of 0 to 7 are empty.
extern const std::array<std::string_view, tmodeswitch_count> modeswitchstr;

// ---------------------------------------------------------------------------
// Settings.

extern const tsettings default_settings;
extern tsettings init_settings;
extern tsettings current_settings;

// Setters: false for an unknown name, the target unchanged.
bool setaktproccall(const std::string& s, tproccalloption& a);
bool setabitype(const std::string& s, tabi& a);
bool setcputype(const std::string& s, tsettings& a);
bool setoptimizecputype(const std::string& s, tcputype& a);
bool setfputype(const std::string& s, tfputype& a);
bool handlefeature(const std::string& s);
bool setminzrkonstprec(const std::string& s, tfloattype& a);

// Alignment helpers.
int32_t size_2_align(int64_t len);
int32_t var_align(int32_t want);
int32_t var_align_size(int64_t siz);
int32_t const_align(int32_t want);
bool floating_point_range_check_error();
bool use_dotted_functions();
bool is_number_float(double d);
// Merges b into a; false when b holds an invalid code alignment (the other
// fields are merged all the same).
bool updatealignment(talignmentinfo& a, const talignmentinfo& b);

}  // namespace zrk
