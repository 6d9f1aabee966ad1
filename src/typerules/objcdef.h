// Objective-C type encodings: the strings the Objective-C run time keeps
// for instance variables and methods (the ones C compilers write), the
// check whether a type can be encoded at all, and the selector-name rule.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zrk {

class tdef;
class tnode;
class tobjectdef;
class tprocdef;

// How much of a record is written: at the top level (0), inside a record
// or behind one pointer (1: records with their fields), behind a further
// pointer (2: records, classes and variants by name only).
enum trecordinfostate : uint8_t { ris_initial = 0, ris_initial_ptr = 1, ris_dont_need = 2 };

// Appends the encoding of def; false, with founderror set to the part that
// cannot be encoded, on failure (what was appended stays).
bool objcaddencodedtype(tdef* def, trecordinfostate recordinfostate, bool bpacked, std::string& encodedstr,
                        tdef*& founderror);
// The encoding of def alone (top level, not bit-packed).
bool objctryencodetype(tdef* def, std::string& encodedtype, tdef*& founderror);
// False when the type, or the part of it given back in founderror, cannot
// be passed to the Objective-C and code-block run time.
bool objcchecktype(tdef* def, tdef*& founderror);
// The method signature: result type, parameter area size, then each
// parameter's type and offset.
std::string objcencodemethod(tprocdef* pd);
// Whether the text is a valid selector name.
bool objcvalidselectorname(const char* value_str, size_t len);

// The field name ("ISA", "SUPERCLASS") of the run time's base object
// record, loaded from the object that n yields.
std::unique_ptr<tnode> objcloadbasefield(std::unique_ptr<tnode> n, const std::string& fieldname);
// The type-checked class value a message to the superclass of an
// Objective-C class (or, for a class reference, of its metaclass) starts
// its search from: on the non-fragile run time the class or metaclass
// itself, whose superclass the run time takes; on the fragile one its
// superclass.
std::unique_ptr<tnode> objcsuperclassnode(tdef* def);
// Exports the symbols of a class implemented here from the library: on
// the non-fragile run time its class and metaclass records and the offset
// variables of its fields that are not private, on the fragile one its
// class-name symbol.
void exportobjcclass(tobjectdef* def);

}  // namespace zrk
