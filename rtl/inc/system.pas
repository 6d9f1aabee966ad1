{ The system unit: the types the compiler looks up by name, and the
  run-time helpers that compiled code calls by name.  Compiled with the
  built-in types already in its table (the compiler makes them when it
  compiles a unit named System). }
unit system;

interface

type
  { Integer types by width and by use. }
  Integer = SmallInt;
  Cardinal = LongWord;
  DWord = LongWord;
  SizeInt = Int64;
  SizeUInt = QWord;
  PtrInt = Int64;
  PtrUInt = QWord;
  ValSInt = Int64;
  ValUInt = QWord;
  CodePointer = Pointer;

  PChar = ^Char;
  PByte = ^Byte;
  PLongInt = ^LongInt;
  PPointer = ^Pointer;
  PShortString = ^ShortString;

  HRESULT = LongInt;

  { The kinds of run-time type information. }
  TTypeKind = (tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkSet,
    tkMethod, tkSString, tkLString, tkAString, tkWString, tkVariant, tkArray,
    tkRecord, tkInterface, tkClass, tkObject, tkWChar, tkBool, tkInt64,
    tkQWord, tkDynArray, tkInterfaceRaw, tkProcVar, tkUString, tkUChar,
    tkHelper, tkFile, tkClassRef, tkPointer);

  { The registers a non-local jump restores: x19 to x30, sp and d8 to d15. }
  JMP_BUF = record
    x: array[0..11] of QWord;
    sp: QWord;
    d: array[0..7] of QWord;
  end;
  PJmp_buf = ^JMP_BUF;

  { One frame of the chain of exception handlers. }
  PExceptAddr = ^TEXCEPTADDR;
  TEXCEPTADDR = record
    buf: PJmp_buf;
    next: PExceptAddr;
    frametype: LongInt;
  end;

  TGUID = record
    D1: LongWord;
    D2: Word;
    D3: Word;
    D4: array[0..7] of Byte;
  end;

  { The resource-string table the compiler lays out for each module. }
  TResourceStringRecord = record
    Name: AnsiString;
    CurrentValue: AnsiString;
    DefaultValue: AnsiString;
    HashValue: LongWord;
  end;

  { The records behind the file types: their sizes are the sizes of
    Text and of typed and untyped files. }
  TextBuf = array[0..255] of Char;
  PTextBuf = ^TextBuf;
  TextRec = record
    Handle: LongInt;
    Mode: LongInt;
    BufSize: SizeInt;
    BufPos: SizeInt;
    BufEnd: SizeInt;
    BufPtr: PTextBuf;
    Name: array[0..255] of Char;
    Buffer: TextBuf;
  end;
  FileRec = record
    Handle: LongInt;
    Mode: LongInt;
    RecSize: SizeInt;
    Name: array[0..255] of Char;
  end;

  PText = ^Text;

const
  { Intrinsic numbers of the routines below that stand for intrinsics. }
  zrk_in_abs_long = 64;
  zrk_in_const_odd = 102;

var
  ExitCode: LongInt;
  InOutRes: Word;

{ Ordinal routines: folded when their argument is a constant. }
function Odd(l: LongInt): Boolean; internconst: zrk_in_const_odd; overload;
function Odd(l: Int64): Boolean; internconst: zrk_in_const_odd; overload;
function Abs(l: LongInt): LongInt; internproc: zrk_in_abs_long; overload;
function Abs(l: Int64): Int64; internproc: zrk_in_abs_long; overload;

{ Short strings. }
procedure zrk_shortstr_to_shortstr(var res: ShortString; const sstr: ShortString); compilerproc; external name 'zrk_shortstr_to_shortstr';
procedure zrk_shortstr_concat(var dests: ShortString; const s1, s2: ShortString); compilerproc; external name 'zrk_shortstr_concat';
function zrk_shortstr_compare(const left, right: ShortString): SizeInt; compilerproc; external name 'zrk_shortstr_compare';
function zrk_shortstr_compare_equal(const left, right: ShortString): SizeInt; compilerproc; external name 'zrk_shortstr_compare_equal';
procedure zrk_char_to_shortstr(var res: ShortString; const c: Char); compilerproc; external name 'zrk_char_to_shortstr';

{ Writing to text files. }
function zrk_get_output: PText; compilerproc; external name 'zrk_get_output';
function zrk_get_input: PText; compilerproc; external name 'zrk_get_input';
procedure zrk_write_text_shortstr(len: LongInt; var f: Text; const s: ShortString); compilerproc; external name 'zrk_write_text_shortstr';
procedure zrk_write_text_sint(len: LongInt; var f: Text; l: ValSInt); compilerproc; external name 'zrk_write_text_sint';
procedure zrk_write_text_uint(len: LongInt; var f: Text; l: ValUInt); compilerproc; external name 'zrk_write_text_uint';
procedure zrk_write_text_char(len: LongInt; var f: Text; c: Char); compilerproc; external name 'zrk_write_text_char';
procedure zrk_write_text_boolean(len: LongInt; var f: Text; b: Boolean); compilerproc; external name 'zrk_write_text_boolean';
procedure zrk_write_text_enum(typinfo, ord2strindex: Pointer; len: LongInt; var t: Text; l: LongInt); compilerproc; external name 'zrk_write_text_enum';
{ The same in the ISO modes, which write fields the ISO way. }
procedure zrk_write_text_shortstr_iso(len: LongInt; var f: Text; const s: ShortString); compilerproc; external name 'zrk_write_text_shortstr_iso';
procedure zrk_write_text_sint_iso(len: LongInt; var f: Text; l: ValSInt); compilerproc; external name 'zrk_write_text_sint_iso';
procedure zrk_write_text_uint_iso(len: LongInt; var f: Text; l: ValUInt); compilerproc; external name 'zrk_write_text_uint_iso';
procedure zrk_write_text_char_iso(len: LongInt; var f: Text; c: Char); compilerproc; external name 'zrk_write_text_char_iso';
procedure zrk_write_text_boolean_iso(len: LongInt; var f: Text; b: Boolean); compilerproc; external name 'zrk_write_text_boolean_iso';
procedure zrk_write_text_enum_iso(typinfo, ord2strindex: Pointer; len: LongInt; var t: Text; l: LongInt); compilerproc; external name 'zrk_write_text_enum_iso';
procedure zrk_write_end(var f: Text); compilerproc; external name 'zrk_write_end';
procedure zrk_writeln_end(var f: Text); compilerproc; external name 'zrk_writeln_end';
procedure zrk_iocheck; compilerproc; external name 'zrk_iocheck';

{ Checks. }
procedure zrk_rangeerror; compilerproc; external name 'zrk_rangeerror';
procedure zrk_overflow; compilerproc; external name 'zrk_overflow';
procedure zrk_divbyzero; compilerproc; external name 'zrk_divbyzero';

{ Start and end of a program or library. }
procedure zrk_initializeunits; compilerproc; external name 'zrk_initializeunits';
procedure zrk_libinitializeunits; compilerproc; external name 'zrk_libinitializeunits';
procedure zrk_do_exit; compilerproc; external name 'zrk_do_exit';
procedure zrk_lib_exit; compilerproc; external name 'zrk_lib_exit';

implementation

function Odd(l: LongInt): Boolean;
begin
  Odd := (l and 1) <> 0;
end;

function Odd(l: Int64): Boolean;
begin
  Odd := (l and 1) <> 0;
end;

{ The helpers are external: their bodies come with the back end's
  run-time library. }

end.
