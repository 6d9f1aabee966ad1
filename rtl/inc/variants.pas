{ The operators of variants: values of the other types into and out of
  variants, and the arithmetic, logical and comparison operators, on the
  system unit's variant routines.  A program that uses variants as values
  uses this unit. }
unit variants;

{$mode zrk}

interface

operator :=(const source: Byte) dest: Variant;
operator :=(const source: ShortInt) dest: Variant;
operator :=(const source: Word) dest: Variant;
operator :=(const source: SmallInt) dest: Variant;
operator :=(const source: LongWord) dest: Variant;
operator :=(const source: LongInt) dest: Variant;
operator :=(const source: Int64) dest: Variant;
operator :=(const source: QWord) dest: Variant;
operator :=(const source: Boolean) dest: Variant;
operator :=(const source: Char) dest: Variant;
operator :=(const source: WideChar) dest: Variant;
operator :=(const source: Single) dest: Variant;
operator :=(const source: Double) dest: Variant;
operator :=(const source: Currency) dest: Variant;
operator :=(const source: ShortString) dest: Variant;
operator :=(const source: RawByteString) dest: Variant;
operator :=(const source: UnicodeString) dest: Variant;

operator :=(const source: Variant) dest: Byte;
operator :=(const source: Variant) dest: ShortInt;
operator :=(const source: Variant) dest: Word;
operator :=(const source: Variant) dest: SmallInt;
operator :=(const source: Variant) dest: LongWord;
operator :=(const source: Variant) dest: LongInt;
operator :=(const source: Variant) dest: Int64;
operator :=(const source: Variant) dest: QWord;
operator :=(const source: Variant) dest: Boolean;
operator :=(const source: Variant) dest: Char;
operator :=(const source: Variant) dest: WideChar;
operator :=(const source: Variant) dest: Single;
operator :=(const source: Variant) dest: Double;
operator :=(const source: Variant) dest: Currency;
operator :=(const source: Variant) dest: ShortString;
operator :=(const source: Variant) dest: AnsiString;
operator :=(const source: Variant) dest: UnicodeString;
{$ifdef ZRK_WINLIKEWIDESTRING}
{ Windows wide strings: an OLE string variant. }
operator :=(const source: WideString) dest: Variant;
operator :=(const source: Variant) dest: WideString;
operator :=(const source: WideString) dest: OleVariant;
operator :=(const source: OleVariant) dest: WideString;
{$endif}

operator +(const op1, op2: Variant) dest: Variant;
operator -(const op1, op2: Variant) dest: Variant;
operator *(const op1, op2: Variant) dest: Variant;
operator /(const op1, op2: Variant) dest: Variant;
operator div(const op1, op2: Variant) dest: Variant;
operator mod(const op1, op2: Variant) dest: Variant;
operator and(const op1, op2: Variant) dest: Variant;
operator or(const op1, op2: Variant) dest: Variant;
operator xor(const op1, op2: Variant) dest: Variant;
operator shl(const op1, op2: Variant) dest: Variant;
operator shr(const op1, op2: Variant) dest: Variant;
operator -(const op: Variant) dest: Variant;
operator not(const op: Variant) dest: Variant;
operator =(const op1, op2: Variant) dest: Boolean;
operator <>(const op1, op2: Variant) dest: Boolean;
operator <(const op1, op2: Variant) dest: Boolean;
operator >(const op1, op2: Variant) dest: Boolean;
operator <=(const op1, op2: Variant) dest: Boolean;
operator >=(const op1, op2: Variant) dest: Boolean;

{ The same for OLE variants, and a variant into an OLE variant (the other
  way is a plain copy). }
operator :=(const source: Variant) dest: OleVariant;
operator :=(const source: Byte) dest: OleVariant;
operator :=(const source: ShortInt) dest: OleVariant;
operator :=(const source: Word) dest: OleVariant;
operator :=(const source: SmallInt) dest: OleVariant;
operator :=(const source: LongWord) dest: OleVariant;
operator :=(const source: LongInt) dest: OleVariant;
operator :=(const source: Int64) dest: OleVariant;
operator :=(const source: QWord) dest: OleVariant;
operator :=(const source: Boolean) dest: OleVariant;
operator :=(const source: Char) dest: OleVariant;
operator :=(const source: WideChar) dest: OleVariant;
operator :=(const source: Single) dest: OleVariant;
operator :=(const source: Double) dest: OleVariant;
operator :=(const source: Currency) dest: OleVariant;
operator :=(const source: ShortString) dest: OleVariant;
operator :=(const source: RawByteString) dest: OleVariant;
operator :=(const source: UnicodeString) dest: OleVariant;
operator :=(const source: OleVariant) dest: Byte;
operator :=(const source: OleVariant) dest: ShortInt;
operator :=(const source: OleVariant) dest: Word;
operator :=(const source: OleVariant) dest: SmallInt;
operator :=(const source: OleVariant) dest: LongWord;
operator :=(const source: OleVariant) dest: LongInt;
operator :=(const source: OleVariant) dest: Int64;
operator :=(const source: OleVariant) dest: QWord;
operator :=(const source: OleVariant) dest: Boolean;
operator :=(const source: OleVariant) dest: Char;
operator :=(const source: OleVariant) dest: WideChar;
operator :=(const source: OleVariant) dest: Single;
operator :=(const source: OleVariant) dest: Double;
operator :=(const source: OleVariant) dest: Currency;
operator :=(const source: OleVariant) dest: ShortString;
operator :=(const source: OleVariant) dest: RawByteString;
operator :=(const source: OleVariant) dest: UnicodeString;

