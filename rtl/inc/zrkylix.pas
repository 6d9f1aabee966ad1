{ Kylix compatibility (loaded with -Sk, before dynlibs): what Kylix
  programs take from its System unit beyond this one's.  MainInstance is
  the program's own module (a handle dynlibs' GetProcAddress takes, which
  finds the program's exported names); GetModuleHandle gives the handle of
  a library that is already loaded, or of the program for nil, and
  NilHandle for one that is not loaded. }
unit zrkylix;

interface

uses dynlibs;

const
  MAX_PATH = 4095;

var
  MainInstance: TLibHandle;

function GetModuleHandle(ModuleName: PChar): TLibHandle;

implementation

{$ifdef MSWINDOWS}

function k32_GetModuleHandleA(name: PChar): TLibHandle; external 'kernel32.dll' name 'GetModuleHandleA';

function GetModuleHandle(ModuleName: PChar): TLibHandle;
begin
  GetModuleHandle := k32_GetModuleHandleA(ModuleName);
end;

{$else}

{ Through the dynamic loader of dynlibs.  A library already loaded is not loaded again: its count taken by the
  look-up is given back at once, so that the handle stays valid while the
  library is. }
function GetModuleHandle(ModuleName: PChar): TLibHandle;
var
  h: Pointer;
begin
  if ModuleName = nil then
    h := dlopen(nil, RTLD_LAZY)
  else begin
    h := dlopen(ModuleName, RTLD_LAZY or RTLD_NOLOAD);
    if h <> nil then dlclose(h);
  end;
  GetModuleHandle := TLibHandle(h);
end;

{$endif}

initialization
  MainInstance := GetModuleHandle(nil);
end.
