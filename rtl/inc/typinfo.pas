{ Reading the type information the compiler writes: the data of each kind
  of type, the names and values of enumerations, sets as text, and the
  published properties of a class and its ancestors, found by name or
  listed, read and written through their fields or accessor methods. }
unit typinfo;

{$mode objzrk}
{$H+}

interface

uses sysutils;

{$packenum 1}
type
  TOrdType = (otSByte, otUByte, otSWord, otUWord, otSLong, otULong, otSQWord, otUQWord);
  TFloatType = (ftSingle, ftDouble, ftExtended, ftComp, ftCurr, ftFloat128);
  TMethodKind = (mkProcedure, mkFunction, mkConstructor, mkDestructor, mkClassProcedure,
    mkClassFunction, mkClassConstructor, mkClassDestructor, mkOperatorOverload);
{$packenum default}

  TTypeKinds = set of TTypeKind;

const
  tkAny = [Low(TTypeKind)..High(TTypeKind)];
  tkMethods = [tkMethod];
  tkProperties = tkAny - tkMethods - [tkUnknown];
  tkStrings = [tkSString, tkLString, tkAString, tkWString, tkUString];

  { How a property's value is read, written or asked whether it is stored
    (two bits each of TPropInfo.PropProcs): through a field, a routine, a
    virtual routine (by its slot), or a constant. }
  ptField = 0;
  ptStatic = 1;
  ptVirtual = 2;
  ptConst = 3;

type
  { The flags of an interface (bits of TTypeData.IntfFlags). }
  TIntfFlag = (ifHasGuid, ifDispInterface, ifDispatch, ifHasStrGUID);

type
  PTypeInfo = ^TTypeInfo;
  PPTypeInfo = ^PTypeInfo;
  TTypeInfo = packed record
    Kind: TTypeKind;
    Name: ShortString;
  end;

  { What follows the kind, the name and the attribute table pointer (at the
    next multiple of 8 after the name), by kind:
    - ordinals, enumerations and sets: the ordinal kind, then at offset 8
      the bounds (32-bit, or 64-bit for Int64 and QWord); an enumeration
      then has the reference to its base type (nil unless it is a subrange
      of another enumeration) and the names of its elements as short
      strings one after the other, then the unit name; a set has its size
      in bytes, the reference to its element type and the element of its
      bit 0;
    - floating point: the kind of floating point number;
    - short strings: the maximum length; ANSI strings: the code page;
    - classes: the class, the parent's type information, the number of
      property names of the class and its ancestors and the unit name, then
      the property table;
    - class references and pointers: the type referred to;
    - method pointers: the method kind and the number of parameters;
    - interfaces: the parent, flags (TIntfFlag: ifHasGuid,
      ifDispInterface, ifHasStrGUID for a CORBA identifier), the GUID and
      the unit name;
    - dynamic arrays: the element size, the element type, its variant type
      code, the element type when it is managed, the unit name. }
  PTypeData = ^TTypeData;
  TTypeData = packed record
    case TTypeKind of
      tkUnknown, tkInteger, tkChar, tkEnumeration, tkBool, tkWChar, tkSet, tkInt64, tkQWord: (
        OrdType: TOrdType;
        OrdPad: array[1..7] of Byte;
        case TTypeKind of
          tkInteger, tkChar, tkEnumeration, tkBool, tkWChar: (
            MinValue, MaxValue: LongInt;
            BaseTypeRef: PPTypeInfo;
            NameList: ShortString);
          tkSet: (
            SetSize: SizeInt;
            CompTypeRef: PPTypeInfo;
            { The element that bit 0 stands for (packed sets start at
              the byte of their lowest element). }
            SetBase: SizeInt);
          tkInt64: (
            MinInt64Value, MaxInt64Value: Int64);
          tkQWord: (
            MinQWordValue, MaxQWordValue: QWord));
      tkFloat: (
        FloatType: TFloatType);
      tkSString: (
        MaxLength: Byte);
      tkAString: (
        CodePage: Word);
      tkClass: (
        ClassType: TClass;
        ParentInfoRef: PPTypeInfo;
        PropCount: SmallInt;
        UnitName: ShortString);
      tkClassRef: (
        InstanceTypeRef: PPTypeInfo);
      tkPointer: (
        RefTypeRef: PPTypeInfo);
      tkMethod: (
        MethodKind: TMethodKind;
        ParamCount: Byte);
      tkInterface, tkInterfaceRaw: (
        IntfParentRef: PPTypeInfo;
        IntfFlags: Byte;
        IntfPad: array[1..3] of Byte;
        GUID: TGUID;
        IntfUnit: ShortString);
      tkDynArray: (
        ElSize: SizeUInt;
        ElTypeRef: PPTypeInfo;
        VarType: LongInt;
        ElPad: LongInt;
        ElType2Ref: PPTypeInfo;
        DynUnitName: ShortString);
  end;

  { One published property: its type, the read, write and stored accesses
    (a field offset, a code address or a slot offset, as PropProcs says:
    bits 0-1 read, 2-3 write, 4-5 stored, each ptField, ptStatic, ptVirtual
    or ptConst; bit 6 indexed), index, default value, the index of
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

  PPropList = ^TPropList;
  TPropList = array[0..16379] of PPropInfo;

  { A property not found, or read or written as a kind it is not. }
  EPropertyError = class(Exception) end;

{ The type data of a type's information. }
function GetTypeData(typeinfo: PTypeInfo): PTypeData;

{ The name of an enumeration's (or boolean's) value: '' for a value
  outside the type; the decimal text for other ordinal types. }
function GetEnumName(typeinfo: PTypeInfo; value: LongInt): string;
{ The value of an enumeration's element of that name (letter case
  ignored), -1 when there is none. }
function GetEnumValue(typeinfo: PTypeInfo; const name: string): LongInt;
{ The number of names of an enumeration (of a subrange: its own). }
function GetEnumNameCount(typeinfo: PTypeInfo): LongInt;

{ A set as the names of its elements separated by commas (in brackets
  when asked), and back; StringToSet raises EPropertyError for a name that
  is no element of the set's type.  value points at the set's SetSize
  bytes, bit i of them (bit i mod 8 of byte i div 8) standing for the
  element SetBase + i.  The LongInt forms hold the set's first 32 bits. }
function SetToString(typeinfo: PTypeInfo; value: Pointer; brackets: Boolean = False): string;
function SetToString(propinfo: PPropInfo; value: Pointer; brackets: Boolean = False): string;
procedure StringToSet(typeinfo: PTypeInfo; const value: string; result: Pointer);
procedure StringToSet(propinfo: PPropInfo; const value: string; result: Pointer);
function SetToString(typeinfo: PTypeInfo; value: LongInt; brackets: Boolean = False): string;
function SetToString(propinfo: PPropInfo; value: LongInt; brackets: Boolean = False): string;
function StringToSet(typeinfo: PTypeInfo; const value: string): LongInt;
function StringToSet(propinfo: PPropInfo; const value: string): LongInt;

{ The type of a property. }
function PropType(propinfo: PPropInfo): PTypeInfo;
{ The kind of a published property's type (EPropertyError when there is
  no such property). }
function PropType(instance: TObject; const propname: string): TTypeKind;
function PropType(aclass: TClass; const propname: string): TTypeKind;
function PropIsType(instance: TObject; const propname: string; kind: TTypeKind): Boolean;
function PropIsType(aclass: TClass; const propname: string; kind: TTypeKind): Boolean;
function IsPublishedProp(instance: TObject; const propname: string): Boolean;
function IsPublishedProp(aclass: TClass; const propname: string): Boolean;