implementation

{ The first character of the variant as text; #0 for an empty text. }
function var_as_char(const v: TVarData): Char;
var
  s: RawByteString;
begin
  s := VarAsAnsiStr(v);
  if Length(s) = 0 then var_as_char := #0 else var_as_char := s[1];
end;

function var_as_widechar(const v: TVarData): WideChar;
var
  s: UnicodeString;
begin
  s := VarAsUnicodeStr(v);
  if Length(s) = 0 then var_as_widechar := #0 else var_as_widechar := s[1];
end;

operator :=(const source: Byte) dest: Variant;
begin
  VarFromInt(TVarData(dest), source, varByte);
end;

operator :=(const source: ShortInt) dest: Variant;
begin
  VarFromInt(TVarData(dest), source, varShortInt);
end;

operator :=(const source: Word) dest: Variant;
begin
  VarFromInt(TVarData(dest), source, varWord);
end;

operator :=(const source: SmallInt) dest: Variant;
begin
  VarFromInt(TVarData(dest), source, varSmallInt);
end;

operator :=(const source: LongWord) dest: Variant;
begin
  VarFromInt(TVarData(dest), source, varLongWord);
end;

operator :=(const source: LongInt) dest: Variant;
begin
  VarFromInt(TVarData(dest), source, varInteger);
end;

operator :=(const source: Int64) dest: Variant;
begin
  VarFromInt(TVarData(dest), source, varInt64);
end;

operator :=(const source: QWord) dest: Variant;
begin
  VarFromQWord(TVarData(dest), source);
end;

operator :=(const source: Boolean) dest: Variant;
begin
  VarFromBool(TVarData(dest), source);
end;

operator :=(const source: Char) dest: Variant;
begin
  VarFromAnsiStr(TVarData(dest), source);
end;

operator :=(const source: WideChar) dest: Variant;
begin
  VarFromUnicodeStr(TVarData(dest), source);
end;

operator :=(const source: Single) dest: Variant;
begin
  VarFromReal(TVarData(dest), source, varSingle);
end;

operator :=(const source: Double) dest: Variant;
begin
  VarFromReal(TVarData(dest), source, varDouble);
end;

operator :=(const source: Currency) dest: Variant;
begin
  VarFromCurr(TVarData(dest), source);
end;

operator :=(const source: ShortString) dest: Variant;
begin
  VarFromAnsiStr(TVarData(dest), source);
end;

operator :=(const source: RawByteString) dest: Variant;
begin
  VarFromAnsiStr(TVarData(dest), source);
end;

operator :=(const source: UnicodeString) dest: Variant;
begin
  VarFromUnicodeStr(TVarData(dest), source);
end;

operator :=(const source: Variant) dest: Byte;
begin
  dest := Byte(VarAsInt64(TVarData(source)));
end;

operator :=(const source: Variant) dest: ShortInt;
begin
  dest := ShortInt(VarAsInt64(TVarData(source)));
end;

operator :=(const source: Variant) dest: Word;
begin
  dest := Word(VarAsInt64(TVarData(source)));
end;

operator :=(const source: Variant) dest: SmallInt;
begin
  dest := SmallInt(VarAsInt64(TVarData(source)));
end;

operator :=(const source: Variant) dest: LongWord;
begin
  dest := LongWord(VarAsInt64(TVarData(source)));
end;

operator :=(const source: Variant) dest: LongInt;
begin
  dest := LongInt(VarAsInt64(TVarData(source)));
end;

operator :=(const source: Variant) dest: Int64;
begin
  dest := Int64(VarAsInt64(TVarData(source)));
end;

operator :=(const source: Variant) dest: QWord;
begin
  dest := VarAsQWord(TVarData(source));
end;

operator :=(const source: Variant) dest: Boolean;
begin
  dest := VarAsBool(TVarData(source));
end;

operator :=(const source: Variant) dest: Char;
begin
  dest := var_as_char(TVarData(source));
end;

operator :=(const source: Variant) dest: WideChar;
begin
  dest := var_as_widechar(TVarData(source));
end;

operator :=(const source: Variant) dest: Single;
begin
  dest := VarAsReal(TVarData(source));
end;

operator :=(const source: Variant) dest: Double;
begin
  dest := VarAsReal(TVarData(source));
end;

operator :=(const source: Variant) dest: Currency;
begin
  dest := VarAsCurr(TVarData(source));
end;

operator :=(const source: Variant) dest: ShortString;
begin
  dest := VarAsAnsiStr(TVarData(source));
end;

operator :=(const source: Variant) dest: AnsiString;
begin
  dest := VarAsAnsiStr(TVarData(source));
end;

operator :=(const source: Variant) dest: UnicodeString;
begin
  dest := VarAsUnicodeStr(TVarData(source));
end;

operator +(const op1, op2: Variant) dest: Variant;
begin
  VarOp(TVarData(dest), TVarData(op1), TVarData(op2), varOpAdd);
end;

operator -(const op1, op2: Variant) dest: Variant;
begin
  VarOp(TVarData(dest), TVarData(op1), TVarData(op2), varOpSub);
end;

operator *(const op1, op2: Variant) dest: Variant;
begin
  VarOp(TVarData(dest), TVarData(op1), TVarData(op2), varOpMul);
end;

operator /(const op1, op2: Variant) dest: Variant;
begin
  VarOp(TVarData(dest), TVarData(op1), TVarData(op2), varOpDivide);
end;

operator div(const op1, op2: Variant) dest: Variant;
begin
  VarOp(TVarData(dest), TVarData(op1), TVarData(op2), varOpIntDivide);
end;

operator mod(const op1, op2: Variant) dest: Variant;
begin
  VarOp(TVarData(dest), TVarData(op1), TVarData(op2), varOpModulus);
end;

operator and(const op1, op2: Variant) dest: Variant;
begin
  VarOp(TVarData(dest), TVarData(op1), TVarData(op2), varOpAnd);
end;

operator or(const op1, op2: Variant) dest: Variant;
begin
  VarOp(TVarData(dest), TVarData(op1), TVarData(op2), varOpOr);
end;

operator xor(const op1, op2: Variant) dest: Variant;
begin
  VarOp(TVarData(dest), TVarData(op1), TVarData(op2), varOpXor);
end;

operator shl(const op1, op2: Variant) dest: Variant;
begin
  VarOp(TVarData(dest), TVarData(op1), TVarData(op2), varOpShiftLeft);
end;

operator shr(const op1, op2: Variant) dest: Variant;
begin
  VarOp(TVarData(dest), TVarData(op1), TVarData(op2), varOpShiftRight);
end;

operator -(const op: Variant) dest: Variant;
begin
  VarOp(TVarData(dest), TVarData(op), TVarData(op), varOpNegate);
end;

operator not(const op: Variant) dest: Variant;
begin
  VarOp(TVarData(dest), TVarData(op), TVarData(op), varOpNot);
end;

operator =(const op1, op2: Variant) dest: Boolean;
begin
  dest := VarCompare(TVarData(op1), TVarData(op2)) = 0;
end;

operator <>(const op1, op2: Variant) dest: Boolean;
begin
  dest := VarCompare(TVarData(op1), TVarData(op2)) <> 0;
end;

operator <(const op1, op2: Variant) dest: Boolean;
begin
  dest := VarCompare(TVarData(op1), TVarData(op2)) < 0;
end;

operator >(const op1, op2: Variant) dest: Boolean;
begin
  dest := VarCompare(TVarData(op1), TVarData(op2)) > 0;
end;

operator <=(const op1, op2: Variant) dest: Boolean;
begin
  dest := VarCompare(TVarData(op1), TVarData(op2)) <= 0;
end;

operator >=(const op1, op2: Variant) dest: Boolean;
begin
  dest := VarCompare(TVarData(op1), TVarData(op2)) >= 0;
end;

operator :=(const source: Byte) dest: OleVariant;
begin
  VarFromInt(TVarData(dest), source, varByte);
end;

operator :=(const source: ShortInt) dest: OleVariant;
begin
  VarFromInt(TVarData(dest), source, varShortInt);
end;

operator :=(const source: Word) dest: OleVariant;
begin
  VarFromInt(TVarData(dest), source, varWord);
end;

operator :=(const source: SmallInt) dest: OleVariant;
begin
  VarFromInt(TVarData(dest), source, varSmallInt);
end;

operator :=(const source: LongWord) dest: OleVariant;
begin
  VarFromInt(TVarData(dest), source, varLongWord);
end;

operator :=(const source: LongInt) dest: OleVariant;
begin
  VarFromInt(TVarData(dest), source, varInteger);
end;

operator :=(const source: Int64) dest: OleVariant;
begin
  VarFromInt(TVarData(dest), source, varInt64);
end;

operator :=(const source: QWord) dest: OleVariant;
begin
  VarFromQWord(TVarData(dest), source);
end;

operator :=(const source: Boolean) dest: OleVariant;
begin
  VarFromBool(TVarData(dest), source);
end;

operator :=(const source: Char) dest: OleVariant;
begin
  VarFromAnsiStr(TVarData(dest), source);
end;

operator :=(const source: WideChar) dest: OleVariant;
begin
  VarFromUnicodeStr(TVarData(dest), source);
end;

operator :=(const source: Single) dest: OleVariant;
begin
  VarFromReal(TVarData(dest), source, varSingle);
end;

operator :=(const source: Double) dest: OleVariant;
begin
  VarFromReal(TVarData(dest), source, varDouble);
end;

operator :=(const source: Currency) dest: OleVariant;
begin
  VarFromCurr(TVarData(dest), source);
end;

operator :=(const source: ShortString) dest: OleVariant;
begin
  VarFromAnsiStr(TVarData(dest), source);
end;

operator :=(const source: RawByteString) dest: OleVariant;
begin
  VarFromAnsiStr(TVarData(dest), source);
end;

operator :=(const source: UnicodeString) dest: OleVariant;
begin
  VarFromUnicodeStr(TVarData(dest), source);
end;

operator :=(const source: OleVariant) dest: Byte;
begin
  dest := Byte(VarAsInt64(TVarData(source)));
end;

operator :=(const source: OleVariant) dest: ShortInt;
begin
  dest := ShortInt(VarAsInt64(TVarData(source)));
end;

operator :=(const source: OleVariant) dest: Word;
begin
  dest := Word(VarAsInt64(TVarData(source)));
end;

operator :=(const source: OleVariant) dest: SmallInt;
begin
  dest := SmallInt(VarAsInt64(TVarData(source)));
end;

operator :=(const source: OleVariant) dest: LongWord;
begin
  dest := LongWord(VarAsInt64(TVarData(source)));
end;

operator :=(const source: OleVariant) dest: LongInt;
begin
  dest := LongInt(VarAsInt64(TVarData(source)));
end;

operator :=(const source: OleVariant) dest: Int64;
begin
  dest := Int64(VarAsInt64(TVarData(source)));
end;

operator :=(const source: OleVariant) dest: QWord;
begin
  dest := VarAsQWord(TVarData(source));
end;

operator :=(const source: OleVariant) dest: Boolean;
begin
  dest := VarAsBool(TVarData(source));
end;

operator :=(const source: OleVariant) dest: Char;
begin
  dest := var_as_char(TVarData(source));
end;

operator :=(const source: OleVariant) dest: WideChar;
begin
  dest := var_as_widechar(TVarData(source));
end;

operator :=(const source: OleVariant) dest: Single;
begin
  dest := VarAsReal(TVarData(source));
end;

operator :=(const source: OleVariant) dest: Double;
begin
  dest := VarAsReal(TVarData(source));
end;

operator :=(const source: OleVariant) dest: Currency;
begin
  dest := VarAsCurr(TVarData(source));
end;

operator :=(const source: OleVariant) dest: ShortString;
begin
  dest := VarAsAnsiStr(TVarData(source));
end;

operator :=(const source: OleVariant) dest: RawByteString;
begin
  dest := VarAsAnsiStr(TVarData(source));
end;

operator :=(const source: OleVariant) dest: UnicodeString;
begin
  dest := VarAsUnicodeStr(TVarData(source));
end;

{$ifdef ZRK_WINLIKEWIDESTRING}
operator :=(const source: WideString) dest: Variant;
begin
  VarFromUnicodeStr(TVarData(dest), UnicodeString(source));
  TVarData(dest).VType := varOleStr;
end;

operator :=(const source: Variant) dest: WideString;
begin
  dest := WideString(VarAsUnicodeStr(TVarData(source)));
end;

operator :=(const source: WideString) dest: OleVariant;
begin
  VarFromUnicodeStr(TVarData(dest), UnicodeString(source));
  TVarData(dest).VType := varOleStr;
end;

operator :=(const source: OleVariant) dest: WideString;
begin
  dest := WideString(VarAsUnicodeStr(TVarData(source)));
end;
{$endif}

operator :=(const source: Variant) dest: OleVariant;
begin
  VarCopyData(TVarData(dest), TVarData(source));
end;

end.
