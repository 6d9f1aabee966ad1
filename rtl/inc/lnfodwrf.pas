{ Line information for backtraces (-gl): on a run-time error, and so on an
  unhandled exception, the return addresses of the frames that led there
  are written to standard error with the routine (from the program's
  symbol table) and the file and line (from its DWARF line table).  The
  program reads its own file, once, when the first backtrace is written:
  an ELF file, or on Windows the PE image (or DLL) that holds this unit,
  whose sections with long names are named in its COFF string table and
  whose routines are the function table's, named by the COFF symbols at
  their starts; its DWARF addresses are those of its preferred image base,
  so an image loaded elsewhere has its addresses moved back first. }
unit lnfodwrf;

interface

implementation

function sys_openat(dirfd: Int64; path: PChar; flags, mode: Int64): Int64; external name 'zrk_sys_openat';
function sys_read(fd: Int64; buf: Pointer; count: SizeUInt): Int64; external name 'zrk_sys_read';
function sys_write(fd: Int64; buf: Pointer; count: SizeUInt): Int64; external name 'zrk_sys_write';
function sys_lseek(fd: Int64; offset: Int64; whence: Int64): Int64; external name 'zrk_sys_lseek';
function sys_close(fd: Int64): Int64; external name 'zrk_sys_close';

{$ifdef MSWINDOWS}
function k32_GetModuleFileNameW(module: Pointer; buf: Pointer; size: LongWord): LongWord;
  external 'kernel32.dll' name 'GetModuleFileNameW';
function k32_WideCharToMultiByte(cp, flags: LongWord; wide: Pointer; widelen: LongInt; buf: Pointer;
  size: LongInt; defchar, useddef: Pointer): LongInt; external 'kernel32.dll' name 'WideCharToMultiByte';
function k32_RtlLookupFunctionEntry(pc: PtrUInt; var base: PtrUInt; history: Pointer): Pointer;
  external 'kernel32.dll' name 'RtlLookupFunctionEntry';
{$endif}

const
  max_frames = 64;

var
  image: PtrUInt;          { the program file in memory, 0 when unread }
  image_size: PtrUInt;
  tried: Boolean;
  line_start, line_size: PtrUInt;   { .debug_line }
  sym_start, sym_size: PtrUInt;     { .symtab }
  str_start, str_size: PtrUInt;     { its string table }
  { What the addresses of the running image are more than those the file
    gives (0 for an image where it was linked to be). }
  slide: PtrUInt;
{$ifdef MSWINDOWS}
  own_base: PtrUInt;               { where the image is }
  sections: PtrUInt;               { its section table in the file }
  section_count: PtrUInt;
{$endif}

function rd8(p: PtrUInt): Byte;
begin
  rd8 := PByte(p)^;
end;

function rd16(p: PtrUInt): Word;
begin
  rd16 := Word(rd8(p)) or (Word(rd8(p + 1)) shl 8);
end;

function rd32(p: PtrUInt): LongWord;
begin
  rd32 := LongWord(rd16(p)) or (LongWord(rd16(p + 2)) shl 16);
end;

function rd64(p: PtrUInt): QWord;
begin
  rd64 := QWord(rd32(p)) or (QWord(rd32(p + 4)) shl 32);
end;

function uleb(var p: PtrUInt): QWord;
var
  shift: LongInt;
  b: Byte;
  r: QWord;
begin
  r := 0;
  shift := 0;
  repeat
    b := rd8(p);
    p := p + 1;
    if shift < 64 then r := r or (QWord(b and $7F) shl shift);
    shift := shift + 7;
  until b < $80;
  uleb := r;
end;

function sleb(var p: PtrUInt): Int64;
var
  shift: LongInt;
  b: Byte;
  r: Int64;
begin
  r := 0;
  shift := 0;
  repeat
    b := rd8(p);
    p := p + 1;
    if shift < 64 then r := r or (Int64(b and $7F) shl shift);
    shift := shift + 7;
  until b < $80;
  if (shift < 64) and ((b and $40) <> 0) then r := r or (Int64(-1) shl shift);
  sleb := r;
end;

procedure put(const s: ShortString);
begin
  sys_write(2, @s[1], Ord(s[0]));
end;

{ The texts of a frame line are put together in a short string: what does
  not fit is cut. }
procedure add(var s: ShortString; const t: ShortString);
var
  i: LongInt;
begin
  for i := 1 to Ord(t[0]) do begin
    if Ord(s[0]) = 255 then exit;
    s[0] := Chr(Ord(s[0]) + 1);
    s[Ord(s[0])] := t[i];
  end;
