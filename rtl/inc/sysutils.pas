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
  EInvalidCast = class(Exception) end;
  EAbstractError = class(Exception) end;
  EObjectCheck = class(Exception) end;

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

implementation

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

procedure Abort;
begin
  raise EAbort.Create('Operation aborted');
end;

{ The exception of a run-time error, raised where the check failed; the
  errors without one end the program as before. }
procedure error_to_exception(errno: LongInt; addr: CodePointer; frame: Pointer);
var
  e: Exception;
begin
  case errno of
    1..199: begin
      e := EInOutError.Create('I/O error');
      EInOutError(e).ErrorCode := errno;
    end;
    200: e := EDivByZero.Create('Division by zero');
    201: e := ERangeError.Create('Range check error');
    204: e := EInvalidPointer.Create('Invalid pointer operation');
    205: e := EOverflow.Create('Floating point overflow');
    206: e := EUnderflow.Create('Floating point underflow');
    207: e := EInvalidOp.Create('Invalid floating point operation');
    208: e := EZeroDivide.Create('Floating point division by zero');
    210: e := EObjectCheck.Create('Object not initialized');
    211: e := EAbstractError.Create('Abstract method called');
    215: e := EIntOverflow.Create('Arithmetic overflow');
    216: e := EAccessViolation.Create('Access violation');
    219: e := EInvalidCast.Create('Invalid type cast');
  else
    exit;
  end;
  raise e at addr;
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
  if obj is Exception then
    WriteLn(StdErr, obj.ClassName, ': ', Exception(obj).Message)
  else if obj <> nil then
    WriteLn(StdErr, 'Exception object of class ', obj.ClassName);
  Flush(StdErr);
end;

initialization
  ErrorProc := @error_to_exception;
  ExceptProc := @report_exception;
finalization
  ErrorProc := nil;
  ExceptProc := nil;
end.
