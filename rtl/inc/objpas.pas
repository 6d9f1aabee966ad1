{ The additions of the object-oriented modes (objzrk, Delphi): Integer is 32 bits wide;
  the resource-string tables of the program. }
{$MODE OBJZRK}
unit objpas;

interface

type
  Integer = LongInt;
  PInteger = ^Integer;

const
  MaxInt = 2147483647;

type
  { Called for every resource string: its name (unit.name, lower case),
    its default value and hash; a non-empty result becomes its value. }
  TResourceIterator = function(Name, Value: AnsiString; Hash: LongInt; arg: Pointer): AnsiString;

{ Resource strings of every unit, or of one unit (its name in any case). }
procedure SetResourceStrings(SetFunction: TResourceIterator; arg: Pointer);
procedure SetUnitResourceStrings(const UnitName: AnsiString; SetFunction: TResourceIterator; arg: Pointer);
{ Every resource string back to its default value (FinalizeResourceTables
  also releases the values set at run time: the same). }
procedure ResetResourceTables;
procedure FinalizeResourceTables;
{ The number of resource-string tables (units with resource strings) and
  of resource strings in them. }
function ResourceStringTableCount: LongInt;
function ResourceStringCount(TableIndex: LongInt): LongInt;
{ The hash of a resource string's value, as the compiler computes it. }
function Hash(const S: AnsiString): LongWord;

implementation

type
  PResourceStringRecord = ^TResourceStringRecord;
  PPResourceStringRecord = ^PResourceStringRecord;
  { Per unit the cells that hold the addresses of its table's start record
    (the unit's name) and of its end. }
  TResourceStringTable = record
    TableStart: PPResourceStringRecord;
    TableEnd: PPResourceStringRecord;
  end;
  TResourceStringTables = record
    Count: SizeInt;
    Tables: array[0..0] of TResourceStringTable;
  end;
  PResourceStringTables = ^TResourceStringTables;
  PResourceStringTable = ^TResourceStringTable;

  { Per unit a list of typed constants whose values are resource strings:
    the address of the constant's string, the resource string's record;
    ended by nil. }
  PResStrInit = ^TResStrInit;
  TResStrInit = record
    Target: PAnsiString;
    Rec: PResourceStringRecord;
  end;
  PPResStrInit = ^PResStrInit;
  TResStrInitTables = record
    Count: SizeInt;
    Lists: array[0..0] of PResStrInit;
  end;

var
  ResourceStringTables: TResourceStringTables; external name 'ZRK_RESOURCESTRINGTABLES';
  ResStrInitTables: TResStrInitTables; external name 'ZRK_RESSTRINITTABLES';

{ The typed constants set from resource strings get their current values. }
procedure UpdateResourceStringRefs;
var
  i: LongInt;
  list: PPResStrInit;
  p: PResStrInit;
begin
  list := @ResStrInitTables.Lists;
  for i := 0 to ResStrInitTables.Count - 1 do
  begin
    p := list^;
    while p^.Target <> nil do
    begin
      p^.Target^ := p^.Rec^.CurrentValue;
      Inc(p);
    end;
    Inc(list);
  end;
end;

function TableAt(i: LongInt): PResourceStringTable;
begin
  TableAt := @PResourceStringTables(@ResourceStringTables)^.Tables;
  Inc(TableAt, i);
end;

function ResourceStringTableCount: LongInt;
begin
  ResourceStringTableCount := ResourceStringTables.Count;
end;

function ResourceStringCount(TableIndex: LongInt): LongInt;
var
  t: PResourceStringTable;
begin
  ResourceStringCount := 0;
  if (TableIndex < 0) or (TableIndex >= ResourceStringTables.Count) then Exit;
  t := TableAt(TableIndex);
  ResourceStringCount := (PtrUInt(t^.TableEnd^) - PtrUInt(t^.TableStart^)) div SizeOf(TResourceStringRecord) - 1;
end;

procedure SetTable(t: PResourceStringTable; SetFunction: TResourceIterator; arg: Pointer);
var
  p, e: PResourceStringRecord;
  s: AnsiString;
begin
  p := t^.TableStart^;
  e := t^.TableEnd^;
  Inc(p);
  while PtrUInt(p) < PtrUInt(e) do
  begin
    s := SetFunction(p^.Name, p^.DefaultValue, LongInt(p^.HashValue), arg);
    if s <> '' then
      p^.CurrentValue := s;
    Inc(p);
  end;
end;

procedure SetResourceStrings(SetFunction: TResourceIterator; arg: Pointer);
var
  i: LongInt;
begin
  for i := 0 to ResourceStringTables.Count - 1 do
    SetTable(TableAt(i), SetFunction, arg);
  UpdateResourceStringRefs;
end;

procedure SetUnitResourceStrings(const UnitName: AnsiString; SetFunction: TResourceIterator; arg: Pointer);
var
  i: LongInt;
  t: PResourceStringTable;
begin
  for i := 0 to ResourceStringTables.Count - 1 do
  begin
    t := TableAt(i);
    if UpCase(UnitName) = t^.TableStart^^.Name then
      SetTable(t, SetFunction, arg);
  end;
  UpdateResourceStringRefs;
end;

procedure ResetResourceTables;
var
  i: LongInt;
  t: PResourceStringTable;
  p, e: PResourceStringRecord;
begin
  for i := 0 to ResourceStringTables.Count - 1 do
  begin
    t := TableAt(i);
    p := t^.TableStart^;
    e := t^.TableEnd^;
    Inc(p);
    while PtrUInt(p) < PtrUInt(e) do
    begin
      p^.CurrentValue := p^.DefaultValue;
      Inc(p);
    end;
  end;
  UpdateResourceStringRefs;
end;

procedure FinalizeResourceTables;
begin
  ResetResourceTables;
end;

function Hash(const S: AnsiString): LongWord;
var
  i: SizeInt;
  g: LongWord;
begin
  Hash := 0;
  for i := 1 to Length(S) do
  begin
    Hash := (Hash shl 4) + Ord(S[i]);
    g := Hash and $F0000000;
    if g <> 0 then
    begin
      Hash := Hash xor (g shr 24);
      Hash := Hash xor g;
    end;
  end;
  if Hash = 0 then
    Hash := $FFFFFFFF;
end;

end.
