{ Reading the type information of classes: the published properties of a
  class and its ancestors, found by name, read and written through their
  fields or accessor methods. }
unit typinfo;

{$mode objzrk}
{$H+}

interface

type
  TOrdType = (otSByte, otUByte, otSWord, otUWord, otSLong, otULong, otSQWord, otUQWord);

  PTypeInfo = ^TTypeInfo;
  PPTypeInfo = ^PTypeInfo;
  TTypeInfo = packed record
    Kind: TTypeKind;
    Name: ShortString;
  end;

  { One published property: its type, the read, write and stored accesses
    (a field offset, a code address or a slot offset, as PropProcs says:
    bits 0-1 read, 2-3 write, 4-5 stored; 0 field, 1 routine, 2 virtual
    routine, 3 constant; bit 6 indexed), index, default value, the index of
    its name among the class's property names, and its name. }
  PPropInfo = ^TPropInfo;
  TPropInfo = packed record
    PropTypeRef: PPTypeInfo;
    GetProc: CodePointer;
    SetProc: CodePointer;
    StoredProc: CodePointer;
    Index: LongInt;
    Default: LongInt;
    NameIndex: SmallInt;
    PropProcs: Byte;
    PropAttributes: Pointer;
    Name: ShortString;
  end;

{ The type data: what follows the kind and the name, at the next multiple
  of 8, after the attribute table pointer. }
function GetTypeData(typeinfo: PTypeInfo): Pointer;
{ The type of a property. }
function PropType(propinfo: PPropInfo): PTypeInfo;

{ The published property of that name (letter case ignored) of the class
  or its nearest ancestor that has one; nil when there is none. }
function GetPropInfo(typeinfo: PTypeInfo; const propname: ShortString): PPropInfo;
function GetPropInfo(aclass: TClass; const propname: ShortString): PPropInfo;
function GetPropInfo(instance: TObject; const propname: ShortString): PPropInfo;
{ The number of published properties of the class and its ancestors. }
function GetPropCount(aclass: TClass): LongInt;

{ Ordinal properties (integers, characters, enumerations, booleans, sets
  up to 32 elements, class instances). }
function GetOrdProp(instance: TObject; propinfo: PPropInfo): Int64;
function GetOrdProp(instance: TObject; const propname: ShortString): Int64;
procedure SetOrdProp(instance: TObject; propinfo: PPropInfo; value: Int64);
procedure SetOrdProp(instance: TObject; const propname: ShortString; value: Int64);
{ String properties (short and long strings). }
function GetStrProp(instance: TObject; propinfo: PPropInfo): AnsiString;
function GetStrProp(instance: TObject; const propname: ShortString): AnsiString;
procedure SetStrProp(instance: TObject; propinfo: PPropInfo; const value: AnsiString);
procedure SetStrProp(instance: TObject; const propname: ShortString; const value: AnsiString);

implementation

type
  { The class body: its class record, the parent's type information, the
    number of property names, the unit name, then the property table (a
    16-bit count and the properties, each at a multiple of 8). }
  PClassData = ^TClassData;
  TClassData = packed record
    ClassType: TClass;
    ParentInfoRef: PPTypeInfo;
    PropCount: Word;
    UnitName: ShortString;
  end;

  PAnsiString = ^AnsiString;
  TGetInt = function(self: TObject): Int64;
  TGetIntIndex = function(self: TObject; index: LongInt): Int64;
  TSetInt = procedure(self: TObject; value: Int64);
  TSetIntIndex = procedure(self: TObject; index: LongInt; value: Int64);
  TGetAnsi = function(self: TObject): AnsiString;
  TGetAnsiIndex = function(self: TObject; index: LongInt): AnsiString;
  TSetAnsi = procedure(self: TObject; const value: AnsiString);
  TSetAnsiIndex = procedure(self: TObject; index: LongInt; const value: AnsiString);
  TGetShort = function(self: TObject): ShortString;
  TGetShortIndex = function(self: TObject; index: LongInt): ShortString;
  TSetShort = procedure(self: TObject; const value: ShortString);
  TSetShortIndex = procedure(self: TObject; index: LongInt; const value: ShortString);

function align8(p: PtrUInt): PtrUInt;
begin
  Result := (p + 7) and not PtrUInt(7);
end;

function GetTypeData(typeinfo: PTypeInfo): Pointer;
begin
  Result := Pointer(align8(PtrUInt(typeinfo) + 2 + Length(typeinfo^.Name)) + SizeOf(Pointer));
end;

function PropType(propinfo: PPropInfo): PTypeInfo;
begin
  if propinfo^.PropTypeRef <> nil then
    Result := propinfo^.PropTypeRef^
  else
    Result := nil;
end;

function class_typeinfo(aclass: TClass): PTypeInfo;
begin
  Result := PTypeInfo(aclass.ClassInfo);
end;

function GetPropInfo(typeinfo: PTypeInfo; const propname: ShortString): PPropInfo;
var
  data: PClassData;
  p: PtrUInt;
  i, count: LongInt;
begin
  while (typeinfo <> nil) and (typeinfo^.Kind = tkClass) do
  begin
    data := PClassData(GetTypeData(typeinfo));
    p := align8(PtrUInt(@data^.UnitName) + 1 + Length(data^.UnitName));
    count := PWord(p)^;
    p := align8(p + 2);
    for i := 1 to count do
    begin
      if zrk_sametext(PPropInfo(p)^.Name, propname) then
      begin
        Result := PPropInfo(p);
        Exit;
      end;
      p := align8(PtrUInt(@PPropInfo(p)^.Name) + 1 + Length(PPropInfo(p)^.Name));
    end;
    if data^.ParentInfoRef <> nil then
      typeinfo := data^.ParentInfoRef^
    else
      typeinfo := nil;
  end;
  Result := nil;
end;

function GetPropInfo(aclass: TClass; const propname: ShortString): PPropInfo;
begin
  Result := GetPropInfo(class_typeinfo(aclass), propname);
end;

function GetPropInfo(instance: TObject; const propname: ShortString): PPropInfo;
begin
  Result := GetPropInfo(instance.ClassType, propname);
end;

function GetPropCount(aclass: TClass): LongInt;
begin
  Result := PClassData(GetTypeData(class_typeinfo(aclass)))^.PropCount;
end;

{ The code address of a routine access: its own, or the one in the slot. }
function access_code(instance: TObject; proc: CodePointer; kind: Byte): CodePointer;
begin
  if kind = 2 then
    Result := PPointer(PByte(PPointer(instance)^) + PtrUInt(proc))^
  else
    Result := proc;
end;

{ The width of an ordinal value of the type, in bytes. }
function ord_size(typeinfo: PTypeInfo): LongInt;
begin
  case typeinfo^.Kind of
    tkInt64, tkQWord, tkClass, tkPointer, tkClassRef:
      Result := 8;
    tkInteger, tkChar, tkWChar, tkEnumeration, tkBool:
      Result := 1 shl (PByte(GetTypeData(typeinfo))^ shr 1);
    tkSet:
      Result := PLongInt(align8(PtrUInt(GetTypeData(typeinfo)) + 1))^;
  else
    Result := 4;
  end;
end;

{ The value of the low size bytes of v, sign-extended for signed kinds. }
function ord_value(typeinfo: PTypeInfo; v: Int64): Int64;
var
  signed: Boolean;
begin
  signed := (typeinfo^.Kind in [tkInteger, tkEnumeration, tkBool, tkChar, tkWChar]) and
    not Odd(PByte(GetTypeData(typeinfo))^);
  case ord_size(typeinfo) of
    1: if signed then Result := ShortInt(v) else Result := Byte(v);
    2: if signed then Result := SmallInt(v) else Result := Word(v);
    4: if signed then Result := LongInt(v) else Result := LongWord(v);
  else
    Result := v;
  end;
end;

function GetOrdProp(instance: TObject; propinfo: PPropInfo): Int64;
var
  typeinfo: PTypeInfo;
  field: PByte;
  code: CodePointer;
begin
  typeinfo := PropType(propinfo);
  case propinfo^.PropProcs and 3 of
    0:
      begin
        field := PByte(instance) + PtrUInt(propinfo^.GetProc);
        case ord_size(typeinfo) of
          1: Result := field^;
          2: Result := PWord(field)^;
          4: Result := PLongWord(field)^;
        else
          Result := PInt64(field)^;
        end;
      end;
    1, 2:
      begin
        code := access_code(instance, propinfo^.GetProc, propinfo^.PropProcs and 3);
        if (propinfo^.PropProcs and $40) <> 0 then
          Result := TGetIntIndex(code)(instance, propinfo^.Index)
        else
          Result := TGetInt(code)(instance);
      end;
  else
    Result := 0;
  end;
  Result := ord_value(typeinfo, Result);
end;

function GetOrdProp(instance: TObject; const propname: ShortString): Int64;
begin
  Result := GetOrdProp(instance, GetPropInfo(instance, propname));
end;

procedure SetOrdProp(instance: TObject; propinfo: PPropInfo; value: Int64);
var
  field: PByte;
  code: CodePointer;
  kind: Byte;
begin
  kind := (propinfo^.PropProcs shr 2) and 3;
  case kind of
    0:
      begin
        field := PByte(instance) + PtrUInt(propinfo^.SetProc);
        case ord_size(PropType(propinfo)) of
          1: field^ := Byte(value);
          2: PWord(field)^ := Word(value);
          4: PLongWord(field)^ := LongWord(value);
        else
          PInt64(field)^ := value;
        end;
      end;
    1, 2:
      begin
        code := access_code(instance, propinfo^.SetProc, kind);
        if (propinfo^.PropProcs and $40) <> 0 then
          TSetIntIndex(code)(instance, propinfo^.Index, value)
        else
          TSetInt(code)(instance, value);
      end;
  end;
end;

procedure SetOrdProp(instance: TObject; const propname: ShortString; value: Int64);
begin
  SetOrdProp(instance, GetPropInfo(instance, propname), value);
end;

function GetStrProp(instance: TObject; propinfo: PPropInfo): AnsiString;
var
  code: CodePointer;
  indexed, short: Boolean;
begin
  Result := '';
  short := PropType(propinfo)^.Kind = tkSString;
  indexed := (propinfo^.PropProcs and $40) <> 0;
  case propinfo^.PropProcs and 3 of
    0:
      if short then
        Result := PShortString(PByte(instance) + PtrUInt(propinfo^.GetProc))^
      else
        Result := PAnsiString(PByte(instance) + PtrUInt(propinfo^.GetProc))^;
    1, 2:
      begin
        code := access_code(instance, propinfo^.GetProc, propinfo^.PropProcs and 3);
        if short then
        begin
          if indexed then
            Result := TGetShortIndex(code)(instance, propinfo^.Index)
          else
            Result := TGetShort(code)(instance);
        end
        else if indexed then
          Result := TGetAnsiIndex(code)(instance, propinfo^.Index)
        else
          Result := TGetAnsi(code)(instance);
      end;
  end;
end;

function GetStrProp(instance: TObject; const propname: ShortString): AnsiString;
begin
  Result := GetStrProp(instance, GetPropInfo(instance, propname));
end;

procedure SetStrProp(instance: TObject; propinfo: PPropInfo; const value: AnsiString);
var
  code: CodePointer;
  kind: Byte;
  indexed, short: Boolean;
begin
  short := PropType(propinfo)^.Kind = tkSString;
  indexed := (propinfo^.PropProcs and $40) <> 0;
  kind := (propinfo^.PropProcs shr 2) and 3;
  case kind of
    0:
      if short then
        PShortString(PByte(instance) + PtrUInt(propinfo^.SetProc))^ := value
      else
        PAnsiString(PByte(instance) + PtrUInt(propinfo^.SetProc))^ := value;
    1, 2:
      begin
        code := access_code(instance, propinfo^.SetProc, kind);
        if short then
        begin
          if indexed then
            TSetShortIndex(code)(instance, propinfo^.Index, value)
          else
            TSetShort(code)(instance, value);
        end
        else if indexed then
          TSetAnsiIndex(code)(instance, propinfo^.Index, value)
        else
          TSetAnsi(code)(instance, value);
      end;
  end;
end;

procedure SetStrProp(instance: TObject; const propname: ShortString; const value: AnsiString);
begin
  SetStrProp(instance, GetPropInfo(instance, propname), value);
end;

end.
