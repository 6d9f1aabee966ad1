#include "asmout/sehunwind.h"

#include <cstdio>
#include <memory>
#include <string>

#include "asmlist/cpubase.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/verbose.h"

namespace zrk {

namespace {

void emit_unwind_byte(std::vector<uint8_t>& codes, uint32_t b) { codes.push_back(static_cast<uint8_t>(b)); }

// Two bytes, most significant first.
void emit_unwind_word(std::vector<uint8_t>& codes, uint32_t w) {
  emit_unwind_byte(codes, (w >> 8) & 0xFF);
  emit_unwind_byte(codes, w & 0xFF);
}

// Four bytes, most significant first.
void emit_unwind_dword(std::vector<uint8_t>& codes, uint32_t d) {
  emit_unwind_word(codes, d >> 16);
  emit_unwind_word(codes, d & 0xFFFF);
}

void check_unwind_offset(uint32_t offset, uint32_t limit) {
  if (offset > limit || offset % 8 != 0) internalerror(2020041210);
}

// The number of a saved register counted from the first one the unwind
// codes can name: x19 for integer registers, d8 for floating-point ones.
uint32_t check_unwind_register(TRegister r, tregistertype rt, TSuperRegister first) {
  if (getregtype(r) != rt || getsupreg(r) < first) internalerror(2020041211);
  return getsupreg(r) - first;
}

// One directive's code, appended to codes.
void encode_unwind_code(std::vector<uint8_t>& codes, const tai_seh_directive& d) {
  const uint32_t off = d.offset;
  switch (d.sehtype) {
    case ash_stackalloc:
      if (off % 16 != 0) internalerror(2020041207);
      if (off < 512)
        emit_unwind_byte(codes, off / 16);
      else if (off < 32768)
        emit_unwind_word(codes, 0xC000 | (off / 16));
      else if (off <= 0xFFFFFFF)
        emit_unwind_dword(codes, 0xE0000000 | (off / 16));
      else {
        std::printf("%s\n", hexstr(off, 8).c_str());
        internalerror(2020041209);
      }
      break;
    case ash_savereg:
      check_unwind_offset(off, 504);
      emit_unwind_word(codes, 0xD000 | check_unwind_register(d.reg, RT_INT, 19) << 6 | off / 8);
      break;
    case ash_savereg_x:
      check_unwind_offset(off, 256);
      emit_unwind_word(codes, 0xD400 | check_unwind_register(d.reg, RT_INT, 19) << 5 | (off / 8 - 1));
      break;
    case ash_saveregp:
      check_unwind_offset(off, 504);
      emit_unwind_word(codes, 0xC800 | check_unwind_register(d.reg, RT_INT, 19) << 6 | off / 8);
      break;
    case ash_saveregp_x:
      check_unwind_offset(off, 512);
      emit_unwind_word(codes, 0xCC00 | check_unwind_register(d.reg, RT_INT, 19) << 6 | (off / 8 - 1));
      break;
    case ash_savefreg:
      check_unwind_offset(off, 504);
      emit_unwind_word(codes, 0xDC00 | check_unwind_register(d.reg, RT_MM, 8) << 6 | off / 8);
      break;
    case ash_savefreg_x:
      check_unwind_offset(off, 256);
      emit_unwind_word(codes, 0xDE00 | check_unwind_register(d.reg, RT_MM, 8) << 5 | (off / 8 - 1));
      break;
    case ash_savefregp:
      check_unwind_offset(off, 504);
      emit_unwind_word(codes, 0xD800 | check_unwind_register(d.reg, RT_MM, 8) << 6 | off / 8);
      break;
    case ash_savefregp_x:
      check_unwind_offset(off, 512);
      emit_unwind_word(codes, 0xDA00 | check_unwind_register(d.reg, RT_MM, 8) << 6 | (off / 8 - 1));
      break;
    case ash_setfp: emit_unwind_byte(codes, 0xE1); break;
    case ash_addfp:
      // add_fp holds off / 8 in eight bits.
      check_unwind_offset(off, 2040);
      emit_unwind_word(codes, 0xE200 | off / 8);
      break;
    case ash_savefplr:
      check_unwind_offset(off, 504);
      emit_unwind_byte(codes, 0x40 | off / 8);
      break;
    case ash_savefplr_x:
      check_unwind_offset(off, 512);
      emit_unwind_byte(codes, (0x80 | off / 8) - 1);
      break;
    case ash_nop: emit_unwind_byte(codes, 0xE3); break;
    default: internalerror(2020041503);
  }
}

// The constant item p, or nullptr when p is none.
tai_const* const_item(tai* p) { return p && p->kind == ait_const ? cast<tai_const>(p) : nullptr; }

bool is_unwind_code(tasmsehdirective k) {
  switch (k) {
    case ash_stackalloc:
    case ash_savereg:
    case ash_savereg_x:
    case ash_saveregp:
    case ash_saveregp_x:
    case ash_savefreg:
    case ash_savefreg_x:
    case ash_savefregp:
    case ash_savefregp_x:
    case ash_setfp:
    case ash_addfp:
    case ash_savefplr:
    case ash_savefplr_x:
    case ash_nop: return true;
    default: return false;
  }
}

constexpr uint8_t unwind_end_code = 0xE4;
constexpr uint8_t unwind_nop_code = 0xE3;

// The walk over one list.
class tsehtransform {
 public:
  explicit tsehtransform(TAsmList& l) : list_(l) {}

