{ The exception classes and the mapping of run-time errors to them: a
  program that uses this unit gets an exception where it would end with a
  run-time error (division by zero, range and overflow checks, input and
  output errors with $I+, invalid casts, abstract methods), and an
  exception nothing catches is reported with its class and message. }
unit sysutils;

{$mode objzrk}
{$H+}

interface

type
  Exception = class(TObject)
  private
    FMessage: string;
  public
    constructor Create(const msg: string);
    { The message made by Format from fmt and args. }
    constructor CreateFmt(const msg: string; const args: array of const);
    property Message: string read FMessage write FMessage;
  end;
  ExceptClass = class of Exception;

  EAbort = class(Exception) end;
  EInOutError = class(Exception)
  public
    ErrorCode: LongInt;
  end;
  EExternal = class(Exception) end;
  EIntError = class(EExternal) end;
  EDivByZero = class(EIntError) end;
  ERangeError = class(EIntError) end;
  EIntOverflow = class(EIntError) end;
  EMathError = class(EExternal) end;
  EInvalidOp = class(EMathError) end;
  EZeroDivide = class(EMathError) end;
  EOverflow = class(EMathError) end;
  EUnderflow = class(EMathError) end;
  EInvalidPointer = class(Exception) end;
  EAccessViolation = class(EExternal) end;
  { The stack ran out (run-time error 202). }
  EStackOverflow = class(EExternal) end;
  { An exception of the operating system that is no processor fault, or a
    Pascal exception of an image with another run-time library (Windows). }
  EExternalException = class(EExternal) end;
  { A safecall routine failed (its result is an error: run-time error 229). }
  ESafecallException = class(Exception) end;
  EInvalidCast = class(Exception) end;
  EIntfCastError = class(EInvalidCast) end;
  EAbstractError = class(Exception) end;
  EObjectCheck = class(Exception) end;
  EConvertError = class(Exception) end;
  EAssertionFailed = class(Exception) end;
  { Raised when the heap cannot give a block: one instance made at start-up
    (making one then could fail too), never freed. }
  EOutOfMemory = class(Exception)
  public
    procedure FreeInstance; override;
  end;

var
  { The characters and the money layout Format uses.  CurrencyFormat:
    0 '$1', 1 '1$', 2 '$ 1', 3 '1 $'; NegCurrFormat: 0 '($1)', 1 '-$1',
    2 '$-1', 3 '$1-', 4 '(1$)', 5 '-1$', 6 '1-$', 7 '1$-', 8 '-1 $',
    9 '-$ 1', 10 '1 $-', 11 '$ 1-', 12 '$ -1', 13 '1- $', 14 '($ 1)',
    15 '(1 $)' (with '$' standing for CurrencyString). }
  DecimalSeparator: Char = '.';
  ThousandSeparator: Char = ',';
  CurrencyString: string = '$';
  CurrencyFormat: Byte = 0;
  NegCurrFormat: Byte = 1;
  CurrencyDecimals: Byte = 2;

