{ Shared libraries loaded while the program runs (loaded with -Sk): a
  library is loaded by its file name, a routine or variable of it found by
  its name, and the library unloaded again.  On Linux, Android and Darwin
  through the dynamic loader's dlopen, dlsym and dlclose (the program is
  then linked against the C library, on Android against libdl), on Windows
  through kernel32's LoadLibraryW, GetProcAddress and FreeLibrary.  A zrk
  library's units are initialised when it is loaded and finalised when it
  is unloaded (or at the end of the program). }
unit dynlibs;

interface

type
  TLibHandle = PtrInt;

const
  NilHandle = TLibHandle(0);
{$if defined(MSWINDOWS)}
  SharedSuffix = 'dll';
{$elseif defined(DARWIN) or defined(IOS)}
  SharedSuffix = 'dylib';
{$else}
  SharedSuffix = 'so';
{$endif}

{ The library of that file name (as the system looks for it: on Linux a
  name without a slash along LD_LIBRARY_PATH and the system's folders),
  loaded once however often it is asked for; NilHandle when it cannot be
  loaded (GetLoadErrorStr says why). }
function LoadLibrary(const Name: RawByteString): TLibHandle;
{ The address of the routine or variable of that name in the library; nil
  when it has none. }
function GetProcAddress(Lib: TLibHandle; const ProcName: RawByteString): Pointer;
{ Unloads the library once for each time it was loaded; the last time its
  code and data go.  False when the handle is no loaded library. }
function FreeLibrary(Lib: TLibHandle): Boolean;
{ Why the last LoadLibrary or GetProcAddress failed, as the system says. }
function GetLoadErrorStr: RawByteString;

{$ifndef MSWINDOWS}
{ The dynamic loader itself, for the units built on this one. }
const
{$ifdef ANDROID}
  dllib = 'dl';
{$else}
  dllib = 'c';
{$endif}
  RTLD_LAZY = 1;
{$if defined(DARWIN) or defined(IOS)}
  RTLD_NOLOAD = $10;
{$else}
  RTLD_NOLOAD = 4;
{$endif}

function dlopen(name: PChar; flags: LongInt): Pointer; cdecl; external dllib name 'dlopen';
function dlsym(lib: Pointer; name: PChar): Pointer; cdecl; external dllib name 'dlsym';
function dlclose(lib: Pointer): LongInt; cdecl; external dllib name 'dlclose';
function dlerror: PChar; cdecl; external dllib name 'dlerror';
{$endif}

implementation

{ The system unit's memory of types whose initialisation is all zeros:
  an unloaded library's type information goes with it. }
procedure forget_types; external name 'zrk_forget_types';

{$ifdef MSWINDOWS}

function k32_LoadLibraryW(name: PWideChar): TLibHandle; external 'kernel32.dll' name 'LoadLibraryW';
function k32_GetProcAddress(lib: TLibHandle; name: PChar): Pointer; external 'kernel32.dll' name 'GetProcAddress';
function k32_FreeLibrary(lib: TLibHandle): LongBool; external 'kernel32.dll' name 'FreeLibrary';
function k32_GetLastError: LongWord; external 'kernel32.dll' name 'GetLastError';

var
  last_error: LongWord;

function LoadLibrary(const Name: RawByteString): TLibHandle;
var
  w: UnicodeString;
  h: TLibHandle;
begin
  w := UnicodeString(Name);
  h := k32_LoadLibraryW(PWideChar(w));
  if h = NilHandle then last_error := k32_GetLastError;
  LoadLibrary := h;
end;

function GetProcAddress(Lib: TLibHandle; const ProcName: RawByteString): Pointer;
var
  p: Pointer;
begin
  p := k32_GetProcAddress(Lib, PChar(ProcName));
  if p = nil then last_error := k32_GetLastError;
  GetProcAddress := p;
end;

function FreeLibrary(Lib: TLibHandle): Boolean;
begin
  FreeLibrary := (Lib <> NilHandle) and k32_FreeLibrary(Lib);
  forget_types;
end;

function GetLoadErrorStr: RawByteString;
var
  s: ShortString;
begin
  Str(last_error, s);
  GetLoadErrorStr := 'Windows error ' + s;
end;

{$else}

var
  last_error: RawByteString;

{ dlerror's text of the last failure (and it forgets it). }
procedure keep_error;
var
  p: PChar;
begin
  p := dlerror;
  if p <> nil then last_error := p else last_error := '';
end;

function LoadLibrary(const Name: RawByteString): TLibHandle;
var
  h: TLibHandle;
begin
  h := TLibHandle(dlopen(PChar(Name), RTLD_LAZY));
  if h = NilHandle then keep_error;
  LoadLibrary := h;
end;

function GetProcAddress(Lib: TLibHandle; const ProcName: RawByteString): Pointer;
var
  p: Pointer;
begin
  GetProcAddress := nil;
  if Lib = NilHandle then exit;
  p := dlsym(Pointer(Lib), PChar(ProcName));
  if p = nil then keep_error;
  GetProcAddress := p;
end;

function FreeLibrary(Lib: TLibHandle): Boolean;
begin
  FreeLibrary := (Lib <> NilHandle) and (dlclose(Pointer(Lib)) = 0);
  forget_types;
end;

function GetLoadErrorStr: RawByteString;
begin
  GetLoadErrorStr := last_error;
end;

{$endif}

end.