{ Whether a property's value is to be stored, as its stored clause says
  (a constant, a boolean field or a method; True without a clause). }
function IsStoredProp(instance: TObject; propinfo: PPropInfo): Boolean;
function IsStoredProp(instance: TObject; const propname: ShortString): Boolean;

{ The published property of that name (letter case ignored) of the class
  or its nearest ancestor that has one; nil when there is none. }
function GetPropInfo(typeinfo: PTypeInfo; const propname: ShortString): PPropInfo;
function GetPropInfo(aclass: TClass; const propname: ShortString): PPropInfo;
function GetPropInfo(instance: TObject; const propname: ShortString): PPropInfo;
{ The number of published property names of the class and its ancestors. }
function GetPropCount(aclass: TClass): LongInt;
function GetPropCount(typeinfo: PTypeInfo): LongInt;

{ The published properties of a class and its ancestors, one per name (a
  redeclared property by its nearest declaration), at the index of their
  name: the list has room for GetPropCount entries. }
procedure GetPropInfos(typeinfo: PTypeInfo; proplist: PPropList);
{ The published properties whose type is of one of the kinds, sorted by
  name when asked, into proplist when it is not nil; the result is their
  number. }
function GetPropList(typeinfo: PTypeInfo; kinds: TTypeKinds; proplist: PPropList;
  sorted: Boolean = True): LongInt;
{ All published properties in a list made with GetMem (nil when there are
  none; the caller frees it with FreeMem); the result is their number. }
function GetPropList(typeinfo: PTypeInfo; out proplist: PPropList): LongInt;
function GetPropList(instance: TObject; out proplist: PPropList): LongInt;

{ Ordinal properties (integers, characters, enumerations, booleans, sets
  up to 32 elements, class instances). }
function GetOrdProp(instance: TObject; propinfo: PPropInfo): Int64;
function GetOrdProp(instance: TObject; const propname: ShortString): Int64;
procedure SetOrdProp(instance: TObject; propinfo: PPropInfo; value: Int64);
procedure SetOrdProp(instance: TObject; const propname: ShortString; value: Int64);
function GetInt64Prop(instance: TObject; propinfo: PPropInfo): Int64;
function GetInt64Prop(instance: TObject; const propname: ShortString): Int64;
procedure SetInt64Prop(instance: TObject; propinfo: PPropInfo; value: Int64);
procedure SetInt64Prop(instance: TObject; const propname: ShortString; value: Int64);
{ Enumeration properties by the names of their values. }
function GetEnumProp(instance: TObject; propinfo: PPropInfo): string;
function GetEnumProp(instance: TObject; const propname: ShortString): string;
procedure SetEnumProp(instance: TObject; propinfo: PPropInfo; const value: string);
procedure SetEnumProp(instance: TObject; const propname: ShortString; const value: string);
{ Set properties as text (SetToString). }
function GetSetProp(instance: TObject; propinfo: PPropInfo; brackets: Boolean = False): string;
function GetSetProp(instance: TObject; const propname: ShortString; brackets: Boolean = False): string;
procedure SetSetProp(instance: TObject; propinfo: PPropInfo; const value: string);
procedure SetSetProp(instance: TObject; const propname: ShortString; const value: string);
{ Class-instance properties. }
function GetObjectProp(instance: TObject; propinfo: PPropInfo): TObject;
function GetObjectProp(instance: TObject; const propname: ShortString): TObject;
procedure SetObjectProp(instance: TObject; propinfo: PPropInfo; value: TObject);
procedure SetObjectProp(instance: TObject; const propname: ShortString; value: TObject);
function GetObjectPropClass(instance: TObject; const propname: ShortString): TClass;
{ String properties (short and long strings). }
function GetStrProp(instance: TObject; propinfo: PPropInfo): AnsiString;
function GetStrProp(instance: TObject; const propname: ShortString): AnsiString;
procedure SetStrProp(instance: TObject; propinfo: PPropInfo; const value: AnsiString);
procedure SetStrProp(instance: TObject; const propname: ShortString; const value: AnsiString);
{ Wide and Unicode string properties (GetStrProp and SetStrProp also
  take them, converted). }
function GetWideStrProp(instance: TObject; propinfo: PPropInfo): WideString;
function GetWideStrProp(instance: TObject; const propname: ShortString): WideString;
procedure SetWideStrProp(instance: TObject; propinfo: PPropInfo; const value: WideString);
procedure SetWideStrProp(instance: TObject; const propname: ShortString; const value: WideString);
function GetUnicodeStrProp(instance: TObject; propinfo: PPropInfo): UnicodeString;
function GetUnicodeStrProp(instance: TObject; const propname: ShortString): UnicodeString;
procedure SetUnicodeStrProp(instance: TObject; propinfo: PPropInfo; const value: UnicodeString);
procedure SetUnicodeStrProp(instance: TObject; const propname: ShortString; const value: UnicodeString);
{ Floating-point and currency properties. }
function GetFloatProp(instance: TObject; propinfo: PPropInfo): Extended;
function GetFloatProp(instance: TObject; const propname: ShortString): Extended;
procedure SetFloatProp(instance: TObject; propinfo: PPropInfo; value: Extended);
procedure SetFloatProp(instance: TObject; const propname: ShortString; value: Extended);
{ Method-pointer properties. }
function GetMethodProp(instance: TObject; propinfo: PPropInfo): TMethod;
function GetMethodProp(instance: TObject; const propname: ShortString): TMethod;
procedure SetMethodProp(instance: TObject; propinfo: PPropInfo; const value: TMethod);
procedure SetMethodProp(instance: TObject; const propname: ShortString; const value: TMethod);
{ Interface properties (the reference counts are kept). }
function GetInterfaceProp(instance: TObject; propinfo: PPropInfo): IInterface;
function GetInterfaceProp(instance: TObject; const propname: ShortString): IInterface;
procedure SetInterfaceProp(instance: TObject; propinfo: PPropInfo; const value: IInterface);
procedure SetInterfaceProp(instance: TObject; const propname: ShortString; const value: IInterface);
{ Variant properties. }
function GetVariantProp(instance: TObject; propinfo: PPropInfo): Variant;
function GetVariantProp(instance: TObject; const propname: ShortString): Variant;
procedure SetVariantProp(instance: TObject; propinfo: PPropInfo; const value: Variant);
procedure SetVariantProp(instance: TObject; const propname: ShortString; const value: Variant);

{ A published property's value as a variant: integers, characters and
  class instances as integers, enumerations and sets as their names when
  strings are preferred (else as integers), booleans, floating-point,
  64-bit and string values as such, variants as they are; and back (a
  string for an enumeration or a set is read as names).  EPropertyError
  for an unknown property and for the kinds a variant cannot carry
  (method pointers, interfaces, records). }
function GetPropValue(instance: TObject; const propname: string; preferstrings: Boolean = True): Variant;
procedure SetPropValue(instance: TObject; const propname: string; const value: Variant);

