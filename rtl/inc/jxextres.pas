{ Resources in a file of the program's own (the external resource format,
  Darwin's -We): the resource tool writes the program's resource table
  into "<program>.aarch64.zrkres" instead of an object linked into the
  image.  This unit, which the compiler loads in place of jxintres, reads
  that file when the program starts: next to the executable (its name
  without extension, then ".aarch64.zrkres"), or in the Resources folder
  of the application bundle the executable is in (../Resources).  The
  system unit's FindResource and the others then find the resources in
  it.  A file that is missing, unreadable or not a whole table of this
  format gives a program without resources. }
unit jxextres;

interface

implementation

{ Windows keeps its resources in the image's resource section. }
{$ifndef WINDOWS}

const
  suffix = '.aarch64.zrkres';
  table_magic = $524B525A;
  header_size = 16;
  entry_size = 32;

var
  table: PByte;

function rd32(p: PByte): LongWord;
begin
  rd32 := LongWord(p[0]) or (LongWord(p[1]) shl 8) or (LongWord(p[2]) shl 16) or (LongWord(p[3]) shl 24);
end;

{ A text offset of an entry is 0 (a number) or the start of a text that
  ends within the file. }
function text_ok(t: PByte; size, offset: LongWord): Boolean;
begin
  text_ok := True;
  if offset = 0 then exit;
  text_ok := False;
  while offset < size do begin
    if t[offset] = 0 then begin
      text_ok := True;
      exit;
    end;
    offset := offset + 1;
  end;
end;

{ The header and every entry's names and data lie within the file. }
function table_ok(t: PByte; size: Int64): Boolean;
var
  count, i: LongWord;
  e: PByte;
begin
  table_ok := False;
  if (size < header_size) or (size > $7FFFFFFF) then exit;
  if (rd32(t) <> table_magic) or (rd32(t + 4) <> 1) then exit;
  count := rd32(t + 8);
  if count > (size - header_size) div entry_size then exit;
  i := 0;
  while i < count do begin
    e := t + header_size + i * entry_size;
    if not text_ok(t, size, rd32(e)) or not text_ok(t, size, rd32(e + 8)) then exit;
    if (rd32(e + 16) > size) or (rd32(e + 20) > size - rd32(e + 16)) then exit;
    i := i + 1;
  end;
  table_ok := True;
end;

{ The whole file into a block; nil when it cannot be read. }
function read_file(const name: ShortString; var size: Int64): PByte;
var
  f: File;
  got: Int64;
  p: PByte;
begin
  read_file := nil;
  Assign(f, name);
  FileMode := 0;
{$I-}
  Reset(f, 1);
  if IOResult <> 0 then exit;
  size := FileSize(f);
  if (IOResult <> 0) or (size <= 0) or (size > $7FFFFFFF) then begin
    Close(f);
    InOutRes := 0;
    exit;
  end;
  p := GetMem(size);
  BlockRead(f, p^, size, got);
  Close(f);
  if (IOResult <> 0) or (got <> size) then begin
    FreeMem(p);
    InOutRes := 0;
    exit;
  end;
{$I+}
  read_file := p;
end;

{ The executable's name with its extension replaced by the suffix, and the
  same name in the bundle's Resources folder. }
procedure candidates(var beside, bundle: ShortString);
var
  exe: ShortString;
  i, slash, dot: LongInt;
begin
  exe := ParamStr(0);
  slash := 0;
  dot := 0;
  for i := 1 to Length(exe) do
    if exe[i] = '/' then begin
      slash := i;
      dot := 0;
    end else if exe[i] = '.' then
      dot := i;
  if dot > slash + 1 then exe := Copy(exe, 1, dot - 1);
  beside := exe + suffix;
  bundle := Copy(exe, 1, slash) + '../Resources/' + Copy(exe, slash + 1, 255) + suffix;
end;

procedure load;
var
  beside, bundle: ShortString;
  size: Int64;
  oldmode: Byte;
begin
  oldmode := FileMode;
  candidates(beside, bundle);
  table := read_file(beside, size);
  if table = nil then table := read_file(bundle, size);
  FileMode := oldmode;
  if table = nil then exit;
  if not table_ok(table, size) then begin
    FreeMem(table);
    table := nil;
    exit;
  end;
  ExternalResourceTable := table;
end;

initialization
  load;
finalization
  ExternalResourceTable := nil;
  if table <> nil then FreeMem(table);
{$endif}
end.
