// zrk-abi: prints the numbers that compiled code and the run-time library
// share, as the compiler has them, one "NAME VALUE" line each under the
// name the library gives the number.  tests/rtl/cli/shared_numbers.test
// prints the same lines from the library's declarations and compares the
// two, so that a number changed on one side alone fails.
//
// The groups follow the library's declarations: an enumeration's values
// in their order, so that a value added or removed on either side shows.
#include <cstdint>
#include <cstdio>

#include "core/widestr.h"
#include "metadata/ncgrtti.h"
#include "nodes/ndisp.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "symbols/symdef.h"
#include "typerules/defutil.h"

namespace {

// Each group is a list of name and value pairs handed to one printing helper, which writes a "#
// title" line and then the pairs to standard output in list order. The values come from the
// compiler's own headers, so a renumbering there reaches the output with the next build and needs
// no edit here. The names are plain strings that nothing ties to the constants beside them, so a
// wrong pairing still compiles. The program reads no input and keeps no state between groups.
struct tnamed {
  // Points at a string literal, which lives as long as the program, so nothing here owns or frees
  // it.
  const char* name;
  // An unscoped enumerator converts to this type inside the braces without a cast; a constant that
  // does not fit is rejected there as a narrowing conversion.
  int64_t value;
};

// The list is a view of an array that lives only until the call ends, so it must not be kept. An
// empty list would print its title alone.
void group(const char* title, std::initializer_list<tnamed> items) {
  std::printf("# %s\n", title);
  // The cast is needed because int64_t is long on some platforms, while %lld takes a long long. A
  // name may hold spaces, as "head of TVMT" does, so the value is what follows the last space of
  // the line.
  for (const tnamed& i : items) std::printf("%s %lld\n", i.name, static_cast<long long>(i.value));
}

}  // namespace

