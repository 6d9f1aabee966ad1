{ The heap of the C library (-gv): every block of the program, its
  strings, dynamic arrays and class instances among them, comes from
  malloc, realloc and free, so that tools that watch those (Valgrind, the
  C library's own checks) see them.  The program is linked against the C
  library.  The compiler loads this unit first, so no block of the
  run-time library's own heap exists yet when it takes over (the system
  unit allocates nothing before the units are initialised). }
unit cmem;

interface

implementation

{$ifdef MSWINDOWS}
const
  clib = 'msvcrt.dll';
{$else}
const
  clib = 'c';
{$endif}

function malloc(size: PtrUInt): Pointer; cdecl; external clib name 'malloc';
procedure free(p: Pointer); cdecl; external clib name 'free';
function realloc(p: Pointer; size: PtrUInt): Pointer; cdecl; external clib name 'realloc';
{$if defined(DARWIN) or defined(IOS)}
function usable_size(p: Pointer): PtrUInt; cdecl; external clib name 'malloc_size';
{$elseif defined(MSWINDOWS)}
function usable_size(p: Pointer): PtrUInt; cdecl; external clib name '_msize';
{$else}
function usable_size(p: Pointer): PtrUInt; cdecl; external clib name 'malloc_usable_size';
{$endif}

var
  manager: TMemoryManager;
  { The blocks malloc has handed out and their usable bytes. }
  blocks, bytes: PtrUInt;

function c_getmem(size: PtrUInt): Pointer;
begin
  c_getmem := malloc(size);
  if c_getmem <> nil then begin
    blocks := blocks + 1;
    bytes := bytes + usable_size(c_getmem);
  end;
end;

function c_freemem(p: Pointer): PtrUInt;
begin
  c_freemem := usable_size(p);
  blocks := blocks - 1;
  bytes := bytes - c_freemem;
  free(p);
end;

function c_reallocmem(p: Pointer; size: PtrUInt): Pointer;
var
  old: PtrUInt;
begin
  old := usable_size(p);
  c_reallocmem := realloc(p, size);
  if c_reallocmem <> nil then bytes := bytes - old + usable_size(c_reallocmem);
end;

function c_memsize(p: Pointer): PtrUInt;
begin
  c_memsize := usable_size(p);
end;

function c_heapstatus: THeapStatus;
var
  r: THeapStatus;
begin
  r.TotalAllocated := bytes;
  r.TotalFree := 0;
  r.BlockCount := blocks;
  c_heapstatus := r;
end;

initialization
  manager.GetMem := @c_getmem;
  manager.FreeMem := @c_freemem;
  manager.ReAllocMem := @c_reallocmem;
  manager.MemSize := @c_memsize;
  manager.GetHeapStatus := @c_heapstatus;
  SetMemoryManager(manager);
end.