{ Custom attributes.  A type's information and a published property each
  point to a table of the attributes written in front of them: per
  attribute its class, the constructor named, the routine that makes the
  object (the constructor called with the arguments as written) and the
  arguments' constant data. }
type
  TAttributeProc = function: TCustomAttribute;
  PAttributeEntry = ^TAttributeEntry;
  TAttributeEntry = record
    AttrType: PPTypeInfo;
    AttrCtor: CodePointer;
    AttrProc: TAttributeProc;
    ArgLen: Word;
    ArgData: Pointer;
  end;
  PAttributeTable = ^TAttributeTable;
  TAttributeTable = record
    AttributeCount: Word;
    AttributesList: array[0..$FFFF] of TAttributeEntry;
  end;

{ The attribute table of a type (nil when it has no attributes). }
function GetAttributeTable(typeinfo: PTypeInfo): PAttributeTable;
{ A new object of attribute number index (from 0) of the table, which the
  caller frees; nil when the table has no such attribute. }
function GetAttribute(table: PAttributeTable; index: Word): TCustomAttribute;
{ The same for the attributes of a published property. }
function GetPropAttribute(propinfo: PPropInfo; index: Word): TCustomAttribute;

implementation

uses variants;

type
  PClassData = PTypeData;

  PAnsiString = ^AnsiString;
  PWideString = ^WideString;
  PUnicodeString = ^UnicodeString;
  PSingle = ^Single;
  PDouble = ^Double;
  PCurrency = ^Currency;
  PInterface = ^IInterface;
  TMethodPtr = procedure of object;
  PMethodPtr = ^TMethodPtr;

  { The shapes of accessor methods, called with the instance as their
    first parameter and the index (of an indexed property) next. }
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
  TGetBool = function(self: TObject): Boolean;
  TGetBoolIndex = function(self: TObject; index: LongInt): Boolean;
  TGetWide = function(self: TObject): WideString;
  TGetWideIndex = function(self: TObject; index: LongInt): WideString;
  TSetWide = procedure(self: TObject; const value: WideString);
  TSetWideIndex = procedure(self: TObject; index: LongInt; const value: WideString);
  TGetUnicode = function(self: TObject): UnicodeString;
  TGetUnicodeIndex = function(self: TObject; index: LongInt): UnicodeString;
  TSetUnicode = procedure(self: TObject; const value: UnicodeString);
  TSetUnicodeIndex = procedure(self: TObject; index: LongInt; const value: UnicodeString);
  TGetSingle = function(self: TObject): Single;
  TGetSingleIndex = function(self: TObject; index: LongInt): Single;
  TSetSingle = procedure(self: TObject; value: Single);
  TSetSingleIndex = procedure(self: TObject; index: LongInt; value: Single);
  TGetDouble = function(self: TObject): Double;
  TGetDoubleIndex = function(self: TObject; index: LongInt): Double;
  TSetDouble = procedure(self: TObject; value: Double);
  TSetDoubleIndex = procedure(self: TObject; index: LongInt; value: Double);
  TGetCurr = function(self: TObject): Currency;
  TGetCurrIndex = function(self: TObject; index: LongInt): Currency;
  TSetCurr = procedure(self: TObject; value: Currency);
  TSetCurrIndex = procedure(self: TObject; index: LongInt; value: Currency);
  TGetMethod = function(self: TObject): TMethodPtr;
  TGetMethodIndex = function(self: TObject; index: LongInt): TMethodPtr;
  TSetMethod = procedure(self: TObject; value: TMethodPtr);
  TSetMethodIndex = procedure(self: TObject; index: LongInt; value: TMethodPtr);
  TGetIntf = function(self: TObject): IInterface;
  TGetIntfIndex = function(self: TObject; index: LongInt): IInterface;
  TSetIntf = procedure(self: TObject; const value: IInterface);
  TSetIntfIndex = procedure(self: TObject; index: LongInt; const value: IInterface);
  TGetVariant = function(self: TObject): Variant;
  TGetVariantIndex = function(self: TObject; index: LongInt): Variant;
  TSetVariant = procedure(self: TObject; const value: Variant);
  TSetVariantIndex = procedure(self: TObject; index: LongInt; const value: Variant);

function align8(p: PtrUInt): PtrUInt;
begin
  Result := (p + 7) and not PtrUInt(7);
end;

function GetTypeData(typeinfo: PTypeInfo): PTypeData;
begin
  Result := PTypeData(align8(PtrUInt(typeinfo) + 2 + Length(typeinfo^.Name)) + SizeOf(Pointer));
end;

function GetAttributeTable(typeinfo: PTypeInfo): PAttributeTable;
begin
  if typeinfo = nil then
    Result := nil
  else
    Result := PPointer(align8(PtrUInt(typeinfo) + 2 + Length(typeinfo^.Name)))^;
end;

function GetAttribute(table: PAttributeTable; index: Word): TCustomAttribute;
begin
  if (table = nil) or (index >= table^.AttributeCount) then
    Result := nil
  else
    Result := table^.AttributesList[index].AttrProc();
end;

function GetPropAttribute(propinfo: PPropInfo; index: Word): TCustomAttribute;
begin
  if propinfo = nil then
    Result := nil
  else
    Result := GetAttribute(PAttributeTable(propinfo^.PropAttributes), index);
end;

function deref(ref: PPTypeInfo): PTypeInfo;
begin
  if ref <> nil then
    Result := ref^
  else
    Result := nil;
end;

procedure property_error(const propname: string);
begin
  raise EPropertyError.Create('Unknown property: "' + propname + '"');
end;

procedure kind_error(propinfo: PPropInfo);
begin
  raise EPropertyError.Create('Invalid property type for "' + propinfo^.Name + '"');
end;

{ --- enumerations and sets }

{ The enumeration whose record holds the names of all elements: the base
  type of a subrange of an enumeration. }
function enum_base(typeinfo: PTypeInfo): PTypeInfo;
begin
  Result := typeinfo;
  if (Result^.Kind = tkEnumeration) and (deref(GetTypeData(Result)^.BaseTypeRef) <> nil) then
    Result := deref(GetTypeData(Result)^.BaseTypeRef);
end;

function GetEnumName(typeinfo: PTypeInfo; value: LongInt): string;
var
  data: PTypeData;
  p: PShortString;
  i: LongInt;
begin
  Result := '';
  if typeinfo = nil then Exit;
  case typeinfo^.Kind of
    tkEnumeration:
      begin
        data := GetTypeData(enum_base(typeinfo));
        if (value < data^.MinValue) or (value > data^.MaxValue) then Exit;
        p := @data^.NameList;
        for i := data^.MinValue to value - 1 do
          p := PShortString(PByte(p) + 1 + Length(p^));
        Result := p^;
      end;
    tkBool:
      if value = 0 then
        Result := 'False'
      else if value = 1 then
        Result := 'True';
    tkInteger, tkChar, tkWChar:
      Result := IntToStr(value);
  end;
end;

function GetEnumValue(typeinfo: PTypeInfo; const name: string): LongInt;
var
  data: PTypeData;
  p: PShortString;
  i, code: LongInt;
begin
  Result := -1;
  if typeinfo = nil then Exit;
  case typeinfo^.Kind of
    tkEnumeration:
      begin
        data := GetTypeData(enum_base(typeinfo));
        p := @data^.NameList;
        for i := data^.MinValue to data^.MaxValue do
        begin
          if zrk_sametext(p^, name) then
          begin
            Result := i;
            Exit;
          end;
          p := PShortString(PByte(p) + 1 + Length(p^));
        end;
      end;
    tkBool:
      if zrk_sametext('False', name) then
        Result := 0
      else if zrk_sametext('True', name) then
        Result := 1;
    tkInteger:
      begin
        Val(name, i, code);
        if code = 0 then Result := i;
      end;
  end;
end;

function GetEnumNameCount(typeinfo: PTypeInfo): LongInt;
var
  data: PTypeData;
begin
  Result := 0;
  if typeinfo = nil then Exit;
  if typeinfo^.Kind = tkBool then
    Result := 2
  else if typeinfo^.Kind = tkEnumeration then
  begin
    data := GetTypeData(typeinfo);
    Result := data^.MaxValue - data^.MinValue + 1;
  end;
end;

{ The type of a set's elements. }
function set_element_type(typeinfo: PTypeInfo): PTypeInfo;
begin
  Result := nil;
  if (typeinfo <> nil) and (typeinfo^.Kind = tkSet) then
    Result := deref(GetTypeData(typeinfo)^.CompTypeRef);
end;

{ The set type's size in bytes and the element of its bit 0. }
procedure set_shape(typeinfo: PTypeInfo; out size, base: SizeInt);
begin
  if (typeinfo <> nil) and (typeinfo^.Kind = tkSet) then
  begin
    size := GetTypeData(typeinfo)^.SetSize;
    base := GetTypeData(typeinfo)^.SetBase;
  end
  else
  begin
    size := 4;
    base := 0;
  end;
end;

function set_element_name(element: PTypeInfo; e: SizeInt): string;
begin
  if (element <> nil) and (element^.Kind in [tkEnumeration, tkBool]) then
    Result := GetEnumName(element, LongInt(e))
  else
    Result := IntToStr(e);
end;

{ The elements of the first bits bits at value. }
function set_to_text(typeinfo: PTypeInfo; value: PByte; bits: SizeInt; brackets: Boolean): string;
var
  element: PTypeInfo;
  size, base, i: SizeInt;
begin
  Result := '';
  element := set_element_type(typeinfo);
  set_shape(typeinfo, size, base);
  for i := 0 to bits - 1 do
    if (value[i shr 3] and (1 shl (i and 7))) <> 0 then
    begin
      if Result <> '' then Result := Result + ',';
      Result := Result + set_element_name(element, base + i);
    end;
  if brackets then Result := '[' + Result + ']';
end;

{ The element named by name (a number for elements that are no
  enumeration), or raises EPropertyError when the set's type has no such
  element. }
function set_element_value(element: PTypeInfo; const name: string): SizeInt;
var
  e, code: LongInt;
  ok: Boolean;
begin
  if (element <> nil) and (element^.Kind in [tkEnumeration, tkBool]) then
    e := GetEnumValue(element, name)
  else
  begin
    Val(name, e, code);
    if code <> 0 then e := -1;
  end;
  ok := e >= 0;
  if ok and (element <> nil) and (element^.Kind in [tkEnumeration, tkInteger, tkChar, tkWChar]) then
    ok := (e >= GetTypeData(element)^.MinValue) and (e <= GetTypeData(element)^.MaxValue);
  if not ok then
    raise EPropertyError.Create('Invalid set element: "' + name + '"');
  Result := e;
end;

{ The set of the elements named in value (separated by commas, in
  brackets or not) into the first bits bits at result, which are cleared
  first; EPropertyError for an element that is not among those bits. }
procedure text_to_set(typeinfo: PTypeInfo; const value: string; result: PByte; bits: SizeInt);
var
  element: PTypeInfo;
  size, base, bit: SizeInt;
  i, start, stop: LongInt;
  name: string;
begin
  FillChar(result^, (bits + 7) shr 3, 0);
  element := set_element_type(typeinfo);
  set_shape(typeinfo, size, base);
  i := 1;
  stop := Length(value);
  if (stop > 0) and (value[1] = '[') then i := 2;
  if (stop >= i) and (value[stop] = ']') then Dec(stop);
  while i <= stop do
  begin
    while (i <= stop) and (value[i] = ' ') do Inc(i);
    start := i;
    while (i <= stop) and (value[i] <> ',') do Inc(i);
    name := Copy(value, start, i - start);
    while (name <> '') and (name[Length(name)] = ' ') do SetLength(name, Length(name) - 1);
    Inc(i);
    if name = '' then Continue;
    bit := set_element_value(element, name) - base;
    if (bit < 0) or (bit >= bits) then
      raise EPropertyError.Create('Invalid set element: "' + name + '"');
    result[bit shr 3] := result[bit shr 3] or (1 shl (bit and 7));
  end;
end;

function SetToString(typeinfo: PTypeInfo; value: Pointer; brackets: Boolean): string;
var
  size, base: SizeInt;
begin
  set_shape(typeinfo, size, base);
  Result := set_to_text(typeinfo, value, size * 8, brackets);
end;

function SetToString(propinfo: PPropInfo; value: Pointer; brackets: Boolean): string;
begin
  Result := SetToString(PropType(propinfo), value, brackets);
end;

procedure StringToSet(typeinfo: PTypeInfo; const value: string; result: Pointer);
var
  size, base: SizeInt;
begin
  set_shape(typeinfo, size, base);
  text_to_set(typeinfo, value, result, size * 8);
end;

procedure StringToSet(propinfo: PPropInfo; const value: string; result: Pointer);
begin
  StringToSet(PropType(propinfo), value, result);
end;

function SetToString(typeinfo: PTypeInfo; value: LongInt; brackets: Boolean): string;
begin
  Result := set_to_text(typeinfo, @value, 32, brackets);
end;

function SetToString(propinfo: PPropInfo; value: LongInt; brackets: Boolean): string;
begin
  Result := SetToString(PropType(propinfo), value, brackets);
end;

function StringToSet(typeinfo: PTypeInfo; const value: string): LongInt;
begin
  text_to_set(typeinfo, value, @Result, 32);
end;

function StringToSet(propinfo: PPropInfo; const value: string): LongInt;
begin
  Result := StringToSet(PropType(propinfo), value);
end;

{ --- finding properties }

function PropType(propinfo: PPropInfo): PTypeInfo;
begin
  Result := deref(propinfo^.PropTypeRef);
end;

function class_typeinfo(aclass: TClass): PTypeInfo;
begin
  Result := PTypeInfo(aclass.ClassInfo);
end;

{ The property table of a class's information: a 16-bit count, then the
  properties, each at a multiple of 8. }
function first_prop(data: PTypeData; out count: LongInt): PPropInfo;
var
  p: PtrUInt;
begin
  p := align8(PtrUInt(@data^.UnitName) + 1 + Length(data^.UnitName));
  count := PWord(p)^;
  Result := PPropInfo(align8(p + 2));
end;

function next_prop(prop: PPropInfo): PPropInfo;
begin
  Result := PPropInfo(align8(PtrUInt(@prop^.Name) + 1 + Length(prop^.Name)));
end;

function parent_info(data: PTypeData): PTypeInfo;
begin
  Result := deref(data^.ParentInfoRef);
end;

function GetPropInfo(typeinfo: PTypeInfo; const propname: ShortString): PPropInfo;
var
  data: PTypeData;
  prop: PPropInfo;
  i, count: LongInt;
begin
  while (typeinfo <> nil) and (typeinfo^.Kind = tkClass) do
  begin
    data := GetTypeData(typeinfo);
    prop := first_prop(data, count);
    for i := 1 to count do
    begin
      if zrk_sametext(prop^.Name, propname) then
      begin
        Result := prop;
        Exit;
      end;
      prop := next_prop(prop);
    end;
    typeinfo := parent_info(data);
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

{ The property of that name, or EPropertyError. }
function find_prop(instance: TObject; const propname: ShortString): PPropInfo;
begin
  Result := GetPropInfo(instance, propname);
  if Result = nil then property_error(propname);
end;

function find_class_prop(aclass: TClass; const propname: ShortString): PPropInfo;
begin
  Result := GetPropInfo(aclass, propname);
  if Result = nil then property_error(propname);
end;

function PropType(instance: TObject; const propname: string): TTypeKind;
begin
  Result := PropType(find_prop(instance, propname))^.Kind;
end;

function PropType(aclass: TClass; const propname: string): TTypeKind;
begin
  Result := PropType(find_class_prop(aclass, propname))^.Kind;
end;

function PropIsType(instance: TObject; const propname: string; kind: TTypeKind): Boolean;
begin
  Result := PropType(instance, propname) = kind;
end;

function PropIsType(aclass: TClass; const propname: string; kind: TTypeKind): Boolean;
begin
  Result := PropType(aclass, propname) = kind;
end;

function IsPublishedProp(instance: TObject; const propname: string): Boolean;
begin
  Result := GetPropInfo(instance, propname) <> nil;
end;

function IsPublishedProp(aclass: TClass; const propname: string): Boolean;
begin
  Result := GetPropInfo(aclass, propname) <> nil;
end;

function GetPropCount(typeinfo: PTypeInfo): LongInt;
begin
  Result := 0;
  if (typeinfo <> nil) and (typeinfo^.Kind = tkClass) then
    Result := GetTypeData(typeinfo)^.PropCount;
end;

function GetPropCount(aclass: TClass): LongInt;
begin
  Result := GetPropCount(class_typeinfo(aclass));
end;

procedure GetPropInfos(typeinfo: PTypeInfo; proplist: PPropList);
var
  data: PTypeData;
  prop: PPropInfo;
  i, count: LongInt;
begin
  count := GetPropCount(typeinfo);
  for i := 0 to count - 1 do
    proplist^[i] := nil;
  { The class first, then its ancestors: a name already placed keeps the
    nearest declaration. }
  while (typeinfo <> nil) and (typeinfo^.Kind = tkClass) do
  begin
    data := GetTypeData(typeinfo);
    prop := first_prop(data, count);
    for i := 1 to count do
    begin
      if proplist^[prop^.NameIndex] = nil then
        proplist^[prop^.NameIndex] := prop;
      prop := next_prop(prop);
    end;
    typeinfo := parent_info(data);
  end;
end;

{ Whether name a comes after name b, letter case ignored. }
function name_after(const a, b: ShortString): Boolean;
var
  i: LongInt;
  ca, cb: Char;
begin
  for i := 1 to Length(a) do
  begin
    if i > Length(b) then
    begin
      Result := True;
      Exit;
    end;
    ca := UpCase(a[i]);
    cb := UpCase(b[i]);
    if ca <> cb then
    begin
      Result := ca > cb;
      Exit;
    end;
  end;
  Result := False;
end;

function GetPropList(typeinfo: PTypeInfo; kinds: TTypeKinds; proplist: PPropList; sorted: Boolean): LongInt;
var
  all: PPropList;
  count, i, j: LongInt;
  prop: PPropInfo;
begin
  Result := 0;
  count := GetPropCount(typeinfo);
  if count = 0 then Exit;
  all := GetMem(count * SizeOf(PPropInfo));
  GetPropInfos(typeinfo, all);
  for i := 0 to count - 1 do
  begin
    prop := all^[i];
    if (prop = nil) or not (PropType(prop)^.Kind in kinds) then Continue;
    if proplist <> nil then
    begin
      { Inserted in order of the upper-case names when sorting. }
      j := Result;
      if sorted then
        while (j > 0) and name_after(proplist^[j - 1]^.Name, prop^.Name) do
        begin
          proplist^[j] := proplist^[j - 1];
          Dec(j);
        end;
      proplist^[j] := prop;
    end;
    Inc(Result);
  end;
  FreeMem(all);
end;

function GetPropList(typeinfo: PTypeInfo; out proplist: PPropList): LongInt;
var
  i, n: LongInt;
begin
  proplist := nil;
  Result := GetPropCount(typeinfo);
  if Result = 0 then Exit;
  proplist := GetMem(Result * SizeOf(PPropInfo));
  GetPropInfos(typeinfo, proplist);
  { Names without a property (none are expected) are squeezed out. }
  n := 0;
  for i := 0 to Result - 1 do
    if proplist^[i] <> nil then
    begin
      proplist^[n] := proplist^[i];
      Inc(n);
    end;
  Result := n;
end;

function GetPropList(instance: TObject; out proplist: PPropList): LongInt;
begin
  Result := GetPropList(class_typeinfo(instance.ClassType), proplist);
end;

{ --- reading and writing }

{ The code address of a routine access: its own, or the one in the slot. }
function access_code(instance: TObject; proc: CodePointer; kind: Byte): CodePointer;
begin
  if kind = ptVirtual then
    Result := PPointer(PByte(PPointer(instance)^) + PtrUInt(proc))^
  else
    Result := proc;
end;

function read_kind(propinfo: PPropInfo): Byte;
begin
  Result := propinfo^.PropProcs and 3;
end;

function write_kind(propinfo: PPropInfo): Byte;
begin
  Result := (propinfo^.PropProcs shr 2) and 3;
end;

function indexed(propinfo: PPropInfo): Boolean;
begin
  Result := (propinfo^.PropProcs and $40) <> 0;
end;

{ The field of a field access. }
function field_at(instance: TObject; offset: CodePointer): PByte;
begin
  Result := PByte(instance) + PtrUInt(offset);
end;

{ A property without a read (write) access cannot be read (written). }
procedure check_access(propinfo: PPropInfo; kind: Byte);
begin
  if kind = ptConst then
    raise EPropertyError.Create('Property "' + propinfo^.Name + '" cannot be accessed');
end;

{ Whether the property is read (when writing: written) through a field,
  which is then at field; otherwise code is the address of its accessor
  routine.  EPropertyError when there is no such access. }
function field_access(instance: TObject; propinfo: PPropInfo; writing: Boolean; out field: PByte;
  out code: CodePointer): Boolean;
var
  kind: Byte;
  proc: CodePointer;
begin
  if writing then
  begin
    kind := write_kind(propinfo);
    proc := propinfo^.SetProc;
  end
  else
  begin
    kind := read_kind(propinfo);
    proc := propinfo^.GetProc;
  end;
  check_access(propinfo, kind);
  field := nil;
  code := nil;
  Result := kind = ptField;
  if Result then
    field := field_at(instance, proc)
  else
    code := access_code(instance, proc, kind);
end;

{ EPropertyError unless the property's type is of that kind. }
procedure check_kind(propinfo: PPropInfo; kind: TTypeKind);
begin
  if PropType(propinfo)^.Kind <> kind then kind_error(propinfo);
end;

function IsStoredProp(instance: TObject; propinfo: PPropInfo): Boolean;
var
  kind: Byte;
  code: CodePointer;
begin
  kind := (propinfo^.PropProcs shr 4) and 3;
  case kind of
    ptField: Result := PBoolean(field_at(instance, propinfo^.StoredProc))^;
    ptStatic, ptVirtual:
      begin
        code := access_code(instance, propinfo^.StoredProc, kind);
        if indexed(propinfo) then
          Result := TGetBoolIndex(code)(instance, propinfo^.Index)
        else
          Result := TGetBool(code)(instance);
      end;
  else
    Result := propinfo^.StoredProc <> nil;
  end;
end;

function IsStoredProp(instance: TObject; const propname: ShortString): Boolean;
begin
  Result := IsStoredProp(instance, find_prop(instance, propname));
end;

{ The width of an ordinal value of the type, in bytes. }
function ord_size(typeinfo: PTypeInfo): LongInt;
begin
  case typeinfo^.Kind of
    tkInt64, tkQWord, tkClass, tkPointer, tkClassRef:
      Result := 8;
    tkInteger, tkChar, tkWChar, tkEnumeration, tkBool:
      Result := 1 shl (Ord(GetTypeData(typeinfo)^.OrdType) shr 1);
    tkSet:
      Result := GetTypeData(typeinfo)^.SetSize;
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
    not Odd(Ord(GetTypeData(typeinfo)^.OrdType));
  case ord_size(typeinfo) of
    1: if signed then Result := ShortInt(v) else Result := Byte(v);
    2: if signed then Result := SmallInt(v) else Result := Word(v);
    4: if signed then Result := LongInt(v) else Result := LongWord(v);
  else
    Result := v;
  end;
end;

procedure check_ordinal(propinfo: PPropInfo);
begin
  if not (PropType(propinfo)^.Kind in [tkInteger, tkChar, tkEnumeration, tkSet, tkClass, tkWChar,
    tkBool, tkInt64, tkQWord, tkPointer, tkClassRef]) then
    kind_error(propinfo);
  if (PropType(propinfo)^.Kind = tkSet) and (ord_size(PropType(propinfo)) > 4) then
    kind_error(propinfo);
end;

function GetOrdProp(instance: TObject; propinfo: PPropInfo): Int64;
var
  typeinfo: PTypeInfo;
  field: PByte;
  code: CodePointer;
begin
  check_ordinal(propinfo);
  typeinfo := PropType(propinfo);
  if field_access(instance, propinfo, False, field, code) then
    case ord_size(typeinfo) of
      1: Result := field^;
      2: Result := PWord(field)^;
      4: Result := PLongWord(field)^;
    else
      Result := PInt64(field)^;
    end
  else if indexed(propinfo) then
    Result := TGetIntIndex(code)(instance, propinfo^.Index)
  else
    Result := TGetInt(code)(instance);
  Result := ord_value(typeinfo, Result);
end;

function GetOrdProp(instance: TObject; const propname: ShortString): Int64;
begin
  Result := GetOrdProp(instance, find_prop(instance, propname));
end;

procedure SetOrdProp(instance: TObject; propinfo: PPropInfo; value: Int64);
var
  field: PByte;
  code: CodePointer;
begin
  check_ordinal(propinfo);
  if field_access(instance, propinfo, True, field, code) then
    case ord_size(PropType(propinfo)) of
      1: field^ := Byte(value);
      2: PWord(field)^ := Word(value);
      4: PLongWord(field)^ := LongWord(value);
    else
      PInt64(field)^ := value;
    end
  else if indexed(propinfo) then
    TSetIntIndex(code)(instance, propinfo^.Index, value)
  else
    TSetInt(code)(instance, value);
end;

procedure SetOrdProp(instance: TObject; const propname: ShortString; value: Int64);
begin
  SetOrdProp(instance, find_prop(instance, propname), value);
end;

function GetInt64Prop(instance: TObject; propinfo: PPropInfo): Int64;
begin
  Result := GetOrdProp(instance, propinfo);
end;

function GetInt64Prop(instance: TObject; const propname: ShortString): Int64;
begin
  Result := GetOrdProp(instance, find_prop(instance, propname));
end;

procedure SetInt64Prop(instance: TObject; propinfo: PPropInfo; value: Int64);
begin
  SetOrdProp(instance, propinfo, value);
end;

procedure SetInt64Prop(instance: TObject; const propname: ShortString; value: Int64);
begin
  SetOrdProp(instance, find_prop(instance, propname), value);
end;

function GetEnumProp(instance: TObject; propinfo: PPropInfo): string;
begin
  Result := GetEnumName(PropType(propinfo), LongInt(GetOrdProp(instance, propinfo)));
end;

function GetEnumProp(instance: TObject; const propname: ShortString): string;
begin
  Result := GetEnumProp(instance, find_prop(instance, propname));
end;

procedure SetEnumProp(instance: TObject; propinfo: PPropInfo; const value: string);
var
  v: LongInt;
begin
  v := GetEnumValue(PropType(propinfo), value);
  if v < 0 then
    raise EPropertyError.Create('Invalid enumeration name: "' + value + '"');
  SetOrdProp(instance, propinfo, v);
end;

procedure SetEnumProp(instance: TObject; const propname: ShortString; const value: string);
begin
  SetEnumProp(instance, find_prop(instance, propname), value);
end;

{ Published sets are ordinals of 1, 2 or 4 bytes: their bytes are the low
  bytes of the ordinal value. }
function GetSetProp(instance: TObject; propinfo: PPropInfo; brackets: Boolean): string;
var
  value: Int64;
begin
  check_kind(propinfo, tkSet);
  value := GetOrdProp(instance, propinfo);
  Result := SetToString(PropType(propinfo), @value, brackets);
end;

function GetSetProp(instance: TObject; const propname: ShortString; brackets: Boolean): string;
begin
  Result := GetSetProp(instance, find_prop(instance, propname), brackets);
end;

procedure SetSetProp(instance: TObject; propinfo: PPropInfo; const value: string);
var
  bits: Int64;
begin
  check_kind(propinfo, tkSet);
  bits := 0;
  StringToSet(PropType(propinfo), value, @bits);
  SetOrdProp(instance, propinfo, bits);
end;

procedure SetSetProp(instance: TObject; const propname: ShortString; const value: string);
begin
  SetSetProp(instance, find_prop(instance, propname), value);
end;

function GetObjectProp(instance: TObject; propinfo: PPropInfo): TObject;
begin
  check_kind(propinfo, tkClass);
  Result := TObject(PtrUInt(GetOrdProp(instance, propinfo)));
end;

function GetObjectProp(instance: TObject; const propname: ShortString): TObject;
begin
  Result := GetObjectProp(instance, find_prop(instance, propname));
end;

procedure SetObjectProp(instance: TObject; propinfo: PPropInfo; value: TObject);
begin
  check_kind(propinfo, tkClass);
  SetOrdProp(instance, propinfo, Int64(PtrUInt(value)));
end;

procedure SetObjectProp(instance: TObject; const propname: ShortString; value: TObject);
begin
  SetObjectProp(instance, find_prop(instance, propname), value);
end;

function GetObjectPropClass(instance: TObject; const propname: ShortString): TClass;
var
  propinfo: PPropInfo;
begin
  propinfo := find_prop(instance, propname);
  check_kind(propinfo, tkClass);
  Result := GetTypeData(PropType(propinfo))^.ClassType;
end;

procedure check_string(propinfo: PPropInfo);
begin
  if not (PropType(propinfo)^.Kind in [tkSString, tkAString, tkLString]) then kind_error(propinfo);
end;

function is_wide_kind(propinfo: PPropInfo): Boolean;
begin
  Result := PropType(propinfo)^.Kind in [tkWString, tkUString];
end;

function GetStrProp(instance: TObject; propinfo: PPropInfo): AnsiString;
var
  field: PByte;
  code: CodePointer;
  short: Boolean;
begin
  if is_wide_kind(propinfo) then
  begin
    Result := GetUnicodeStrProp(instance, propinfo);
    Exit;
  end;
  check_string(propinfo);
  short := PropType(propinfo)^.Kind = tkSString;
  if field_access(instance, propinfo, False, field, code) then
  begin
    if short then
      Result := PShortString(field)^
    else
      Result := PAnsiString(field)^;
  end
  else if short then
  begin
    if indexed(propinfo) then
      Result := TGetShortIndex(code)(instance, propinfo^.Index)
    else
      Result := TGetShort(code)(instance);
  end
  else if indexed(propinfo) then
    Result := TGetAnsiIndex(code)(instance, propinfo^.Index)
  else
    Result := TGetAnsi(code)(instance);
end;

function GetStrProp(instance: TObject; const propname: ShortString): AnsiString;
begin
  Result := GetStrProp(instance, find_prop(instance, propname));
end;

procedure SetStrProp(instance: TObject; propinfo: PPropInfo; const value: AnsiString);
var
  field: PByte;
  code: CodePointer;
  short: Boolean;
begin
  if is_wide_kind(propinfo) then
  begin
    SetUnicodeStrProp(instance, propinfo, value);
    Exit;
  end;
  check_string(propinfo);
  short := PropType(propinfo)^.Kind = tkSString;
  if field_access(instance, propinfo, True, field, code) then
  begin
    if not short then
      PAnsiString(field)^ := value
    else if Length(value) <= GetTypeData(PropType(propinfo))^.MaxLength then
      PShortString(field)^ := value
    else
      { A short string field of its declared length only. }
      PShortString(field)^ := Copy(value, 1, GetTypeData(PropType(propinfo))^.MaxLength);
  end
  else if short then
  begin
    if indexed(propinfo) then
      TSetShortIndex(code)(instance, propinfo^.Index, value)
    else
      TSetShort(code)(instance, value);
  end
  else if indexed(propinfo) then
    TSetAnsiIndex(code)(instance, propinfo^.Index, value)
  else
    TSetAnsi(code)(instance, value);
end;

procedure SetStrProp(instance: TObject; const propname: ShortString; const value: AnsiString);
begin
  SetStrProp(instance, find_prop(instance, propname), value);
end;

procedure check_wide(propinfo: PPropInfo);
begin
  if not is_wide_kind(propinfo) then kind_error(propinfo);
end;

function GetUnicodeStrProp(instance: TObject; propinfo: PPropInfo): UnicodeString;
var
  field: PByte;
  code: CodePointer;
  wide: Boolean;
begin
  check_wide(propinfo);
  wide := PropType(propinfo)^.Kind = tkWString;
  if field_access(instance, propinfo, False, field, code) then
  begin
    if wide then
      Result := PWideString(field)^
    else
      Result := PUnicodeString(field)^;
  end
  else if wide then
  begin
    if indexed(propinfo) then
      Result := TGetWideIndex(code)(instance, propinfo^.Index)
    else
      Result := TGetWide(code)(instance);
  end
  else if indexed(propinfo) then
    Result := TGetUnicodeIndex(code)(instance, propinfo^.Index)
  else
    Result := TGetUnicode(code)(instance);
end;

function GetUnicodeStrProp(instance: TObject; const propname: ShortString): UnicodeString;
begin
  Result := GetUnicodeStrProp(instance, find_prop(instance, propname));
end;

procedure SetUnicodeStrProp(instance: TObject; propinfo: PPropInfo; const value: UnicodeString);
var
  field: PByte;
  code: CodePointer;
  wide: Boolean;
begin
  check_wide(propinfo);
  wide := PropType(propinfo)^.Kind = tkWString;
  if field_access(instance, propinfo, True, field, code) then
  begin
    if wide then
      PWideString(field)^ := value
    else
      PUnicodeString(field)^ := value;
  end
  else if wide then
  begin
    if indexed(propinfo) then
      TSetWideIndex(code)(instance, propinfo^.Index, value)
    else
      TSetWide(code)(instance, value);
  end
  else if indexed(propinfo) then
    TSetUnicodeIndex(code)(instance, propinfo^.Index, value)
  else
    TSetUnicode(code)(instance, value);
end;

procedure SetUnicodeStrProp(instance: TObject; const propname: ShortString; const value: UnicodeString);
begin
  SetUnicodeStrProp(instance, find_prop(instance, propname), value);
end;

function GetWideStrProp(instance: TObject; propinfo: PPropInfo): WideString;
begin
  Result := GetUnicodeStrProp(instance, propinfo);
end;

function GetWideStrProp(instance: TObject; const propname: ShortString): WideString;
begin
  Result := GetUnicodeStrProp(instance, find_prop(instance, propname));
end;

procedure SetWideStrProp(instance: TObject; propinfo: PPropInfo; const value: WideString);
begin
  SetUnicodeStrProp(instance, propinfo, value);
end;

procedure SetWideStrProp(instance: TObject; const propname: ShortString; const value: WideString);
begin
  SetUnicodeStrProp(instance, find_prop(instance, propname), value);
end;

function float_type(propinfo: PPropInfo): TFloatType;
begin
  if PropType(propinfo)^.Kind <> tkFloat then kind_error(propinfo);
  Result := GetTypeData(PropType(propinfo))^.FloatType;
end;

function GetFloatProp(instance: TObject; propinfo: PPropInfo): Extended;
var
  field: PByte;
  code: CodePointer;
  ft: TFloatType;
begin
  ft := float_type(propinfo);
  if field_access(instance, propinfo, False, field, code) then
    case ft of
      ftSingle: Result := PSingle(field)^;
      ftCurr: Result := PCurrency(field)^;
      ftComp: Result := PInt64(field)^;
    else
      Result := PDouble(field)^;
    end
  else
    case ft of
      ftSingle:
        if indexed(propinfo) then
          Result := TGetSingleIndex(code)(instance, propinfo^.Index)
        else
          Result := TGetSingle(code)(instance);
      ftCurr:
        if indexed(propinfo) then
          Result := TGetCurrIndex(code)(instance, propinfo^.Index)
        else
          Result := TGetCurr(code)(instance);
      ftComp:
        if indexed(propinfo) then
          Result := TGetIntIndex(code)(instance, propinfo^.Index)
        else
          Result := TGetInt(code)(instance);
    else
      if indexed(propinfo) then
        Result := TGetDoubleIndex(code)(instance, propinfo^.Index)
      else
        Result := TGetDouble(code)(instance);
    end;
end;

function GetFloatProp(instance: TObject; const propname: ShortString): Extended;
begin
  Result := GetFloatProp(instance, find_prop(instance, propname));
end;

procedure SetFloatProp(instance: TObject; propinfo: PPropInfo; value: Extended);
var
  field: PByte;
  code: CodePointer;
  ft: TFloatType;
begin
  ft := float_type(propinfo);
  if field_access(instance, propinfo, True, field, code) then
    case ft of
      ftSingle: PSingle(field)^ := value;
      ftCurr: PCurrency(field)^ := value;
      ftComp: PInt64(field)^ := Round(value);
    else
      PDouble(field)^ := value;
    end
  else
    case ft of
      ftSingle:
        if indexed(propinfo) then
          TSetSingleIndex(code)(instance, propinfo^.Index, value)
        else
          TSetSingle(code)(instance, value);
      ftCurr:
        if indexed(propinfo) then
          TSetCurrIndex(code)(instance, propinfo^.Index, value)
        else
          TSetCurr(code)(instance, value);
      ftComp:
        if indexed(propinfo) then
          TSetIntIndex(code)(instance, propinfo^.Index, Round(value))
        else
          TSetInt(code)(instance, Round(value));
    else
      if indexed(propinfo) then
        TSetDoubleIndex(code)(instance, propinfo^.Index, value)
      else
        TSetDouble(code)(instance, value);
    end;
end;

procedure SetFloatProp(instance: TObject; const propname: ShortString; value: Extended);
begin
  SetFloatProp(instance, find_prop(instance, propname), value);
end;

function GetMethodProp(instance: TObject; propinfo: PPropInfo): TMethod;
var
  field: PByte;
  code: CodePointer;
  m: TMethodPtr;
begin
  check_kind(propinfo, tkMethod);
  if field_access(instance, propinfo, False, field, code) then
    m := PMethodPtr(field)^
  else if indexed(propinfo) then
    m := TGetMethodIndex(code)(instance, propinfo^.Index)
  else
    m := TGetMethod(code)(instance);
  Result := TMethod(m);
end;

function GetMethodProp(instance: TObject; const propname: ShortString): TMethod;
begin
  Result := GetMethodProp(instance, find_prop(instance, propname));
end;

procedure SetMethodProp(instance: TObject; propinfo: PPropInfo; const value: TMethod);
var
  field: PByte;
  code: CodePointer;
  m: TMethodPtr;
begin
  check_kind(propinfo, tkMethod);
  m := TMethodPtr(value);
  if field_access(instance, propinfo, True, field, code) then
    PMethodPtr(field)^ := m
  else if indexed(propinfo) then
    TSetMethodIndex(code)(instance, propinfo^.Index, m)
  else
    TSetMethod(code)(instance, m);
end;

procedure SetMethodProp(instance: TObject; const propname: ShortString; const value: TMethod);
begin
  SetMethodProp(instance, find_prop(instance, propname), value);
end;

function GetInterfaceProp(instance: TObject; propinfo: PPropInfo): IInterface;
var
  field: PByte;
  code: CodePointer;
begin
  check_kind(propinfo, tkInterface);
  if field_access(instance, propinfo, False, field, code) then
    Result := PInterface(field)^
  else if indexed(propinfo) then
    Result := TGetIntfIndex(code)(instance, propinfo^.Index)
  else
    Result := TGetIntf(code)(instance);
end;

function GetInterfaceProp(instance: TObject; const propname: ShortString): IInterface;
begin
  Result := GetInterfaceProp(instance, find_prop(instance, propname));
end;

procedure SetInterfaceProp(instance: TObject; propinfo: PPropInfo; const value: IInterface);
var
  field: PByte;
  code: CodePointer;
begin
  check_kind(propinfo, tkInterface);
  if field_access(instance, propinfo, True, field, code) then
    PInterface(field)^ := value
  else if indexed(propinfo) then
    TSetIntfIndex(code)(instance, propinfo^.Index, value)
  else
    TSetIntf(code)(instance, value);
end;

procedure SetInterfaceProp(instance: TObject; const propname: ShortString; const value: IInterface);
begin
  SetInterfaceProp(instance, find_prop(instance, propname), value);
end;

function GetVariantProp(instance: TObject; propinfo: PPropInfo): Variant;
var
  field: PByte;
  code: CodePointer;
begin
  check_kind(propinfo, tkVariant);
  if field_access(instance, propinfo, False, field, code) then
    Result := PVariant(field)^
  else if indexed(propinfo) then
    Result := TGetVariantIndex(code)(instance, propinfo^.Index)
  else
    Result := TGetVariant(code)(instance);
end;

function GetVariantProp(instance: TObject; const propname: ShortString): Variant;
begin
  Result := GetVariantProp(instance, find_prop(instance, propname));
end;

procedure SetVariantProp(instance: TObject; propinfo: PPropInfo; const value: Variant);
var
  field: PByte;
  code: CodePointer;
begin
  check_kind(propinfo, tkVariant);
  if field_access(instance, propinfo, True, field, code) then
    PVariant(field)^ := value
  else if indexed(propinfo) then
    TSetVariantIndex(code)(instance, propinfo^.Index, value)
  else
    TSetVariant(code)(instance, value);
end;

procedure SetVariantProp(instance: TObject; const propname: ShortString; const value: Variant);
begin
  SetVariantProp(instance, find_prop(instance, propname), value);
end;

function variant_is_string(const v: Variant): Boolean;
var
  t: Word;
begin
  t := TVarData(v).VType and varTypeMask;
  Result := (t = varOleStr) or (t = varString) or (t = varUString);
end;

function GetPropValue(instance: TObject; const propname: string; preferstrings: Boolean): Variant;
var
  propinfo: PPropInfo;
begin
  propinfo := find_prop(instance, propname);
  case PropType(propinfo)^.Kind of
    tkInteger, tkChar, tkWChar, tkClass:
      Result := GetOrdProp(instance, propinfo);
    tkEnumeration:
      if preferstrings then
        Result := GetEnumProp(instance, propinfo)
      else
        Result := GetOrdProp(instance, propinfo);
    tkBool:
      Result := GetOrdProp(instance, propinfo) <> 0;
    tkSet:
      if preferstrings then
        Result := GetSetProp(instance, propinfo)
      else
        Result := GetOrdProp(instance, propinfo);
    tkFloat:
      Result := Double(GetFloatProp(instance, propinfo));
    tkInt64:
      Result := GetInt64Prop(instance, propinfo);
    tkQWord:
      Result := QWord(GetInt64Prop(instance, propinfo));
    tkSString, tkLString, tkAString:
      Result := GetStrProp(instance, propinfo);
    tkWString, tkUString:
      Result := GetUnicodeStrProp(instance, propinfo);
    tkVariant:
      Result := GetVariantProp(instance, propinfo);
  else
    kind_error(propinfo);
  end;
end;

procedure SetPropValue(instance: TObject; const propname: string; const value: Variant);
var
  propinfo: PPropInfo;
  s: AnsiString;
begin
  propinfo := find_prop(instance, propname);
  case PropType(propinfo)^.Kind of
    tkInteger, tkChar, tkWChar:
      SetOrdProp(instance, propinfo, Int64(value));
    tkEnumeration:
      if variant_is_string(value) then
      begin
        s := value;
        SetEnumProp(instance, propinfo, s);
      end
      else
        SetOrdProp(instance, propinfo, Int64(value));
    tkBool:
      SetOrdProp(instance, propinfo, Ord(Boolean(value)));
    tkSet:
      if variant_is_string(value) then
      begin
        s := value;
        SetSetProp(instance, propinfo, s);
      end
      else
        SetOrdProp(instance, propinfo, Int64(value));
    tkFloat:
      SetFloatProp(instance, propinfo, Double(value));
    tkInt64:
      SetInt64Prop(instance, propinfo, Int64(value));
    tkQWord:
      SetInt64Prop(instance, propinfo, Int64(QWord(value)));
    tkSString, tkLString, tkAString:
      begin
        s := value;
        SetStrProp(instance, propinfo, s);
      end;
    tkWString, tkUString:
      SetUnicodeStrProp(instance, propinfo, UnicodeString(value));
    tkVariant:
      SetVariantProp(instance, propinfo, value);
  else
    kind_error(propinfo);
  end;
end;

end.
