{ The system unit: the types the compiler looks up by name, and the
  run-time helpers that compiled code calls by name.  Compiled with the
  built-in types already in its table (the compiler makes them when it
  compiles a unit named System). }
unit system;

{ The helpers' results are set through Result: their own names are the
  compiler's and cannot be written in Pascal. }
{$modeswitch result}
{ The library works with addresses as numbers on purpose: no hints or notes
  about that in every program that compiles it. }
{$hints off}
{$notes off}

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
  PPtrUInt = ^PtrUInt;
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
  PTextRec = ^TextRec;

const
  { Intrinsic numbers of the routines below that stand for intrinsics. }
  zrk_in_abs_long = 64;
  zrk_in_const_odd = 102;

  LineEnding = #10;

  { TextRec.Mode and FileRec.Mode: what a file is open for. }
  fmClosed = $D7B0;
  fmInput = $D7B1;
  fmOutput = $D7B2;
  fmInOut = $D7B3;

var
  ExitCode: LongInt;
  InOutRes: Word;
  Input, Output, StdErr: Text;

{ Ordinal routines: folded when their argument is a constant. }
function Odd(l: LongInt): Boolean; internconst: zrk_in_const_odd; overload;
function Odd(l: Int64): Boolean; internconst: zrk_in_const_odd; overload;
function Odd(l: LongWord): Boolean; internconst: zrk_in_const_odd; overload;
function Odd(l: QWord): Boolean; internconst: zrk_in_const_odd; overload;
function Abs(l: LongInt): LongInt; internproc: zrk_in_abs_long; overload;
function Abs(l: Int64): Int64; internproc: zrk_in_abs_long; overload;

{ Memory.  Move copies count bytes and is right when the two areas overlap;
  the code generator calls it as ZRK_MOVE for large copies. }
procedure Move(const source; var dest; count: SizeInt); public name 'ZRK_MOVE';
procedure FillChar(var x; count: SizeInt; value: Byte);
procedure GetMem(var p: Pointer; size: PtrUInt);
procedure FreeMem(p: Pointer);
function zrk_getmem(size: PtrUInt): Pointer; compilerproc;
procedure zrk_freemem(p: Pointer); compilerproc;

{ The end of the program. }
procedure Halt; overload;
procedure Halt(errnum: LongInt); overload;
procedure RunError(errnum: Word);

{ The program's arguments; ParamStr(0) is the program's name. }
function ParamCount: LongInt;
function ParamStr(l: LongInt): ShortString;

{ Short strings.  The destinations are open strings: the compiler passes
  their high bound, and a longer result is cut there. }
procedure zrk_shortstr_to_shortstr(var res: OpenString; const sstr: ShortString); compilerproc;
procedure zrk_shortstr_concat(var dests: OpenString; const s1, s2: ShortString); compilerproc;
function zrk_shortstr_compare(const left, right: ShortString): SizeInt; compilerproc;
function zrk_shortstr_compare_equal(const left, right: ShortString): SizeInt; compilerproc;
procedure zrk_char_to_shortstr(var res: ShortString; const c: Char); compilerproc;

{ Writing to text files. }
function zrk_get_output: PText; compilerproc;
function zrk_get_input: PText; compilerproc;
procedure zrk_write_text_shortstr(len: LongInt; var f: Text; const s: ShortString); compilerproc;
procedure zrk_write_text_sint(len: LongInt; var f: Text; l: ValSInt); compilerproc;
procedure zrk_write_text_uint(len: LongInt; var f: Text; l: ValUInt); compilerproc;
procedure zrk_write_text_char(len: LongInt; var f: Text; c: Char); compilerproc;
procedure zrk_write_text_boolean(len: LongInt; var f: Text; b: Boolean); compilerproc;
procedure zrk_write_text_enum(typinfo, ord2strindex: Pointer; len: LongInt; var t: Text; l: LongInt); compilerproc; external name 'zrk_write_text_enum';
{ The same in the ISO modes, which write fields the ISO way. }
procedure zrk_write_text_shortstr_iso(len: LongInt; var f: Text; const s: ShortString); compilerproc;
procedure zrk_write_text_sint_iso(len: LongInt; var f: Text; l: ValSInt); compilerproc;
procedure zrk_write_text_uint_iso(len: LongInt; var f: Text; l: ValUInt); compilerproc;
procedure zrk_write_text_char_iso(len: LongInt; var f: Text; c: Char); compilerproc;
procedure zrk_write_text_boolean_iso(len: LongInt; var f: Text; b: Boolean); compilerproc;
procedure zrk_write_text_enum_iso(typinfo, ord2strindex: Pointer; len: LongInt; var t: Text; l: LongInt); compilerproc; external name 'zrk_write_text_enum_iso';
procedure zrk_write_end(var f: Text); compilerproc;
procedure zrk_writeln_end(var f: Text); compilerproc;
procedure zrk_iocheck; compilerproc;

{ Checks: each ends the program with a run-time error at its caller. }
procedure zrk_rangeerror; compilerproc;
procedure zrk_overflow; compilerproc; public name 'ZRK_OVERFLOW';
procedure zrk_divbyzero; compilerproc; public name 'ZRK_DIVBYZERO';

{ Start and end of a program or library. }
procedure zrk_initializeunits; compilerproc;
procedure zrk_libinitializeunits; compilerproc;
procedure zrk_do_exit; compilerproc;
procedure zrk_lib_exit; compilerproc;

implementation

{$R-}{$Q-}{$I-}

{ System calls, non-local jumps and start-up data, in assembler. }
{$L syscall.o}
{$L setjmp.o}
{$L sysdata.o}

function zrk_sys_read(fd: Int64; buf: Pointer; count: SizeUInt): Int64; external name 'zrk_sys_read';
function zrk_sys_write(fd: Int64; buf: Pointer; count: SizeUInt): Int64; external name 'zrk_sys_write';
function zrk_sys_mmap(addr: Pointer; length: SizeUInt; prot, flags, fd, offset: Int64): Int64; external name 'zrk_sys_mmap';
function zrk_sys_munmap(addr: Pointer; length: SizeUInt): Int64; external name 'zrk_sys_munmap';
procedure zrk_sys_exit_group(status: Int64); external name 'zrk_sys_exit_group';
{ The address of the table of units' initializations and finalizations. }
function zrk_initfinal_table: Pointer; external name 'zrk_initfinal_table';
{ The argument count and the address of the argument pointers. }
function zrk_get_argc: Int64; external name 'zrk_get_argc';
function zrk_get_argv: PPointer; external name 'zrk_get_argv';
{ Calls the routine without parameters at p. }
procedure zrk_call_code(p: Pointer); external name 'zrk_call_code';

type
  { One row of the initialization table, and the table itself. }
  TInitFinalEntry = record
    init: Pointer;
    final: Pointer;
  end;
  PInitFinalEntry = ^TInitFinalEntry;
  TInitFinalTable = record
    count: SizeUInt;
    reserved: SizeUInt;
    entries: array[0..0] of TInitFinalEntry;
  end;
  PInitFinalTable = ^TInitFinalTable;

var
  { How many units' initializations have been started, so the exit runs
    the finalizations of exactly those. }
  units_initialized: SizeUInt;

{ Ends the program: finalizations, buffered output, exit status. }
procedure do_exit; forward;

function Odd(l: LongInt): Boolean;
begin
  Odd := (l and 1) <> 0;
end;

function Odd(l: Int64): Boolean;
begin
  Odd := (l and 1) <> 0;
end;

function Odd(l: LongWord): Boolean;
begin
  Odd := (l and 1) <> 0;
end;

function Odd(l: QWord): Boolean;
begin
  Odd := (l and 1) <> 0;
end;

{ ---------------------------------------------------------------------
  Memory }

procedure Move(const source; var dest; count: SizeInt);
var
  s, d: PByte;
  i: SizeInt;
begin
  if count <= 0 then exit;
  s := PByte(@source);
  d := PByte(@dest);
  if s = d then exit;
  if PtrUInt(d) < PtrUInt(s) then begin
    i := 0;
    while i < count do begin
      PByte(PtrUInt(d) + PtrUInt(i))^ := PByte(PtrUInt(s) + PtrUInt(i))^;
      i := i + 1;
    end;
  end else begin
    { The destination lies above: copy from the end so no byte is
      overwritten before it is read. }
    i := count;
    while i > 0 do begin
      i := i - 1;
      PByte(PtrUInt(d) + PtrUInt(i))^ := PByte(PtrUInt(s) + PtrUInt(i))^;
    end;
  end;
end;

procedure FillChar(var x; count: SizeInt; value: Byte);
var
  d: PtrUInt;
  i: SizeInt;
begin
  d := PtrUInt(@x);
  i := 0;
  while i < count do begin
    PByte(d + PtrUInt(i))^ := value;
    i := i + 1;
  end;
end;

{ The heap: blocks cut from areas mapped from the kernel, each after a
  16-byte header holding the block's size; freed blocks go to a list and
  are reused first fit. }
const
  heap_header = 16;
  heap_area_size = 1048576;
  prot_read_write = 3;
  map_private_anonymous = $22;

type
  PHeapBlock = ^THeapBlock;
  THeapBlock = record
    size: PtrUInt;
    next: PHeapBlock;
  end;

var
  heap_free: PHeapBlock;
  heap_next, heap_end: PtrUInt;

function heap_map(size: PtrUInt): PtrUInt;
var
  r: Int64;
begin
  r := zrk_sys_mmap(nil, size, prot_read_write, map_private_anonymous, -1, 0);
  if (r < 0) and (r > -4096) then
    heap_map := 0
  else
    heap_map := PtrUInt(r);
end;

{ A free block of at least size bytes, header included, or nil. }
function heap_take_free(size: PtrUInt): PHeapBlock;
var
  b, prev: PHeapBlock;
begin
  prev := nil;
  b := heap_free;
  while (b <> nil) and (b^.size < size) do begin
    prev := b;
    b := b^.next;
  end;
  if b <> nil then begin
    if prev = nil then
      heap_free := b^.next
    else
      prev^.next := b^.next;
  end;
  heap_take_free := b;
end;

function heap_take_new(size: PtrUInt): PHeapBlock;
var
  area, areasize: PtrUInt;
  b: PHeapBlock;
begin
  heap_take_new := nil;
  if heap_end - heap_next < size then begin
    areasize := heap_area_size;
    if size > areasize then
      areasize := (size + 4095) and not PtrUInt(4095);
    area := heap_map(areasize);
    if area = 0 then exit;
    { The rest of the old area becomes a free block when it is worth one. }
    if heap_end - heap_next >= 64 then begin
      b := PHeapBlock(heap_next);
      b^.size := heap_end - heap_next;
      b^.next := heap_free;
      heap_free := b;
    end;
    heap_next := area;
    heap_end := area + areasize;
  end;
  b := PHeapBlock(heap_next);
  b^.size := size;
  heap_next := heap_next + size;
  heap_take_new := b;
end;

function heap_get(size: PtrUInt): Pointer;
var
  need: PtrUInt;
  b: PHeapBlock;
begin
  heap_get := nil;
  if size = 0 then exit;
  need := (size + heap_header + 15) and not PtrUInt(15);
  b := heap_take_free(need);
  if b = nil then b := heap_take_new(need);
  if b = nil then RunError(203);
  heap_get := Pointer(PtrUInt(b) + heap_header);
end;

procedure heap_free_block(p: Pointer);
var
  b: PHeapBlock;
begin
  if p = nil then exit;
  b := PHeapBlock(PtrUInt(p) - heap_header);
  b^.next := heap_free;
  heap_free := b;
end;

function zrk_getmem(size: PtrUInt): Pointer;
begin
  Result := heap_get(size);
end;

procedure zrk_freemem(p: Pointer);
begin
  heap_free_block(p);
end;

procedure GetMem(var p: Pointer; size: PtrUInt);
begin
  p := heap_get(size);
end;

procedure FreeMem(p: Pointer);
begin
  heap_free_block(p);
end;

{ ---------------------------------------------------------------------
  Text output: the characters go to the file's buffer, which is written
  out when full, at a line end and at exit. }

procedure text_open(var t: TextRec; fd: LongInt; mode: LongInt);
begin
  t.Handle := fd;
  t.Mode := mode;
  t.BufSize := SizeOf(TextBuf);
  t.BufPos := 0;
  t.BufEnd := 0;
  t.BufPtr := @t.Buffer;
end;

procedure text_flush(var t: TextRec);
var
  done, n: SizeInt;
  r: Int64;
begin
  done := 0;
  n := t.BufPos;
  t.BufPos := 0;
  while done < n do begin
    r := zrk_sys_write(t.Handle, Pointer(PtrUInt(t.BufPtr) + PtrUInt(done)), PtrUInt(n - done));
    if r <= 0 then begin
      { Interrupted before anything was written: try again. }
      if r = -4 then continue;
      InOutRes := 101;
      exit;
    end;
    done := done + r;
  end;
end;

{ Whether the file takes output; otherwise InOutRes tells why not. }
function text_can_write(var t: TextRec): Boolean;
begin
  text_can_write := false;
  if InOutRes <> 0 then exit;
  if t.Mode = fmOutput then
    text_can_write := true
  else if t.Mode = fmInput then
    InOutRes := 105
  else
    InOutRes := 103;
end;

procedure text_put(var t: TextRec; p: PChar; n: SizeInt);
var
  i: SizeInt;
begin
  i := 0;
  while i < n do begin
    if t.BufPos >= t.BufSize then text_flush(t);
    t.BufPtr^[t.BufPos] := PChar(PtrUInt(p) + PtrUInt(i))^;
    t.BufPos := t.BufPos + 1;
    i := i + 1;
  end;
end;

procedure text_spaces(var t: TextRec; n: SizeInt);
var
  space: Char;
begin
  space := ' ';
  while n > 0 do begin
    text_put(t, @space, 1);
    n := n - 1;
  end;
end;

{ A field: the text right-aligned in width characters; a text longer than
  the width is written whole. }
procedure text_field(var t: TextRec; p: PChar; n: SizeInt; width: LongInt);
begin
  if width > n then text_spaces(t, width - n);
  text_put(t, p, n);
end;

{ A field the ISO way: a negative width is the text's own, and a text
  longer than the width is cut to it. }
procedure text_field_iso(var t: TextRec; p: PChar; n: SizeInt; width: LongInt);
begin
  if width >= 0 then
    if width < n then n := width;
  text_field(t, p, n, width);
end;

{ The decimal digits of v, with a minus sign when negative is set, at the
  end of buf; the result is the index of the first character. }
type
  TDigits = array[0..23] of Char;

function format_decimal(var buf: TDigits; v: QWord; negative: Boolean): SizeInt;
var
  i: SizeInt;
begin
  i := 24;
  repeat
    i := i - 1;
    buf[i] := Chr(Ord('0') + Byte(v mod 10));
    v := v div 10;
  until v = 0;
  if negative then begin
    i := i - 1;
    buf[i] := '-';
  end;
  format_decimal := i;
end;

function magnitude(l: ValSInt): QWord;
begin
  if l < 0 then
    { -(l + 1) + 1 stays in range for the lowest value too. }
    magnitude := QWord(-(l + 1)) + 1
  else
    magnitude := QWord(l);
end;

procedure write_sint(var t: TextRec; l: ValSInt; width: LongInt; iso: Boolean);
var
  buf: TDigits;
  first: SizeInt;
begin
  if not text_can_write(t) then exit;
  first := format_decimal(buf, magnitude(l), l < 0);
  if iso then
    text_field_iso(t, @buf[first], 24 - first, width)
  else
    text_field(t, @buf[first], 24 - first, width);
end;

procedure write_uint(var t: TextRec; l: ValUInt; width: LongInt; iso: Boolean);
var
  buf: TDigits;
  first: SizeInt;
begin
  if not text_can_write(t) then exit;
  first := format_decimal(buf, l, false);
  if iso then
    text_field_iso(t, @buf[first], 24 - first, width)
  else
    text_field(t, @buf[first], 24 - first, width);
end;

procedure write_shortstr(var t: TextRec; const s: ShortString; width: LongInt; iso: Boolean);
begin
  if not text_can_write(t) then exit;
  if iso then
    text_field_iso(t, @s[1], Ord(s[0]), width)
  else
    text_field(t, @s[1], Ord(s[0]), width);
end;

procedure write_char(var t: TextRec; c: Char; width: LongInt; iso: Boolean);
begin
  if not text_can_write(t) then exit;
  if iso then
    text_field_iso(t, @c, 1, width)
  else
    text_field(t, @c, 1, width);
end;

procedure write_boolean(var t: TextRec; b: Boolean; width: LongInt; iso: Boolean);
var
  s: ShortString;
begin
  if b then s := 'TRUE' else s := 'FALSE';
  write_shortstr(t, s, width, iso);
end;

function zrk_get_output: PText;
begin
  Result := @Output;
end;

function zrk_get_input: PText;
begin
  Result := @Input;
end;

procedure zrk_write_text_shortstr(len: LongInt; var f: Text; const s: ShortString);
begin
  write_shortstr(TextRec(f), s, len, false);
end;

procedure zrk_write_text_sint(len: LongInt; var f: Text; l: ValSInt);
begin
  write_sint(TextRec(f), l, len, false);
end;

procedure zrk_write_text_uint(len: LongInt; var f: Text; l: ValUInt);
begin
  write_uint(TextRec(f), l, len, false);
end;

procedure zrk_write_text_char(len: LongInt; var f: Text; c: Char);
begin
  write_char(TextRec(f), c, len, false);
end;

procedure zrk_write_text_boolean(len: LongInt; var f: Text; b: Boolean);
begin
  write_boolean(TextRec(f), b, len, false);
end;

procedure zrk_write_text_shortstr_iso(len: LongInt; var f: Text; const s: ShortString);
begin
  write_shortstr(TextRec(f), s, len, true);
end;

procedure zrk_write_text_sint_iso(len: LongInt; var f: Text; l: ValSInt);
begin
  write_sint(TextRec(f), l, len, true);
end;

procedure zrk_write_text_uint_iso(len: LongInt; var f: Text; l: ValUInt);
begin
  write_uint(TextRec(f), l, len, true);
end;

procedure zrk_write_text_char_iso(len: LongInt; var f: Text; c: Char);
begin
  write_char(TextRec(f), c, len, true);
end;

procedure zrk_write_text_boolean_iso(len: LongInt; var f: Text; b: Boolean);
begin
  write_boolean(TextRec(f), b, len, true);
end;

procedure zrk_write_end(var f: Text);
begin
end;

procedure zrk_writeln_end(var f: Text);
var
  eol: Char;
begin
  if not text_can_write(TextRec(f)) then exit;
  eol := LineEnding;
  text_put(TextRec(f), @eol, 1);
  text_flush(TextRec(f));
end;

{ ---------------------------------------------------------------------
  Run-time errors }

function hex_digit(v: PtrUInt): Char;
begin
  if v < 10 then
    hex_digit := Chr(Ord('0') + Byte(v))
  else
    hex_digit := Chr(Ord('A') + Byte(v - 10));
end;

{ Writes "Runtime error <errnum> at $<addr>" to standard error and ends the
  program with errnum as its exit status. }
procedure runerror_at(errnum: LongInt; addr: PtrUInt);
var
  msg: array[0..79] of Char;
  num: TDigits;
  n, first, i: SizeInt;
  text: ShortString;
begin
  text := 'Runtime error ';
  n := 0;
  for i := 1 to Ord(text[0]) do begin
    msg[n] := text[i];
    n := n + 1;
  end;
  first := format_decimal(num, magnitude(errnum), errnum < 0);
  for i := first to 23 do begin
    msg[n] := num[i];
    n := n + 1;
  end;
  text := ' at $';
  for i := 1 to Ord(text[0]) do begin
    msg[n] := text[i];
    n := n + 1;
  end;
  for i := 15 downto 0 do begin
    msg[n] := hex_digit((addr shr (i * 4)) and 15);
    n := n + 1;
  end;
  msg[n] := LineEnding;
  n := n + 1;
  zrk_sys_write(2, @msg, n);
  ExitCode := errnum;
  do_exit;
end;

{ The return address of the routine whose frame this is: the frame pointer
  points at the saved frame pointer, the link register follows it. }
function return_address(frame: Pointer): PtrUInt;
begin
  return_address := PPtrUInt(PtrUInt(frame) + 8)^;
end;

procedure RunError(errnum: Word);
begin
  runerror_at(errnum, return_address(Get_Frame));
end;

procedure zrk_rangeerror;
begin
  runerror_at(201, return_address(Get_Frame));
end;

procedure zrk_overflow;
begin
  runerror_at(215, return_address(Get_Frame));
end;

procedure zrk_divbyzero;
begin
  runerror_at(200, return_address(Get_Frame));
end;

procedure zrk_iocheck;
var
  l: LongInt;
begin
  if InOutRes = 0 then exit;
  l := InOutRes;
  InOutRes := 0;
  runerror_at(l, return_address(Get_Frame));
end;

{ ---------------------------------------------------------------------
  Short strings }

procedure zrk_shortstr_to_shortstr(var res: OpenString; const sstr: ShortString);
var
  len: SizeInt;
begin
  len := Ord(sstr[0]);
  if len > High(res) then len := High(res);
  Move(sstr[1], res[1], len);
  res[0] := Chr(len);
end;

procedure zrk_shortstr_concat(var dests: OpenString; const s1, s2: ShortString);
var
  l1, l2, room: SizeInt;
begin
  l1 := Ord(s1[0]);
  l2 := Ord(s2[0]);
  room := High(dests);
  if l1 > room then l1 := room;
  if l2 > room - l1 then l2 := room - l1;
  { The second part first: when it is the destination itself, it moves up
    before the first part overwrites its start. }
  Move(s2[1], dests[l1 + 1], l2);
  Move(s1[1], dests[1], l1);
  dests[0] := Chr(l1 + l2);
end;

function zrk_shortstr_compare(const left, right: ShortString): SizeInt;
var
  l, r, n, i: SizeInt;
  d: SizeInt;
begin
  l := Ord(left[0]);
  r := Ord(right[0]);
  n := l;
  if r < n then n := r;
  i := 1;
  while i <= n do begin
    d := SizeInt(Ord(left[i])) - SizeInt(Ord(right[i]));
    if d <> 0 then begin
      Result := d;
      exit;
    end;
    i := i + 1;
  end;
  Result := l - r;
end;

function zrk_shortstr_compare_equal(const left, right: ShortString): SizeInt;
var
  i, n: SizeInt;
begin
  Result := 1;
  n := Ord(left[0]);
  if n <> Ord(right[0]) then exit;
  for i := 1 to n do
    if left[i] <> right[i] then exit;
  Result := 0;
end;

procedure zrk_char_to_shortstr(var res: ShortString; const c: Char);
begin
  res[1] := c;
  res[0] := #1;
end;

{ ---------------------------------------------------------------------
  Arguments }

function ParamCount: LongInt;
begin
  ParamCount := zrk_get_argc - 1;
end;

function ParamStr(l: LongInt): ShortString;
var
  p: PChar;
  s: ShortString;
  n: SizeInt;
begin
  s := '';
  if (l >= 0) and (l < zrk_get_argc) then begin
    p := PPointer(PtrUInt(zrk_get_argv) + PtrUInt(l) * 8)^;
    n := 0;
    while (n < 255) and (PChar(PtrUInt(p) + PtrUInt(n))^ <> #0) do begin
      s[n + 1] := PChar(PtrUInt(p) + PtrUInt(n))^;
      n := n + 1;
    end;
    s[0] := Chr(n);
  end;
  ParamStr := s;
end;

{ ---------------------------------------------------------------------
  Start and end }

procedure call_code(p: Pointer);
begin
  if p <> nil then zrk_call_code(p);
end;

procedure open_standard_files;
begin
  text_open(TextRec(Input), 0, fmInput);
  text_open(TextRec(Output), 1, fmOutput);
  text_open(TextRec(StdErr), 2, fmOutput);
end;

procedure initialize_units;
var
  table: PInitFinalTable;
  count: SizeUInt;
begin
  open_standard_files;
  table := PInitFinalTable(zrk_initfinal_table);
  count := table^.count;
  while units_initialized < count do begin
    units_initialized := units_initialized + 1;
    call_code(PInitFinalEntry(PtrUInt(@table^.entries) +
      (units_initialized - 1) * SizeOf(TInitFinalEntry))^.init);
  end;
end;

procedure zrk_initializeunits;
begin
  initialize_units;
end;

procedure zrk_libinitializeunits;
begin
  initialize_units;
end;

{ The finalizations of the initialized units, last first; a finalization
  that ends the program itself does not run twice. }
procedure finalize_units;
var
  table: PInitFinalTable;
begin
  table := PInitFinalTable(zrk_initfinal_table);
  while units_initialized > 0 do begin
    units_initialized := units_initialized - 1;
    call_code(PInitFinalEntry(PtrUInt(@table^.entries) +
      units_initialized * SizeOf(TInitFinalEntry))^.final);
  end;
end;

procedure flush_standard_files;
begin
  if TextRec(Output).Mode = fmOutput then text_flush(TextRec(Output));
  if TextRec(StdErr).Mode = fmOutput then text_flush(TextRec(StdErr));
end;

procedure do_exit;
begin
  finalize_units;
  flush_standard_files;
  zrk_sys_exit_group(ExitCode);
end;

procedure zrk_do_exit;
begin
  do_exit;
end;

procedure zrk_lib_exit;
begin
  finalize_units;
  flush_standard_files;
end;

procedure Halt(errnum: LongInt);
begin
  ExitCode := errnum;
  do_exit;
end;

procedure Halt;
begin
  do_exit;
end;

end.
