// The type-driven parser of typed constants and initial values: reads the
// value of a typed constant (`const C: T = value;`) or of an initialised
// variable by the definition of its type and lays it out through the
// typed-constant data builder.  Data the constant points to (character
// strings of PChar constants) goes to a side list.
//
//   std::unique_ptr<tasmlisttypedconstbuilder> b = ctypedconstbuilder.create(sym);
//   b->parse_into_asmlist();
//   b->get_final_asmlists(list, sidelist);
#pragma once

#include <cstdint>
#include <memory>

#include "asmlist/aasmcnst.h"
#include "core/globals.h"
#include "nodes/node.h"

namespace zrk {

class tdef;
class torddef;
class tfloatdef;
class tsetdef;
class tenumdef;
class tstringdef;
class tarraydef;
class trecorddef;
class tobjectdef;
class tprocvardef;
class tpointerdef;
class tclassrefdef;
class tstaticvarsym;

class ttypedconstbuilder : public TObject {
 public:
  explicit ttypedconstbuilder(tstaticvarsym* sym) : constsym(sym) {}

  // Parses one value of type def; entered again for every element and
  // field.
  void read_typed_const_data(tdef* def);

 protected:
  virtual void parse_arraydef(tarraydef* def) = 0;
  virtual void parse_procvardef(tprocvardef* def) = 0;
  virtual void parse_recorddef(trecorddef* def) = 0;
  virtual void parse_objectdef(tobjectdef* def) = 0;
  virtual void tc_emit_orddef(torddef* def, tnodeptr& node) = 0;
  virtual void tc_emit_floatdef(tfloatdef* def, tnodeptr& node) = 0;
  virtual void tc_emit_classrefdef(tclassrefdef* def, tnodeptr& node) = 0;
  virtual void tc_emit_pointerdef(tpointerdef* def, tnodeptr& node) = 0;
  virtual void tc_emit_setdef(tsetdef* def, tnodeptr& node) = 0;
  virtual void tc_emit_enumdef(tenumdef* def, tnodeptr& node) = 0;
  virtual void tc_emit_stringdef(tstringdef* def, tnodeptr& node) = 0;

  // The scalar kinds: the value is an expression.
  void parse_orddef(torddef* def);
  void parse_floatdef(tfloatdef* def);
  void parse_classrefdef(tclassrefdef* def);
  void parse_pointerdef(tpointerdef* def);
  void parse_setdef(tsetdef* def);
  void parse_enumdef(tenumdef* def);
  void parse_stringdef(tstringdef* def);

  tblock_type saved_block_type = bt_none;
  tstaticvarsym* constsym;
};

class tasmlisttypedconstbuilder : public ttypedconstbuilder {
 public:
  explicit tasmlisttypedconstbuilder(tstaticvarsym* sym);
  ~tasmlisttypedconstbuilder() override;

  void parse_into_asmlist();
  // The constant's finished data (symbol, section, alignment and values)
  // and the data it points to.
  void get_final_asmlists(TAsmList*& result, TAsmList*& sidelist);

 protected:
  void parse_arraydef(tarraydef* def) override;
  void parse_procvardef(tprocvardef* def) override;
  void parse_recorddef(trecorddef* def) override;
  void parse_objectdef(tobjectdef* def) override;
  void tc_emit_orddef(torddef* def, tnodeptr& node) override;
  void tc_emit_floatdef(tfloatdef* def, tnodeptr& node) override;
  void tc_emit_classrefdef(tclassrefdef* def, tnodeptr& node) override;
  void tc_emit_pointerdef(tpointerdef* def, tnodeptr& node) override;
  void tc_emit_setdef(tsetdef* def, tnodeptr& node) override;
  void tc_emit_enumdef(tenumdef* def, tnodeptr& node) override;
  void tc_emit_stringdef(tstringdef* def, tnodeptr& node) override;

 private:
  // The bits of bit-packed values not yet written.
  struct tbitpackedval {
    uint64_t current_word = 0;
    uint64_t next_word = 0;
    int16_t bit_position = 0;
    uint8_t bit_width = 0;
  };
  void init_packed_value(tbitpackedval& packed, uint8_t width);
  void pack_value(uint64_t value, tbitpackedval& packed);
  void flush_packed_value(tbitpackedval& packed);
  bool parse_single_packed_const(tdef* def, tbitpackedval& packed);
  void parse_packed_array_def(tarraydef* def);
  void parse_chararray(tarraydef* def);
  void parse_dynarray_const(tarraydef* def);
  void parse_array_elements(tarraydef* def);
  bool parse_record_field_value(tfieldvarsym* field, bool bitpacked, tbitpackedval& packed,
                                int64_t& curoffset, int64_t savedoffset);
  void emit_zero_bytes(int64_t n);
  // A pointer to a character string laid out in the side list.
  void emit_pchar_pointer(tpointerdef* def, const std::string& text);
  // The address of a variable, a routine or a label, or of a part of one.
  void emit_address(tpointerdef* def, tnodeptr& node);

  tstaticvarsym* field_owner_sym;
  int64_t field_offset = 0;
  std::unique_ptr<ttai_typedconstbuilder> data_builder;
  std::unique_ptr<TAsmList> side_list;
};

struct ttypedconstbuilderclass {
  std::unique_ptr<tasmlisttypedconstbuilder> (*create)(tstaticvarsym* sym);
};
extern ttypedconstbuilderclass ctypedconstbuilder;

void ngtcon_initialization();

}  // namespace zrk