end;

{ The n characters at p. }
procedure add_chars(var s: ShortString; p, n: PtrUInt);
var
  i: PtrUInt;
begin
  i := 0;
  while (i < n) and (Ord(s[0]) < 255) do begin
    s[0] := Chr(Ord(s[0]) + 1);
    s[Ord(s[0])] := Chr(rd8(p + i));
    i := i + 1;
  end;
end;

procedure add_text(var s: ShortString; p: PtrUInt);
var
  n: PtrUInt;
begin
  n := 0;
  while rd8(p + n) <> 0 do n := n + 1;
  add_chars(s, p, n);
end;

procedure add_hex(var s: ShortString; v: QWord);
var
  h: ShortString;
  i: LongInt;
  d: Byte;
begin
  h[0] := Chr(16);
  for i := 0 to 15 do begin
    d := Byte((v shr (i * 4)) and 15);
    if d < 10 then h[16 - i] := Chr(Ord('0') + d) else h[16 - i] := Chr(Ord('A') + d - 10);
  end;
  add(s, h);
end;

procedure add_dec(var s: ShortString; v: QWord);
var
  d: ShortString;
begin
  Str(v, d);
  add(s, d);
end;

function same_text(p: PtrUInt; const s: ShortString): Boolean;
var
  i: LongInt;
begin
  same_text := False;
  for i := 1 to Ord(s[0]) do
    if rd8(p + PtrUInt(i - 1)) <> Ord(s[i]) then exit;
  same_text := rd8(p + Ord(s[0])) = 0;
end;

{ Reads the file at path (nil-terminated) into image; false when it cannot. }
function read_file(path: PChar): Boolean;
var
  fd, size, got, done: Int64;
begin
  read_file := False;
  fd := sys_openat(-100, path, 0, 0);
  if fd < 0 then exit;
  size := sys_lseek(fd, 0, 2);
  sys_lseek(fd, 0, 0);
  if size < 64 then begin
    sys_close(fd);
    exit;
  end;
  image := PtrUInt(SysGetMem(size));
  done := 0;
  while done < size do begin
    got := sys_read(fd, Pointer(image + PtrUInt(done)), size - done);
    if got <= 0 then break;
    done := done + got;
  end;
  sys_close(fd);
  if done <> size then begin
    FreeMem(Pointer(image));
    image := 0;
    exit;
  end;
  image_size := size;
  read_file := True;
end;

{$ifndef MSWINDOWS}
{ Reads the program file and finds its sections. }
procedure load_image;
var
  path: array[0..15] of Char;
  shoff, sh, names, shnum, shentsize, strndx, i, name: PtrUInt;
begin
  tried := True;
  path := '/proc/self/exe';
  path[14] := #0;
  if not read_file(@path[0]) then exit;
  if rd32(image) <> $464C457F then begin
    image := 0;
    exit;
  end;
  shoff := rd64(image + $28);
  shentsize := rd16(image + $3A);
  shnum := rd16(image + $3C);
  strndx := rd16(image + $3E);
  if (shoff = 0) or (shoff + shnum * shentsize > image_size) then exit;
  names := image + rd64(image + shoff + strndx * shentsize + 24);
  for i := 0 to shnum - 1 do begin
    sh := image + shoff + i * shentsize;
    name := names + rd32(sh);
    if same_text(name, '.debug_line') then begin
      line_start := image + rd64(sh + 24);
      line_size := rd64(sh + 32);
    end else if rd32(sh + 4) = 2 then begin
      { the symbol table and, by its link, its strings }
      sym_start := image + rd64(sh + 24);
      sym_size := rd64(sh + 32);
      str_start := image + rd64(image + shoff + rd32(sh + 40) * shentsize + 24);
      str_size := rd64(image + shoff + rd32(sh + 40) * shentsize + 32);
    end;
  end;
end;