// The order of the calls is the order of the output, so moving a group changes the text that is
// compared, just as changing a number does.
int main() {
  using namespace zrk;
  // The rows are written out by hand, so an enumerator added to the compiler's enumeration is
  // printed only once it has a row here, at its place in the order.
  group("TTypeKind", {{"tkUnknown", tk_unknown},
                      {"tkInteger", tk_integer},
                      {"tkChar", tk_char},
                      {"tkEnumeration", tk_enumeration},
                      {"tkFloat", tk_float},
                      {"tkSet", tk_set},
                      {"tkMethod", tk_method},
                      {"tkSString", tk_sstring},
                      {"tkLString", tk_lstring},
                      {"tkAString", tk_astring},
                      {"tkWString", tk_wstring},
                      {"tkVariant", tk_variant},
                      {"tkArray", tk_array},
                      {"tkRecord", tk_record},
                      {"tkInterface", tk_interface},
                      {"tkClass", tk_class},
                      {"tkObject", tk_object},
                      {"tkWChar", tk_wchar},
                      {"tkBool", tk_bool},
                      {"tkInt64", tk_int64},
                      {"tkQWord", tk_qword},
                      {"tkDynArray", tk_dynarray},
                      {"tkInterfaceRaw", tk_interfaceraw},
                      {"tkProcVar", tk_procvar},
                      {"tkUString", tk_ustring},
                      {"tkUChar", tk_uchar},
                      {"tkHelper", tk_helper},
                      {"tkFile", tk_file},
                      {"tkClassRef", tk_classref},
                      {"tkPointer", tk_pointer}});
  group("TOrdType", {{"otSByte", ot_sbyte},
                     {"otUByte", ot_ubyte},
                     {"otSWord", ot_sword},
                     {"otUWord", ot_uword},
                     {"otSLong", ot_slong},
                     {"otULong", ot_ulong},
                     {"otSQWord", ot_sqword},
                     {"otUQWord", ot_uqword}});
  // The compiler's names here begin with rf_. Its ft_ names are the file kinds printed further
  // down, so the library's ftSingle pairs with rf_single and not with an ft_ constant.
  group("TFloatType", {{"ftSingle", rf_single},
                       {"ftDouble", rf_double},
                       {"ftExtended", rf_extended},
                       {"ftComp", rf_comp},
                       {"ftCurr", rf_curr},
                       {"ftFloat128", rf_float128}});
  group("TMethodKind", {{"mkProcedure", mk_procedure},
                        {"mkFunction", mk_function},
                        {"mkConstructor", mk_constructor},
                        {"mkDestructor", mk_destructor},
                        {"mkClassProcedure", mk_classprocedure},
                        {"mkClassFunction", mk_classfunction},
                        {"mkClassConstructor", mk_classconstructor},
                        {"mkClassDestructor", mk_classdestructor},
                        {"mkOperatorOverload", mk_operatoroverload}});
  // A title that is a description instead of a type name is printed like the others, so rewording
  // it changes the output.
  group("property access kinds",
        {{"ptField", pt_field}, {"ptStatic", pt_static}, {"ptVirtual", pt_virtual}, {"ptConst", pt_const}});
  group("interface flags", {{"ifHasGuid", rtti_intf_hasguid},
                            {"ifDispInterface", rtti_intf_dispinterface},
                            {"ifHasStrGUID", rtti_intf_hasstrguid}});
  group("TInterfaceEntryType", {{"etStandard", et_standard},
                                {"etVirtualMethodResult", et_virtualmethodresult},
                                {"etStaticMethodResult", et_staticmethodresult},
                                {"etFieldValue", et_fieldvalue},
                                {"etVirtualMethodClass", et_virtualmethodclass},
                                {"etStaticMethodClass", et_staticmethodclass},
                                {"etFieldValueClass", et_fieldvalueclass}});
  // The last three rows are not kinds of value: varTypeMask cuts the kind out of a variant's type
  // word, and varArray and varByRef are bits added to a kind.
  group("variant kinds",
        {{"varEmpty", var_empty},       {"varNull", var_null},         {"varSmallInt", var_smallint},
         {"varInteger", var_integer},   {"varSingle", var_single},     {"varDouble", var_double},
         {"varCurrency", var_currency}, {"varDate", var_date},         {"varOleStr", var_olestr},
         {"varDispatch", var_dispatch}, {"varError", var_error},       {"varBoolean", var_boolean},
         {"varVariant", var_variant},   {"varUnknown", var_unknown},   {"varShortInt", var_shortint},
         {"varByte", var_byte},         {"varWord", var_word},         {"varLongWord", var_longword},
         {"varInt64", var_int64},       {"varQWord", var_qword},       {"varString", var_string},
         {"varUString", var_ustring},   {"varTypeMask", var_typemask}, {"varArray", var_array},
         {"varByRef", var_byref}});
  // The three DISPATCH_ rows are the call kinds known from COM's IDispatch interface; the rows
  // after them come from the compiler's own disp_ constants.
  group("late-bound call descriptors", {{"DISPATCH_METHOD", dispatch_method},
                                        {"DISPATCH_PROPERTYGET", dispatch_propertyget},
                                        {"DISPATCH_PROPERTYPUT", dispatch_propertyput},
                                        {"varStrArg", disp_strarg},
                                        {"varUStrArg", disp_ustrarg},
                                        {"disp_arg_byref", disp_byref}});
  // These tag the elements of an open "array of const" and are numbered apart from the variant
  // kinds above, so vtCurrency and varCurrency must not be exchanged.
  group("array of const kinds", {{"vtInteger", vtype_integer},
                                 {"vtBoolean", vtype_boolean},
                                 {"vtChar", vtype_char},
                                 {"vtExtended", vtype_extended},
                                 {"vtString", vtype_string},
                                 {"vtPointer", vtype_pointer},
                                 {"vtPChar", vtype_pchar},
                                 {"vtObject", vtype_object},
                                 {"vtClass", vtype_class},
                                 {"vtWideChar", vtype_widechar},
                                 {"vtPWideChar", vtype_pwidechar},
                                 {"vtAnsiString", vtype_ansistring},
                                 {"vtCurrency", vtype_currency},
                                 {"vtVariant", vtype_variant},
                                 {"vtInterface", vtype_interface},
                                 {"vtWideString", vtype_widestring},
                                 {"vtInt64", vtype_int64},
                                 {"vtQWord", vtype_qword},
                                 {"vtUnicodeString", vtype_unicodestring}});
  // An intrinsic's number is compared only if it has a row here.
  group("intrinsic numbers", {{"zrk_in_reset_typedfile", in_reset_typedfile},
                              {"zrk_in_rewrite_typedfile", in_rewrite_typedfile},
                              {"zrk_in_abs_long", in_abs_long},
                              {"zrk_in_reset_typedfile_name", in_reset_typedfile_name},
                              {"zrk_in_rewrite_typedfile_name", in_rewrite_typedfile_name},
                              {"zrk_in_const_odd", in_const_odd}});
  // The library's plain CP_UTF16 is paired with the compiler's little-endian constant, CP_UTF16LE.
  group("code pages",
        {{"CP_ACP", CP_ACP}, {"CP_UTF16", CP_UTF16LE}, {"CP_UTF8", cp_utf8}, {"CP_NONE", CP_NONE}});
  group("file kinds",
        {{"file_kind_text", ft_text}, {"file_kind_typed", ft_typed}, {"file_kind_untyped", ft_untyped}});
  // The float_kind rows use the compiler's real types s32real and s64real, not the rf_ values
  // printed under TFloatType, so single and double each appear in two separate numberings.
  group("the text of reals", {{"float_kind_single", s32real},
                              {"float_kind_double", s64real},
                              {"real_default_width", real_default_width},
                              {"real_default_fraction", real_default_fraction}});
  // The target's pointers are 8 bytes.
  group("sizes", {{"SizeOf(TVarData)", tvardata_size},
                  {"head of TVMT", vmt_head_sizes + vmt_class_head_pointers * 8}});
  // The status says nothing about whether the numbers agree; that is decided by comparing the
  // printed text.
  return 0;
}