  void run() {
    for (tai* p = first_tai(list_); p;) {
      tai* next = p->next_tai();
      switch (p->kind) {
        case ait_section: next = on_section(cast<tai_section>(p)); break;
        case ait_instruction:
          if (in_routine()) ++instructions_;
          break;
        case ait_symbol: {
          auto* s = cast<tai_symbol>(p);
          if (s->sym && s->sym->symtype == AT_FUNCTION) routine_symbol_ = s->sym;
          break;
        }
        case ait_const:
          if (in_routine()) datasize_ += cast<tai_const>(p)->size();
          break;
        case ait_seh_directive: next = on_directive(cast<tai_seh_directive>(p)); break;
        default: break;
      }
      p = next;
    }
    if (in_routine()) internalerror(2020041205);
    if (pending_) {
      list_.concatlist(*pending_);
      pending_.reset();
    }
  }

 private:
  bool in_routine() const { return collected_ != nullptr; }

  void drop(tai* p) {
    list_.remove(p);
    delete p;
  }

  void place_pending_before(tai* p) {
    if (!pending_) return;
    list_.insertlistbefore(p, *pending_);
    pending_.reset();
  }

  tai* on_section(tai_section* s) {
    tai* next = s->next_tai();
    place_pending_before(s);
    if (in_routine()) {
      // A routine's code and its unwind data cover one section: inline
      // assembler that moves to another one inside it is not supported.
      if (s->name != section_name_)
        message1(parser_f_useunsupportedfeature, "section change inside a routine with unwind data");
      drop(s);
      --list_.section_count;
    } else {
      section_name_ = s->name;
      have_section_ = true;
      routine_symbol_ = nullptr;
    }
    return next;
  }

  tai* on_directive(tai_seh_directive* d) {
    tai* next = d->next_tai();
    if (!in_routine() && d->sehtype != ash_proc) {
      if (d->sehtype == ash_endproc) internalerror(2020041501);
      if (is_unwind_code(d->sehtype)) internalerror(2020041504);
      internalerror(2020041208);
    }
    if (is_unwind_code(d->sehtype)) {
      // Only an assembler routine's own directives can come late.
      if (!in_prologue_) {
        message(asmw_e_sehcodeafterprologue);
        drop(d);
        return next;
      }
      list_.remove(d);
      collected_->emplace_back(d);
      return next;
    }
    switch (d->sehtype) {
      case ash_proc:
        if (!have_section_) internalerror(2020041203);
        datasize_ = 0;
        instructions_ = 0;
        handler_name_.clear();
        handler_flags_ = 0;
        collected_ = std::make_unique<std::vector<std::unique_ptr<tai_seh_directive>>>();
        in_prologue_ = true;
        break;
      case ash_endproc:
        if (pending_) internalerror(2020041302);
        if (!routine_symbol_) internalerror(2020041303);
        if (in_prologue_) message(asmw_e_missingsehendprologue);
        build_table();
        collected_.reset();
        handlerdata_.reset();
        in_prologue_ = false;
        break;
      case ash_endprologue: in_prologue_ = false; break;
      case ash_handler:
        handler_name_ = d->name;
        handler_flags_ = d->flags;
        break;
      case ash_handlerdata: next = take_handlerdata(d); break;
      default: internalerror(2020041206);
    }
    drop(d);
    return next;
  }

  // Moves the scope count after a handler data directive and its 4 x count
  // records into the handler data; returns the item after them.
  tai* take_handlerdata(tai_seh_directive* d) {
    if (handler_name_.empty()) message(asmw_e_sehhandlerdatadirective);
    tai* p = d->next_tai();
    handlerdata_ = std::make_unique<TAsmList>();
    // The compiler's own handler data is always well formed; an assembler
    // routine's may not be.
    tai_const* c = const_item(p);
    if (!c || c->consttype != aitconst_32bit || c->value < 0) {
      message(asmw_e_sehhandlerdatarecords);
      return p;
    }
    const int64_t count = c->value;
    for (int64_t i = 0; i <= 4 * count; ++i) {
      tai_const* w = const_item(p);
      if (!w || (w->consttype != aitconst_32bit && w->consttype != aitconst_rva_symbol)) {
        message(asmw_e_sehhandlerdatarecords);
        return p;
      }
      tai* after = p->next_tai();
      list_.remove(p);
      handlerdata_->concat(p);
      p = after;
    }
    return p;
  }