{ The routine whose code holds addr (0 when none): its symbol's name. }
function find_routine(addr: PtrUInt): PtrUInt;
var
  p, value, size: PtrUInt;
begin
  find_routine := 0;
  p := sym_start;
  while p + 24 <= sym_start + sym_size do begin
    if (rd8(p + 4) and 15) = 2 then begin
      value := rd64(p + 8);
      size := rd64(p + 16);
      if (addr >= value) and (addr < value + size) and (rd32(p) < str_size) then begin
        find_routine := str_start + rd32(p);
        exit;
      end;
    end;
    p := p + 24;
  end;
end;

{ The name of the routine find_routine gave: where and how long. }
procedure routine_name(r: PtrUInt; var name, len: PtrUInt);
begin
  name := r;
  len := 0;
  while (name + len < str_start + str_size) and (rd8(name + len) <> 0) do len := len + 1;
end;
{$else}
{ Whether the section header at sh has the name s: in its 8 bytes, or for
  a longer name "/" and the name's decimal offset in the string table. }
function section_named(sh: PtrUInt; const s: ShortString): Boolean;
var
  i, ofs: PtrUInt;
  c: Byte;
begin
  section_named := False;
  if rd8(sh) = Ord('/') then begin
    ofs := 0;
    for i := 1 to 7 do begin
      c := rd8(sh + i);
      if (c < Ord('0')) or (c > Ord('9')) then break;
      ofs := ofs * 10 + (c - Ord('0'));
    end;
    if (str_start = 0) or (ofs + Ord(s[0]) >= str_size) then exit;
    section_named := same_text(str_start + ofs, s);
    exit;
  end;
  for i := 1 to Ord(s[0]) do
    if rd8(sh + i - 1) <> Ord(s[i]) then exit;
  section_named := (Ord(s[0]) = 8) or (rd8(sh + Ord(s[0])) = 0);
end;

{ Reads the image that holds this unit and finds its sections. }
procedure load_image;
var
  wide: array[0..1023] of WideChar;
  path: array[0..4095] of Char;
  n: LongWord;
  pe, coff, opt, sh, i, symptr, nsyms: PtrUInt;
begin
  tried := True;
  own_base := 0;
  if k32_RtlLookupFunctionEntry(PtrUInt(@add_hex), own_base, nil) = nil then exit;
  n := k32_GetModuleFileNameW(Pointer(own_base), @wide[0], Length(wide));
  if (n = 0) or (n >= Length(wide)) then exit;
  if k32_WideCharToMultiByte(65001, 0, @wide[0], n + 1, @path[0], SizeOf(path), nil, nil) <= 0 then exit;
  if not read_file(@path[0]) then exit;
  pe := rd32(image + $3C);
  if (rd16(image) <> $5A4D) or (pe + 24 > image_size) or (rd32(image + pe) <> $4550) then begin
    image := 0;
    exit;
  end;
  coff := image + pe + 4;
  opt := coff + 20;
  section_count := rd16(coff + 2);
  sections := opt + rd16(coff + 16);
  if (rd16(opt) <> $20B) or (sections + section_count * 40 > image + image_size) then begin
    image := 0;
    exit;
  end;
  { The addresses in the file are those of its preferred base. }
  slide := own_base - rd64(opt + 24);
  symptr := rd32(coff + 8);
  nsyms := rd32(coff + 12);
  if (symptr <> 0) and (symptr + nsyms * 18 + 4 <= image_size) then begin
    sym_start := image + symptr;
    sym_size := nsyms * 18;
    str_start := sym_start + sym_size;
    str_size := rd32(str_start);
    if symptr + sym_size + str_size > image_size then str_size := 0;
  end;
  for i := 0 to section_count - 1 do begin
    sh := sections + i * 40;
    if section_named(sh, '.debug_line') and (rd32(sh + 20) + rd32(sh + 16) <= image_size) then begin
      line_start := image + rd32(sh + 20);
      line_size := rd32(sh + 8);
      if line_size > rd32(sh + 16) then line_size := rd32(sh + 16);
    end;
  end;
end;

{ The name of the routine find_routine gave: where and how long. }
procedure routine_name(r: PtrUInt; var name, len: PtrUInt);
var
  limit: PtrUInt;
begin
  if rd32(r) = 0 then begin
    name := str_start + rd32(r + 4);
    limit := str_start + str_size;
  end else begin
    name := r;
    limit := r + 8;
  end;
  len := 0;
  while (name + len < limit) and (rd8(name + len) <> 0) do len := len + 1;
end;
{ Whether the name of the COFF symbol at r is a Pascal routine's (has
  "_$$_"). }
function pascal_name(r: PtrUInt): Boolean;
var
  name, len, i: PtrUInt;
begin
  pascal_name := True;
  routine_name(r, name, len);
  i := 0;
  while i + 4 <= len do begin
    if (rd8(name + i) = Ord('_')) and (rd8(name + i + 1) = Ord('$')) and (rd8(name + i + 2) = Ord('$')) and
       (rd8(name + i + 3) = Ord('_')) then
      exit;
    i := i + 1;
  end;
  pascal_name := False;
end;

{ The routine whose code holds addr (an address of the file's): the COFF
  symbol at the start of its function table entry, 0 when there is none. }
function find_routine(addr: PtrUInt): PtrUInt;
var
  entry: PLongWord;
  base, start, p, sec: PtrUInt;
  secnum: SmallInt;
begin
  find_routine := 0;
  base := 0;
  entry := k32_RtlLookupFunctionEntry(addr + slide, base, nil);
  if (entry = nil) or (base <> own_base) then exit;
  start := entry^;
  p := sym_start;
  while p + 18 <= sym_start + sym_size do begin
    secnum := SmallInt(rd16(p + 12));
    if (secnum > 0) and (PtrUInt(secnum) <= section_count) and ((rd8(p + 16) = 2) or (rd8(p + 16) = 3)) then begin
      sec := sections + PtrUInt(secnum - 1) * 40;
      { Of the names at the start, a routine's own (the main program is
        also PASCALMAIN) goes first. }
      if (rd32(sec + 12) + rd32(p + 8) = start) and ((find_routine = 0) or pascal_name(p)) then begin
        find_routine := p;
        if pascal_name(p) then exit;
      end;
    end;
    p := p + 18 * (1 + rd8(p + 17));
  end;
end;

{$endif}

{ A routine's name from its assembler name: the part after the last
  "_$$_" up to the parameters ("P$PROG_$$_LEAF$LONGINT" gives LEAF). }
procedure add_routine(var s: ShortString; r: PtrUInt);
var
  name, n, from, i: PtrUInt;
begin
  routine_name(r, name, n);
  from := 0;
  i := 0;
  while i + 4 <= n do begin
    if (rd8(name + i) = Ord('_')) and (rd8(name + i + 1) = Ord('$')) and (rd8(name + i + 2) = Ord('$')) and
       (rd8(name + i + 3) = Ord('_')) then from := i + 4;
    i := i + 1;
  end;
  i := from;
  while (i < n) and (rd8(name + i) <> Ord('$')) do i := i + 1;
  if i > from then add_chars(s, name + from, i - from) else add_chars(s, name, n);
end;

{ The file name and line of the row that covers addr, from the line
  programs of every compile unit. }
function find_line(addr: PtrUInt; var fname: PtrUInt; var line: LongInt): Boolean;
var
  u, uend, hdr, prog, p, files, f: PtrUInt;
  version: Word;
  mininst, opbase, linerange, op, sub: Byte;
  linebase: LongInt;
  a, prev_a: PtrUInt;
  file_nr, prev_file, len, k: QWord;
  ln, prev_ln: Int64;
  have_prev: Boolean;
  lengths: PtrUInt;
begin
  find_line := False;
  u := line_start;
  while u + 4 < line_start + line_size do begin
    uend := u + 4 + rd32(u);
    version := rd16(u + 4);
    hdr := u + 10;
    prog := hdr + rd32(u + 6);
    mininst := rd8(hdr);
    p := hdr + 1;
    if version >= 4 then p := p + 1;
    p := p + 1;  { default_is_stmt }
    linebase := ShortInt(rd8(p));
    linerange := rd8(p + 1);
    opbase := rd8(p + 2);
    lengths := p + 3;
    p := lengths + opbase - 1;
    while rd8(p) <> 0 do begin  { include directories }
      while rd8(p) <> 0 do p := p + 1;
      p := p + 1;
    end;
    files := p + 1;
    if (version < 2) or (version > 4) or (linerange = 0) then begin
      u := uend;
      continue;
    end;
    p := prog;
    a := 0;
    file_nr := 1;
    ln := 1;
    have_prev := False;
    prev_a := 0;
    prev_file := 1;
    prev_ln := 0;
    while p < uend do begin
      op := rd8(p);
      p := p + 1;
      if op >= opbase then begin
        a := a + ((op - opbase) div linerange) * mininst;
        ln := ln + linebase + (op - opbase) mod linerange;
      end else
        case op of
          0: begin
            len := uleb(p);
            sub := rd8(p);
            if sub = 2 then a := rd64(p + 1);
            p := p + len;
            if sub = 1 then begin
              if have_prev and (addr >= prev_a) and (addr < a) then break;
              have_prev := False;
              a := 0;
              file_nr := 1;
              ln := 1;
            end;
            continue;
          end;
          1: ;
          2: begin
            a := a + uleb(p) * mininst;
            continue;
          end;
          3: begin
            ln := ln + sleb(p);
            continue;
          end;
          4: begin
            file_nr := uleb(p);
            continue;
          end;
          8: begin
            a := a + ((255 - opbase) div linerange) * mininst;
            continue;
          end;
          9: begin
            a := a + rd16(p);
            p := p + 2;
            continue;
          end;
          else begin
            for k := 1 to rd8(lengths + op - 1) do uleb(p);
            continue;
          end;
        end;
      { a row }
      if have_prev and (addr >= prev_a) and (addr < a) then break;
      have_prev := True;
      prev_a := a;
      prev_file := file_nr;
      prev_ln := ln;
    end;
    if have_prev and (p < uend) and (addr >= prev_a) and (addr < a) then begin
      f := files;
      k := 1;
      while (rd8(f) <> 0) and (k < prev_file) do begin
        while rd8(f) <> 0 do f := f + 1;
        f := f + 1;
        uleb(f);
        uleb(f);
        uleb(f);
        k := k + 1;
      end;
      if rd8(f) = 0 then exit;
      fname := f;
      line := LongInt(prev_ln);
      find_line := True;
      exit;
    end;
    u := uend;
  end;
end;

{ One frame: the address, the routine and the line of its code.  For a
  return address the call before it is what the row describes. }
function frame_text(addr: PtrUInt; call: Boolean): ShortString;
var
  name, fname, look: PtrUInt;
  line: LongInt;
begin
  if not tried then load_image;
  frame_text := '  $';
  add_hex(frame_text, addr);
  { A return address: the call before it is what the row describes. }
  look := addr - slide;
  if call and (look >= 4) then look := look - 4;
  if image <> 0 then begin
    name := find_routine(look);
    if name <> 0 then begin
      add(frame_text, '  ');
      add_routine(frame_text, name);
    end;
    if find_line(look, fname, line) then begin
      add(frame_text, ',  line ');
      add_dec(frame_text, QWord(line));
      add(frame_text, ' of ');
      add_text(frame_text, fname);
    end;
  end;
end;

procedure put_frame(addr: PtrUInt; call: Boolean);
begin
  put(frame_text(addr, call) + LineEnding);
end;

function return_address_text(addr: CodePointer): ShortString;
begin
  return_address_text := frame_text(PtrUInt(addr), True);
end;

procedure print_backtrace(addr: CodePointer);
var
  frame, caller: Pointer;
  n: LongInt;
  started: Boolean;
  target: PtrUInt;
{$ifdef MSWINDOWS}
  base: PtrUInt;
  first: LongInt;
{$endif}
begin
  if not tried then load_image;
  { Up to the frame that returns to addr, or into the routine of addr (an
    exception's address is where its raise statement starts), then every
    caller. }
  target := 0;
  if (image <> 0) and (addr <> nil) then target := find_routine(PtrUInt(addr) - slide);
{$ifdef MSWINDOWS}
  { An exception nothing handled: its frames as they were when it was
    raised. }
  if (UnhandledBacktraceCount > 0) and (addr = UnhandledBacktrace[0]) then begin
    { Where it was raised, then its callers: those of the routine of the
      raise when the frames go through it (a run-time error made an
      exception by the routines it called), else all. }
    put_frame(PtrUInt(addr), False);
    first := 1;
    if image <> 0 then
      for n := UnhandledBacktraceCount - 1 downto 1 do
        if (target <> 0) and (find_routine(PtrUInt(UnhandledBacktrace[n]) - slide - 4) = target) then first := n + 1;
    for n := first to UnhandledBacktraceCount - 1 do begin
      if k32_RtlLookupFunctionEntry(PtrUInt(UnhandledBacktrace[n]) - 4, base, nil) = nil then break;
      put_frame(PtrUInt(UnhandledBacktrace[n]), True);
    end;
    exit;
  end;
{$endif}
  frame := get_frame;
  started := False;
  n := 0;
  while (frame <> nil) and (n < max_frames) do begin
    caller := get_caller_addr(frame);
    if caller = nil then break;
{$ifdef MSWINDOWS}
    { The system's code that started the program or thread: no routine of
      an image with a function table. }
    if started and (k32_RtlLookupFunctionEntry(PtrUInt(caller) - 4, base, nil) = nil) then break;
{$endif}
    if not started then
      started := (caller = addr) or ((target <> 0) and (find_routine(PtrUInt(caller) - slide - 4) = target));
    if started then put_frame(PtrUInt(caller), True);
    frame := get_caller_frame(frame);
    n := n + 1;
  end;
  if not started and (addr <> nil) then put_frame(PtrUInt(addr), False);
end;

initialization
  BackTraceProc := @print_backtrace;
  BackTraceStrFunc := @return_address_text;
end.