{ The text of fmt with each format specifier replaced by the next
  argument: %[index:][-][width][.precision]type, the width and precision
  may be * (taken from the arguments); types d (integer), u (unsigned), x
  (hexadecimal), s (string or character of any kind, wide text in the
  result's code page), f (fixed point, 2 decimals), e
  (scientific, 15 digits), g (general: the shorter of fixed and
  scientific, 15 significant digits), n (fixed point with thousand
  separators, 2 decimals), m (money: CurrencyString placed as
  CurrencyFormat and NegCurrFormat say, CurrencyDecimals decimals), p
  (pointer), and %% for a percent sign.  EConvertError for a specifier
  that does not fit its argument or has none. }
function Format(const fmt: string; const args: array of const): string;
{ The general form of a floating-point value (as Format's g) with at most
  precision significant digits: fixed point when the value is at least
  0.00001 and its integer part has at most precision digits, scientific
  otherwise; trailing zeros of the fraction are left out. }
function FloatToStrGeneral(value: Extended; precision: LongInt): string;
{ FloatToStrGeneral with 15 digits. }
function FloatToStr(value: Extended): string;
function IntToStr(value: Int64): string;
{ At least digits hexadecimal digits. }
function IntToHex(value: Int64; digits: LongInt): string;

{ The integer that s spells (decimal, or hexadecimal after '$', with an
  optional sign and leading blanks, as Val reads it); EConvertError when s
  is no integer or the value does not fit.  The Def and Try forms give the
  default or False instead. }
function StrToInt(const s: string): LongInt;
function StrToInt64(const s: string): Int64;
function StrToIntDef(const s: string; default: LongInt): LongInt;
function TryStrToInt(const s: string; out value: LongInt): Boolean;
function TryStrToInt64(const s: string; out value: Int64): Boolean;
{ Case changes of the ASCII letters; other characters are kept. }
function UpperCase(const s: string): string;
function LowerCase(const s: string): string;
{ s without the blanks and control characters at its ends. }
function Trim(const s: string): string;
function TrimLeft(const s: string): string;
function TrimRight(const s: string): string;
{ Less than, equal to or greater than 0 as a sorts before, with or after b:
  by character codes, and for CompareText with ASCII letters compared
  without their case. }
function CompareStr(const a, b: string): LongInt;
function CompareText(const a, b: string): LongInt;
function SameText(const a, b: string): Boolean;
{ s between single quotes, its quotes doubled. }
function QuotedStr(const s: string): string;
{ Frees the object in obj and sets obj to nil first. }
procedure FreeAndNil(var obj);

{ Whether an instance, an interface or a class implements the interface
  of the GUID; the forms with intf give the interface (counted), or nil. }
function Supports(const instance: IInterface; const iid: TGUID; out intf): Boolean; overload;
function Supports(const instance: TObject; const iid: TGUID; out intf): Boolean; overload;
function Supports(const instance: IInterface; const iid: TGUID): Boolean; overload;
function Supports(const instance: TObject; const iid: TGUID): Boolean; overload;
function Supports(const aclass: TClass; const iid: TGUID): Boolean; overload;

{ Raises EAbort, the exception that is not reported when nothing catches
  it... but ends the program like any other. }
procedure Abort;

{ The value of the environment variable name, '' when it is not set (on
  Windows the name's letter case does not count); the number of variables
  and the index-th of them (from 1) as name=value, '' outside. }
function GetEnvironmentVariable(const name: string): string;
function GetEnvironmentVariableCount: LongInt;
function GetEnvironmentString(index: LongInt): string;

implementation

function TryStrToInt64(const s: string; out value: Int64): Boolean;
var
  code: LongInt;
begin
  Val(s, value, code);
  Result := (code = 0) and (Length(s) > 0);
  if not Result then value := 0;
end;

function TryStrToInt(const s: string; out value: LongInt): Boolean;
var
  v: Int64;
begin
  Result := TryStrToInt64(s, v) and (v >= Low(LongInt)) and (v <= High(LongInt));
  if Result then value := v else value := 0;
end;

function StrToInt64(const s: string): Int64;
begin
  if not TryStrToInt64(s, Result) then
    raise EConvertError.Create('"' + s + '" is not a valid integer value');
end;

function StrToInt(const s: string): LongInt;
begin
  if not TryStrToInt(s, Result) then
    raise EConvertError.Create('"' + s + '" is not a valid integer value');
end;

function StrToIntDef(const s: string; default: LongInt): LongInt;
begin
  if not TryStrToInt(s, Result) then Result := default;
end;

function UpperCase(const s: string): string;
var
  i: LongInt;
begin
  Result := s;
  for i := 1 to Length(Result) do
    if Result[i] in ['a'..'z'] then Result[i] := Chr(Ord(Result[i]) - 32);
end;

function LowerCase(const s: string): string;
var
  i: LongInt;
begin
  Result := s;
  for i := 1 to Length(Result) do
    if Result[i] in ['A'..'Z'] then Result[i] := Chr(Ord(Result[i]) + 32);
end;

function Trim(const s: string): string;
var
  first, last: LongInt;
begin
  first := 1;
  last := Length(s);
  while (first <= last) and (s[first] <= ' ') do Inc(first);
  while (last >= first) and (s[last] <= ' ') do Dec(last);
  Result := Copy(s, first, last - first + 1);
end;

function TrimLeft(const s: string): string;
var
  first: LongInt;
begin
  first := 1;
  while (first <= Length(s)) and (s[first] <= ' ') do Inc(first);
  Result := Copy(s, first, Length(s) - first + 1);
end;

function TrimRight(const s: string): string;
var
  last: LongInt;
begin
  last := Length(s);
  while (last >= 1) and (s[last] <= ' ') do Dec(last);
  Result := Copy(s, 1, last);
end;

function CompareStr(const a, b: string): LongInt;
var
  i, n: LongInt;
begin
  n := Length(a);
  if Length(b) < n then n := Length(b);
  for i := 1 to n do
    if a[i] <> b[i] then
    begin
      Result := Ord(a[i]) - Ord(b[i]);
      Exit;
    end;
  Result := Length(a) - Length(b);
end;

function CompareText(const a, b: string): LongInt;
begin
  Result := CompareStr(UpperCase(a), UpperCase(b));
end;

function SameText(const a, b: string): Boolean;
begin
  Result := CompareText(a, b) = 0;
end;

function QuotedStr(const s: string): string;
var
  i: LongInt;
begin
  Result := '''';
  for i := 1 to Length(s) do
  begin
    Result := Result + s[i];
    if s[i] = '''' then Result := Result + '''';
  end;
  Result := Result + '''';
end;

procedure FreeAndNil(var obj);
var
  o: TObject;
begin
  o := TObject(obj);
  Pointer(obj) := nil;
  o.Free;
end;

constructor Exception.Create(const msg: string);
begin
  inherited Create;
  FMessage := msg;
end;

function Supports(const instance: IInterface; const iid: TGUID; out intf): Boolean;
begin
  Pointer(intf) := nil;
  Result := (instance <> nil) and (instance.QueryInterface(iid, intf) = S_OK);
end;

function Supports(const instance: TObject; const iid: TGUID; out intf): Boolean;
begin
  Pointer(intf) := nil;
  Result := (instance <> nil) and instance.GetInterface(iid, intf);
end;

function Supports(const instance: IInterface; const iid: TGUID): Boolean;
var
  p: Pointer;
begin
  p := nil;
  Result := Supports(instance, iid, p);
  if p <> nil then
    IUnknown(p)._Release;
end;

{ Only the class's table is asked: taking a counted reference of an
  object nothing holds yet would free it. }
function Supports(const instance: TObject; const iid: TGUID): Boolean;
begin
  Result := (instance <> nil) and (instance.GetInterfaceEntry(iid) <> nil);
end;

function Supports(const aclass: TClass; const iid: TGUID): Boolean;
begin
  Result := (aclass <> nil) and (aclass.GetInterfaceEntry(iid) <> nil);
end;

constructor Exception.CreateFmt(const msg: string; const args: array of const);
begin
  inherited Create;
  FMessage := Format(msg, args);
end;

var
  out_of_memory: EOutOfMemory;
  { Set while the out-of-memory exception is being raised: a failure then
    ends the program with its run-time error. }
  raising_out_of_memory: Boolean;

procedure EOutOfMemory.FreeInstance;
begin
  if Self <> out_of_memory then
    inherited FreeInstance;
end;

function IntToStr(value: Int64): string;
begin
  Str(value, Result);
end;

function IntToHex(value: Int64; digits: LongInt): string;
const
  hex: array[0..15] of Char = '0123456789ABCDEF';
var
  v: QWord;
  n: LongInt;
begin
  v := QWord(value);
  n := 1;
  while (n < 16) and ((v shr (4 * n)) <> 0) do
    Inc(n);
  if digits > n then
    n := digits;
  SetLength(Result, n);
  while n > 0 do
  begin
    Result[n] := hex[v and 15];
    v := v shr 4;
    Dec(n);
  end;
end;

{ The decimal point of text written by Str made DecimalSeparator. }
function local_decimal(const s: string): string;
var
  i: LongInt;
begin
  Result := s;
  if DecimalSeparator <> '.' then
    for i := 1 to Length(Result) do
      if Result[i] = '.' then Result[i] := DecimalSeparator;
end;

{ The decimal digits of a non-zero finite value rounded to precision
  significant digits, without trailing zeros, and the decimal exponent of
  the first one; False for a value Str does not write in digits (not a
  number, infinities). }
function float_digits(value: Extended; precision: LongInt; out digits: string; out exponent: LongInt): Boolean;
var
  s: string;
  i, e, code: LongInt;
  round_up: Boolean;
begin
  digits := '';
  exponent := 0;
  Str(value: precision + 7, s);
  e := Pos('E', s);
  Result := e > 0;
  if not Result then Exit;
  for i := 1 to e - 1 do
    if (s[i] >= '0') and (s[i] <= '9') then
      digits := digits + s[i];
  Val(Copy(s, e + 1, Length(s) - e), exponent, code);
  { Str writes at least two digits: round to fewer by hand. }
  if Length(digits) > precision then
  begin
    round_up := digits[precision + 1] >= '5';
    SetLength(digits, precision);
    i := precision;
    while round_up and (i >= 1) do
    begin
      if digits[i] = '9' then
        digits[i] := '0'
      else
      begin
        digits[i] := Chr(Ord(digits[i]) + 1);
        round_up := False;
      end;
      Dec(i);
    end;
    if round_up then
    begin
      digits := '1' + Copy(digits, 1, precision - 1);
      Inc(exponent);
    end;
  end;
  while (Length(digits) > 1) and (digits[Length(digits)] = '0') do
    SetLength(digits, Length(digits) - 1);
end;

function FloatToStrGeneral(value: Extended; precision: LongInt): string;
var
  digits: string;
  exponent: LongInt;
begin
  if (precision < 1) or (precision > 18) then precision := 15;
  if value = 0 then
  begin
    Result := '0';
    Exit;
  end;
  if not float_digits(value, precision, digits, exponent) then
  begin
    Str(value, Result);
    while (Result <> '') and (Result[1] = ' ') do
      Delete(Result, 1, 1);
    Exit;
  end;
  if value < 0 then
    Result := '-'
  else
    Result := '';
  if (exponent >= -5) and (exponent < precision) then
  begin
    if exponent < 0 then
      Result := Result + '0' + DecimalSeparator + StringOfChar('0', -exponent - 1) + digits
    else
    begin
      if Length(digits) <= exponent + 1 then
        Result := Result + digits + StringOfChar('0', exponent + 1 - Length(digits))
      else
        Result := Result + Copy(digits, 1, exponent + 1) + DecimalSeparator +
          Copy(digits, exponent + 2, Length(digits) - exponent - 1);
    end;
  end
  else
  begin
    Result := Result + digits[1];
    if Length(digits) > 1 then
      Result := Result + DecimalSeparator + Copy(digits, 2, Length(digits) - 1);
    Result := Result + 'E' + IntToStr(exponent);
  end;
end;

function FloatToStr(value: Extended): string;
begin
  Result := FloatToStrGeneral(value, 15);
end;

{ The fixed-point text of the magnitude of a value with decimals
  fraction digits and ThousandSeparator between groups of three digits of
  its integer part. }
function thousands_text(value: Extended; decimals: LongInt): string;
var
  s, int_part: string;
  dot, i, n: LongInt;
begin
  Str(Abs(value): 0: decimals, s);
  dot := Pos('.', s);
  if dot = 0 then dot := Length(s) + 1;
  int_part := Copy(s, 1, dot - 1);
  Result := '';
  n := 0;
  for i := Length(int_part) downto 1 do
  begin
    if (n > 0) and (n mod 3 = 0) and (int_part[i] >= '0') and (int_part[i] <= '9') then
      Result := ThousandSeparator + Result;
    Result := int_part[i] + Result;
    Inc(n);
  end;
  if dot <= Length(s) then
    Result := Result + DecimalSeparator + Copy(s, dot + 1, Length(s) - dot);
end;

{ Whether written digits hold one that is not zero (a negative value
  that rounds to zero is written without its sign). }
function has_nonzero_digit(const s: string): Boolean;
var
  i: LongInt;
begin
  for i := 1 to Length(s) do
    if (s[i] >= '1') and (s[i] <= '9') then
    begin
      Result := True;
      Exit;
    end;
  Result := False;
end;

{ A money amount placed with the currency string. }
function money_text(value: Extended; decimals: LongInt): string;
var
  t, c: string;
begin
  t := thousands_text(value, decimals);
  c := CurrencyString;
  if (value >= 0) or not has_nonzero_digit(t) then
  begin
    case CurrencyFormat of
      1: Result := t + c;
      2: Result := c + ' ' + t;
      3: Result := t + ' ' + c;
    else
      Result := c + t;
    end;
    Exit;
  end;
  case NegCurrFormat of
    1: Result := '-' + c + t;
    2: Result := c + '-' + t;
    3: Result := c + t + '-';
    4: Result := '(' + t + c + ')';
    5: Result := '-' + t + c;
    6: Result := t + '-' + c;
    7: Result := t + c + '-';
    8: Result := '-' + t + ' ' + c;
    9: Result := '-' + c + ' ' + t;
    10: Result := t + ' ' + c + '-';
    11: Result := c + ' ' + t + '-';
    12: Result := c + ' -' + t;
    13: Result := t + '- ' + c;
    14: Result := '(' + c + ' ' + t + ')';
    15: Result := '(' + t + ' ' + c + ')';
  else
    Result := '(' + c + t + ')';
  end;
end;

function Format(const fmt: string; const args: array of const): string;
var
  i, len, argi, width, prec, start: LongInt;
  left: Boolean;
  conv: Char;
  part: string;
  x: Extended;
  v: Int64;

  procedure bad;
  begin
    raise EConvertError.Create('Format "' + fmt + '" invalid or incompatible with argument');
  end;

  procedure need_arg;
  begin
    if argi > High(args) then
      raise EConvertError.Create('No argument for format "' + fmt + '"');
  end;

  { A number written at i (digits), or -1 when there is none. }
  function read_number: LongInt;
  begin
    Result := -1;
    if (i <= len) and (fmt[i] = '*') then
    begin
      Inc(i);
      need_arg;
      if args[argi].VType <> vtInteger then bad;
      Result := args[argi].VInteger;
      Inc(argi);
      Exit;
    end;
    while (i <= len) and (fmt[i] >= '0') and (fmt[i] <= '9') do
    begin
      if Result < 0 then Result := 0;
      Result := Result * 10 + (Ord(fmt[i]) - Ord('0'));
      Inc(i);
    end;
  end;

  function arg_int(unsigned: Boolean): Int64;
  begin
    need_arg;
    case args[argi].VType of
      vtInteger:
        if unsigned then
          Result := LongWord(args[argi].VInteger)
        else
          Result := args[argi].VInteger;
      vtInt64: Result := args[argi].VInt64^;
      vtQWord: Result := Int64(args[argi].VQWord^);
    else
      bad;
    end;
    Inc(argi);
  end;

  function arg_float: Extended;
  begin
    need_arg;
    case args[argi].VType of
      vtExtended: Result := args[argi].VExtended^;
      vtCurrency: Result := args[argi].VCurrency^;
    else
      bad;
    end;
    Inc(argi);
  end;

  { Any kind of string or character; wide text is converted to the
    result's code page. }
  function arg_str: string;
  begin
    need_arg;
    case args[argi].VType of
      vtString: Result := args[argi].VString^;
      vtAnsiString: Result := AnsiString(args[argi].VAnsiString);
      vtUnicodeString: Result := UnicodeString(args[argi].VUnicodeString);
      vtWideString: Result := WideString(args[argi].VWideString);
      vtChar: Result := args[argi].VChar;
      vtWideChar: Result := args[argi].VWideChar;
      vtPChar: Result := args[argi].VPChar;
      vtPWideChar: Result := args[argi].VPWideChar;
    else
      bad;
    end;
    Inc(argi);
  end;

  { Digits of an integer, zero-padded to at least prec of them. }
  function zero_pad(const digits: string): string;
  begin
    Result := digits;
    if (prec > 0) and (Length(Result) < prec) then
      Result := StringOfChar('0', prec - Length(Result)) + Result;
  end;

begin
  Result := '';
  len := Length(fmt);
  argi := 0;
  i := 1;
  while i <= len do
  begin
    if fmt[i] <> '%' then
    begin
      start := i;
      while (i <= len) and (fmt[i] <> '%') do
        Inc(i);
      Result := Result + Copy(fmt, start, i - start);
      Continue;
    end;
    Inc(i);
    if i > len then bad;
    if fmt[i] = '%' then
    begin
      Result := Result + '%';
      Inc(i);
      Continue;
    end;
    { An index, then the flags, the width and the precision. }
    start := i;
    width := -1;
    if (fmt[i] >= '0') and (fmt[i] <= '9') then
      width := read_number;
    if (width >= 0) and (i <= len) and (fmt[i] = ':') then
    begin
      argi := width;
      Inc(i);
    end
    else
      i := start;
    left := (i <= len) and (fmt[i] = '-');
    if left then Inc(i);
    width := read_number;
    prec := -1;
    if (i <= len) and (fmt[i] = '.') then
    begin
      Inc(i);
      prec := read_number;
      if prec < 0 then prec := 0;
    end;
    if i > len then bad;
    conv := UpCase(fmt[i]);
    Inc(i);
    case conv of
      'D':
        begin
          v := arg_int(False);
          if v < 0 then
            part := '-' + zero_pad(IntToStr(-v))
          else
            part := zero_pad(IntToStr(v));
        end;
      'U':
        begin
          v := arg_int(True);
          Str(QWord(v), part);
          part := zero_pad(part);
        end;
      'X':
        begin
          if prec < 0 then prec := 0;
          part := IntToHex(arg_int(True), prec);
        end;
      'S':
        begin
          part := arg_str;
          if (prec >= 0) and (prec < Length(part)) then
            SetLength(part, prec);
        end;
      'F':
        begin
          x := arg_float;
          if prec < 0 then prec := 2;
          Str(x:0:prec, part);
          part := local_decimal(part);
        end;
      'G':
        begin
          x := arg_float;
          part := FloatToStrGeneral(x, prec);
        end;
      'N':
        begin
          x := arg_float;
          if prec < 0 then prec := 2;
          part := thousands_text(x, prec);
          { No minus sign for a value that rounds to zero. }
          if (x < 0) and has_nonzero_digit(part) then
            part := '-' + part;
        end;
      'M':
        begin
          x := arg_float;
          if prec < 0 then prec := CurrencyDecimals;
          part := money_text(x, prec);
        end;
      'E':
        begin
          x := arg_float;
          if (prec < 1) or (prec > 18) then prec := 15;
          Str(x:prec + 7, part);
          if part[1] = ' ' then Delete(part, 1, 1);
          part := local_decimal(part);
        end;
      'P':
        begin
          need_arg;
          if args[argi].VType <> vtPointer then bad;
          part := IntToHex(Int64(PtrUInt(args[argi].VPointer)), 16);
          Inc(argi);
        end;
    else
      bad;
    end;
    if Length(part) < width then
      if left then
        part := part + StringOfChar(' ', width - Length(part))
      else
        part := StringOfChar(' ', width - Length(part)) + part;
    Result := Result + part;
  end;
end;

{ A failed interface cast (as with an interface the object does not
  implement). }
procedure intf_cast_to_exception(addr: CodePointer);
begin
  raise EIntfCastError.Create('Invalid interface type cast') at addr;
end;

{ A failed assertion: EAssertionFailed with the report's text, raised
  where the assertion is. }
procedure assertion_to_exception(const msg, fname: ShortString; lineno: LongInt; addr: Pointer);
var
  text: string;
begin
  if msg = '' then
    text := 'Assertion failed'
  else
    text := msg;
  raise EAssertionFailed.Create(text + ' (' + fname + ', line ' + IntToStr(lineno) + ').') at addr;
end;

procedure Abort;
begin
  raise EAbort.Create('Operation aborted');
end;

{ The class of the exception of a run-time error and its message; nil for
  the errors without one, which end the program as before (out of memory
  has an instance of its own). }
function error_class(errno: LongInt; out msg: string): ExceptClass;
begin
  Result := nil;
  msg := '';
  case errno of
    1..199: begin Result := EInOutError; msg := 'I/O error'; end;
    200: begin Result := EDivByZero; msg := 'Division by zero'; end;
    201: begin Result := ERangeError; msg := 'Range check error'; end;
    202: begin Result := EStackOverflow; msg := 'Stack overflow'; end;
    204: begin Result := EInvalidPointer; msg := 'Invalid pointer operation'; end;
    205: begin Result := EOverflow; msg := 'Floating point overflow'; end;
    206: begin Result := EUnderflow; msg := 'Floating point underflow'; end;
    207: begin Result := EInvalidOp; msg := 'Invalid floating point operation'; end;
    208: begin Result := EZeroDivide; msg := 'Floating point division by zero'; end;
    210: begin Result := EObjectCheck; msg := 'Object not initialized'; end;
    211: begin Result := EAbstractError; msg := 'Abstract method called'; end;
    215: begin Result := EIntOverflow; msg := 'Arithmetic overflow'; end;
    216: begin Result := EAccessViolation; msg := 'Access violation'; end;
    219: begin Result := EInvalidCast; msg := 'Invalid type cast'; end;
    229: begin Result := ESafecallException; msg := 'Exception in safecall method'; end;
  end;
end;

{ The exception object of a run-time error, nil when it has none. }
function error_exception(errno: LongInt): Exception;
var
  cls: ExceptClass;
  msg: string;
begin
  Result := nil;
  cls := error_class(errno, msg);
  if cls = nil then exit;
  Result := cls.Create(msg);
  if Result is EInOutError then EInOutError(Result).ErrorCode := errno;
end;

{ The exception of a run-time error, raised where the check failed; the
  errors without one end the program as before. }
procedure error_to_exception(errno: LongInt; addr: CodePointer; frame: Pointer);
var
  e: Exception;
begin
  if errno = 203 then begin
    if raising_out_of_memory or (out_of_memory = nil) then exit;
    raising_out_of_memory := True;
    try
      raise out_of_memory at addr;
    finally
      raising_out_of_memory := False;
    end;
  end;
  e := error_exception(errno);
  if e <> nil then raise e at addr;
end;

{$ifdef MSWINDOWS}
{ The exceptions of the system (and of other run-time libraries) that
  reach handlers here: a processor fault of other code is the exception of
  its run-time error, anything else EExternalException. }
function os_exception_class(rec: Pointer): TClass;
var
  msg: string;
begin
  Result := error_class(ExceptionRecordError(rec), msg);
  if Result = nil then Result := EExternalException;
end;

function os_exception_object(rec: Pointer): TObject;
begin
  Result := error_exception(ExceptionRecordError(rec));
  if Result = nil then
    Result := EExternalException.Create('External exception ' + IntToHex(PLongWord(rec)^, 8));
end;
{$endif}

{ The environment the start-up code found: pointers to the name=value
  texts (UTF-8), the last followed by nil. }
function zrk_get_envp: PPointer; external name 'zrk_get_envp';

function environment_entry(index: LongInt): PChar;
begin
  Result := PChar(PPointer(PtrUInt(zrk_get_envp) + PtrUInt(index) * SizeOf(Pointer))^);
end;

function GetEnvironmentVariableCount: LongInt;
begin
  Result := 0;
  if zrk_get_envp = nil then exit;
  while environment_entry(Result) <> nil do Inc(Result);
end;

function GetEnvironmentString(index: LongInt): string;
begin
  Result := '';
  if (index >= 1) and (index <= GetEnvironmentVariableCount) then Result := environment_entry(index - 1);
end;

function GetEnvironmentVariable(const name: string): string;
var
  i, n: LongInt;
  entry: string;
begin
  Result := '';
  n := Length(name);
  if n = 0 then exit;
  for i := 1 to GetEnvironmentVariableCount do begin
    entry := environment_entry(i - 1);
    if (Length(entry) > n) and (entry[n + 1] = '=') and
{$ifdef MSWINDOWS}
       SameText(Copy(entry, 1, n), name) then begin
{$else}
       (Copy(entry, 1, n) = name) then begin
{$endif}
      Result := Copy(entry, n + 2, Length(entry) - n - 1);
      exit;
    end;
  end;
end;

{ Whether obj is an Exception of another image built with the same
  run-time library (a DLL's exception the program took): a class of that
  name and size over that image's root class. }
function kindred_exception(obj: TObject): Boolean;
var
  c: TClass;
begin
  Result := False;
  if obj = nil then exit;
  c := obj.ClassType;
  while c <> nil do begin
    if (c.ClassName = 'Exception') and (c.InstanceSize = Exception.InstanceSize) and (c.ClassParent <> nil) and
       (c.ClassParent.ClassParent = nil) and (c.ClassParent.InstanceSize = TObject.InstanceSize) then begin
      Result := True;
      exit;
    end;
    c := c.ClassParent;
  end;
end;

{ "An unhandled exception occurred at $<address>:" and "<class>: <message>"
  on standard error. }
procedure report_exception(obj: TObject; addr: CodePointer; frame: Pointer);
const
  digits: array[0..15] of Char = '0123456789ABCDEF';
var
  hex: string;
  i: LongInt;
begin
  SetLength(hex, 16);
  for i := 0 to 15 do
    hex[16 - i] := digits[(PtrUInt(addr) shr (i * 4)) and 15];
  WriteLn(StdErr, 'An unhandled exception occurred at $', hex, ':');
  if (obj is Exception) or kindred_exception(obj) then
    WriteLn(StdErr, obj.ClassName, ': ', Exception(obj).Message)
  else if obj <> nil then
    WriteLn(StdErr, 'Exception object of class ', obj.ClassName);
  Flush(StdErr);
end;

initialization
  out_of_memory := EOutOfMemory.Create('Out of memory');
  ErrorProc := @error_to_exception;
  ExceptProc := @report_exception;
  AssertErrorProc := @assertion_to_exception;
  IntfCastErrorProc := @intf_cast_to_exception;
{$ifdef MSWINDOWS}
  ExceptClsProc := @os_exception_class;
  ExceptObjProc := @os_exception_object;
{$endif}
finalization
{$ifdef MSWINDOWS}
  ExceptObjProc := nil;
  ExceptClsProc := nil;
{$endif}
  IntfCastErrorProc := nil;
  ErrorProc := nil;
  ExceptProc := nil;
  AssertErrorProc := nil;
  { The instance kept for running out of memory goes too, so that a heap
    trace of the program ends with nothing left. }
  FreeAndNil(out_of_memory);
end.