  void add_word(TAsmList& l, uint32_t w) {
    l.concat(tai_const::create_32bit(static_cast<int32_t>(w)));
    if (current_settings.global_switches.contains(gs_asm_source)) l.concat(new tai_comment(hexstr(w, 8)));
  }

  void build_table() {
    std::vector<const tai_seh_directive*> codes_in;
    for (const std::unique_ptr<tai_seh_directive>& c : *collected_) codes_in.push_back(c.get());
    std::vector<uint8_t> codes = build_unwind_codes(codes_in);
    codes.push_back(unwind_end_code);
    while (codes.size() % 4 != 0) codes.push_back(unwind_nop_code);

    const std::string xname = "xdata_" + std::string(routine_symbol_->plainname());
    TAsmSymbol* xdata = current_asmdata->defineasmsymbol(xname, AB_LOCAL, AT_DATA, nullptr);
    pending_ = std::make_unique<TAsmList>();
    TAsmList& t = *pending_;
    // Both tables are 4-aligned: the low two bits of a function entry's
    // unwind word say whether it points to unwind data (0) or is packed
    // unwind data itself, so a misaligned xdata record would be misread.
    new_section(t, sec_pdata, section_name_, 4, secorder_default);
    t.concat(tai_const::create_rva_sym(routine_symbol_));
    t.concat(tai_const::create_rva_sym(xdata));
    new_section(t, sec_rodata, xname, 4, secorder_default);
    t.concat(tai_symbol::create(xdata, 0));
    t.concat(new tai_comment("instr: " + tostr(instructions_) + ", data: " + tostr(datasize_) +
                             ", unwind: " + tostr(static_cast<int64_t>(codes.size()))));
    if (datasize_ % 4 != 0) message(asmw_f_illegalfunctionsizeseh);
    uint32_t length = static_cast<uint32_t>(datasize_ / 4 + instructions_);
    if (length > 0x40000) {
      comment(level_error, "Function is larger than 1 MB which is not supported for SEH currently");
      length = 0x3FFFF;
    }
    const uint32_t words = static_cast<uint32_t>(codes.size() / 4);
    uint32_t header = (length & 0x3FFFF) | 1u << 21;
    if (handler_flags_ != 0) header |= 1u << 20;
    if (words <= 31) header |= words << 27;
    add_word(t, header);
    if (words > 31) {
      if (words > 255) comment(level_error, "Too many unwind codes for SEH");
      add_word(t, words << 16);
    }
    // The unwinder reads the codes byte by byte from the lowest address:
    // each word holds its four bytes so that they lie in memory in stream
    // order (the target is little-endian).
    for (size_t i = 0; i < codes.size(); i += 4)
      add_word(t, static_cast<uint32_t>(codes[i]) | static_cast<uint32_t>(codes[i + 1]) << 8 |
                      static_cast<uint32_t>(codes[i + 2]) << 16 | static_cast<uint32_t>(codes[i + 3]) << 24);
    if (handler_flags_ != 0) {
      t.concat(tai_const::create_rva_sym(current_asmdata->refasmsymbol(handler_name_, AT_FUNCTION, false)));
      if (handlerdata_) t.concatlist(*handlerdata_);
    }
  }

  TAsmList& list_;
  std::string section_name_;
  bool have_section_ = false;
  TAsmSymbol* routine_symbol_ = nullptr;
  std::unique_ptr<std::vector<std::unique_ptr<tai_seh_directive>>> collected_;
  bool in_prologue_ = false;
  int64_t instructions_ = 0;
  int64_t datasize_ = 0;
  std::string handler_name_;
  uint8_t handler_flags_ = 0;
  std::unique_ptr<TAsmList> handlerdata_;
  std::unique_ptr<TAsmList> pending_;
};

}  // namespace

std::vector<uint8_t> build_unwind_codes(const std::vector<const tai_seh_directive*>& collected) {
  std::vector<uint8_t> codes;
  for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
    if ((*it)->kind != ait_seh_directive) internalerror(2020041502);
    encode_unwind_code(codes, **it);
  }
  return codes;
}

void transformsehdirectives(TAsmList* list) {
  if (!list) return;
  tsehtransform(*list).run();
}

}  // namespace zrk
