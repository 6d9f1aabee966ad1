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

  PText = ^Text;

var
  ExitCode: LongInt;
  InOutRes: Word;

{ Short strings. }
procedure zrk_shortstr_to_shortstr(out res: ShortString; const sstr: ShortString); compilerproc;
procedure zrk_shortstr_concat(var dests: ShortString; const s1, s2: ShortString); compilerproc;
function zrk_shortstr_compare(const left, right: ShortString): SizeInt; compilerproc;
function zrk_shortstr_compare_equal(const left, right: ShortString): SizeInt; compilerproc;
procedure zrk_char_to_shortstr(out res: ShortString; const c: Char); compilerproc;

{ Writing to text files. }
function zrk_get_output: PText; compilerproc;
function zrk_get_input: PText; compilerproc;
procedure zrk_write_text_shortstr(len: LongInt; var f: Text; const s: ShortString); compilerproc;
procedure zrk_write_text_sint(len: LongInt; var f: Text; l: ValSInt); compilerproc;
procedure zrk_write_text_uint(len: LongInt; var f: Text; l: ValUInt); compilerproc;
procedure zrk_write_text_char(len: LongInt; var f: Text; c: Char); compilerproc;
procedure zrk_write_text_boolean(len: LongInt; var f: Text; b: Boolean); compilerproc;
procedure zrk_write_text_enum(typinfo, ord2strindex: Pointer; len: LongInt; var t: Text; l: LongInt); compilerproc;
procedure zrk_write_text_pchar_as_array(len: LongInt; var f: Text; const s: array of Char; zerobased: Boolean); compilerproc;
procedure zrk_write_end(var f: Text); compilerproc;
procedure zrk_writeln_end(var f: Text); compilerproc;
procedure zrk_iocheck; compilerproc;

{ Checks. }
procedure zrk_rangeerror; compilerproc;
procedure zrk_overflow; compilerproc;
procedure zrk_divbyzero; compilerproc;

{ Start and end of a program or library. }
procedure zrk_initializeunits; compilerproc;
procedure zrk_libinitializeunits; compilerproc;
procedure zrk_do_exit; compilerproc;
procedure zrk_lib_exit; compilerproc;

implementation

{ The bodies that need code generation come with the back end. }

end.
