{ What a program asks of variants beyond the system unit: the kind of
  value a variant holds, its text with a default, and comparisons that say
  how two variants relate.  The conversions of values into and out of
  variants and the operators of variants are the system unit's; a program
  or unit that uses variants without naming this unit gets it all the same
  (the compiler loads it, with warning 03211). }
unit variants;

{$mode zrk}

interface

type
  TVariantRelationship = (vrEqual, vrLessThan, vrGreaterThan, vrNotEqual);

{ The kind of value held, by groups (a variant array is none of them). }
function VarIsStr(const v: Variant): Boolean;
function VarIsOrdinal(const v: Variant): Boolean;
function VarIsFloat(const v: Variant): Boolean;
function VarIsNumeric(const v: Variant): Boolean;
{ Unassigned (empty), as a cleared variant is. }
function VarIsClear(const v: Variant): Boolean;
{ Whether the variant holds a value of the kind (varArray and the
  reference flag count as part of it). }
function VarIsType(const v: Variant; vt: TVarType): Boolean;
{ The text of the variant; def for Null and Unassigned. }
function VarToStrDef(const v: Variant; const def: RawByteString): RawByteString;
{ Values compared as VarCompare compares them: Null and Unassigned equal
  only themselves; VarCompareValue gives vrNotEqual when one is and the
  other is not. }
function VarSameValue(const a, b: Variant): Boolean;
function VarCompareValue(const a, b: Variant): TVariantRelationship;

implementation

function base_type(const v: Variant): TVarType;
begin
  base_type := TVarData(v).VType and varTypeMask;
end;

function plain(const v: Variant): Boolean;
begin
  plain := (TVarData(v).VType and varArray) = 0;
end;

function VarIsStr(const v: Variant): Boolean;
var
  t: TVarType;
begin
  t := base_type(v);
  VarIsStr := plain(v) and ((t = varString) or (t = varUString) or (t = varOleStr));
end;

function VarIsOrdinal(const v: Variant): Boolean;
begin
  VarIsOrdinal := plain(v) and (base_type(v) in [varSmallInt, varInteger, varBoolean, varShortInt, varByte,
    varWord, varLongWord, varInt64, varQWord]);
end;

function VarIsFloat(const v: Variant): Boolean;
begin
  VarIsFloat := plain(v) and (base_type(v) in [varSingle, varDouble, varCurrency, varDate]);
end;

function VarIsNumeric(const v: Variant): Boolean;
begin
  VarIsNumeric := VarIsOrdinal(v) or VarIsFloat(v);
end;

function VarIsClear(const v: Variant): Boolean;
begin
  VarIsClear := TVarData(v).VType = varEmpty;
end;

function VarIsType(const v: Variant; vt: TVarType): Boolean;
begin
  VarIsType := TVarData(v).VType = vt;
end;

function VarToStrDef(const v: Variant; const def: RawByteString): RawByteString;
begin
  if VarIsNull(v) or VarIsEmpty(v) then
    VarToStrDef := def
  else
    VarToStrDef := VarToStr(v);
end;

function missing(const v: Variant): Boolean;
begin
  missing := VarIsNull(v) or VarIsEmpty(v);
end;

function VarCompareValue(const a, b: Variant): TVariantRelationship;
var
  c: LongInt;
begin
  if missing(a) <> missing(b) then begin
    VarCompareValue := vrNotEqual;
    exit;
  end;
  c := VarCompare(TVarData(a), TVarData(b));
  if c < 0 then
    VarCompareValue := vrLessThan
  else if c > 0 then
    VarCompareValue := vrGreaterThan
  else
    VarCompareValue := vrEqual;
end;

function VarSameValue(const a, b: Variant): Boolean;
begin
  VarSameValue := VarCompareValue(a, b) = vrEqual;
end;

end.
