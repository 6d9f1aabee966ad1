// Stand-ins for the operator, assignability and variable-state checks until
// their own bodies land.
#include "nodes/node.h"
#include "typerules/htypechk.h"

namespace zrk {

// completed with htypechk work: the search of user operators
bool isunaryoverloaded(tnode* /*node*/, toverload_check_flags /*flags*/, tnodeptr& /*replacement*/) {
  return false;
}

// completed with htypechk work: the search of user operators
bool isbinaryoverloaded(tnode* /*node*/, toverload_check_flags /*flags*/, tnodeptr& /*replacement*/) {
  return false;
}

// completed with htypechk work: enumeration arithmetic while the parser allows it
bool allowenumop(tnodetype nt) { return nt >= ltn && nt <= unequaln; }

// completed with htypechk work: the texts from the token table
std::string node2opstr(tnodetype nt) {
  switch (nt) {
    case addn: return "+";
    case subn: return "-";
    case muln: return "*";
    case slashn: return "/";
    case equaln: return "=";
    case gtn: return ">";
    case ltn: return "<";
    case gten: return ">=";
    case lten: return "<=";
    case unequaln: return "<>";
    case symdifn: return "><";
    case starstarn: return "**";
    case orn: return "or";
    case andn: return "and";
    case divn: return "div";
    case modn: return "mod";
    case notn: return "not";
    case shln: return "shl";
    case shrn: return "shr";
    case xorn: return "xor";
    case assignn: return ":=";
    default: return "<unknown>";
  }
}

// completed with htypechk work: the rules of the expression kinds
bool valid_for_var(tnode* p, bool /*report_errors*/) {
  return p && (p->nodetype == loadn || p->nodetype == temprefn || p->nodetype == derefn ||
               p->nodetype == vecn || p->nodetype == subscriptn);
}

// completed with htypechk work: the usage state and the uninitialised-read messages
void set_varstate(tnode* /*p*/, tvarstate /*newstate*/, tvarstateflags /*varstateflags*/) {}

// completed with htypechk work: the register classes of the variables reached
void make_not_regable(tnode* /*p*/, tregableinfoflags /*how*/) {}

}  // namespace zrk
