{ The system unit: the types the compiler looks up by name, and the
  run-time helpers that compiled code calls by name.  Compiled with the
  built-in types already in its table (the compiler makes them when it
  compiles a unit named System). }

{ The unit's own dialect, whatever mode the program is compiled in (ISO
  mode, for one, has no shr). }
{$mode zrk}

unit system;

{ The helpers' results are set through Result: their own names are the
  compiler's and cannot be written in Pascal. }
{$modeswitch result}
{ TObject and the class helpers are declared here for every mode. }
{$modeswitch class}
{ Untyped out parameters of the interface queries. }
{$modeswitch out}
{ The class record's type has a property of the parent's record. }
{$modeswitch advancedrecords}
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
  PShortInt = ^ShortInt;
  PSmallInt = ^SmallInt;
  PWord = ^Word;
  PInteger = ^Integer;
  PLongInt = ^LongInt;
  PLongWord = ^LongWord;
  PCardinal = ^Cardinal;
  PInt64 = ^Int64;
  PBoolean = ^Boolean;
  PPointer = ^Pointer;
  PPtrUInt = ^PtrUInt;
  PQWord = ^QWord;
  PShortString = ^ShortString;

  HRESULT = LongInt;

  { The kinds of run-time type information: the first byte of a record. }
{$packenum 1}
  TTypeKind = (tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkSet,
    tkMethod, tkSString, tkLString, tkAString, tkWString, tkVariant, tkArray,
    tkRecord, tkInterface, tkClass, tkObject, tkWChar, tkBool, tkInt64,
    tkQWord, tkDynArray, tkInterfaceRaw, tkProcVar, tkUString, tkUChar,
    tkHelper, tkFile, tkClassRef, tkPointer);
{$packenum default}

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
    case Integer of
      1: (Data1: LongWord; Data2: Word; Data3: Word; Data4: array[0..7] of Byte);
      2: (D1: LongWord; D2: Word; D3: Word; D4: array[0..7] of Byte);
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
  TFileNameBuf = array[0..255] of Char;
  TextRec = record
    Handle: LongInt;
    Mode: LongInt;
    BufSize: SizeInt;
    BufPos: SizeInt;
    BufEnd: SizeInt;
    BufPtr: PTextBuf;
    Flags: SizeInt;
    Buffer: TextBuf;
    case Byte of
      0: (Name: TFileNameBuf);
      { ReadStr and WriteStr of long strings, which have no name: the
        text (a long string held until the statement ends), for WriteStr
        the characters made so far in it (StrLen of them), the variable
        that gets them at the end and its kind (a long string of code page
        StrCP or, with StrUnicode, a Unicode string). }
      1: (StrText: Pointer; StrLen: SizeInt; StrDest: Pointer; StrCP: LongInt; StrUnicode: Boolean);
  end;
  FileRec = record
    Handle: LongInt;
    Mode: LongInt;
    RecSize: SizeInt;
    Flags: SizeInt;
    Name: TFileNameBuf;
  end;

  PText = ^Text;
  PTextRec = ^TextRec;

const
  { Intrinsic numbers of the routines below that stand for intrinsics. }
  zrk_in_lo_word = 1;
  zrk_in_hi_word = 2;
  zrk_in_lo_long = 3;
  zrk_in_hi_long = 4;
  zrk_in_get_caller_addr = 57;
  zrk_in_get_caller_frame = 58;
  zrk_in_abs_long = 64;
  zrk_in_const_odd = 102;
  zrk_in_const_ptr = 103;
  zrk_in_const_swap_word = 104;
  zrk_in_const_swap_long = 105;
  zrk_in_lo_qword = 106;
  zrk_in_hi_qword = 107;
  zrk_in_const_swap_qword = 108;
  zrk_in_prefetch_var = 109;

  LineEnding = #10;

  { The largest Integer; the object-oriented modes widen both. }
  MaxInt = 32767;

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
function Abs(l: LongInt): LongInt; internproc: zrk_in_abs_long;
function Abs(l: Int64): Int64; internproc: zrk_in_abs_long;

{ The low and the high half of an integer. }
function Lo(w: Word): Byte; internproc: zrk_in_lo_word;
function Lo(i: SmallInt): Byte; internproc: zrk_in_lo_word;
function Lo(l: LongWord): Word; internproc: zrk_in_lo_long;
function Lo(l: LongInt): Word; internproc: zrk_in_lo_long;
function Lo(q: QWord): LongWord; internproc: zrk_in_lo_qword;
function Lo(i: Int64): LongWord; internproc: zrk_in_lo_qword;
function Hi(w: Word): Byte; internproc: zrk_in_hi_word;
function Hi(i: SmallInt): Byte; internproc: zrk_in_hi_word;
function Hi(l: LongWord): Word; internproc: zrk_in_hi_long;
function Hi(l: LongInt): Word; internproc: zrk_in_hi_long;
function Hi(q: QWord): LongWord; internproc: zrk_in_hi_qword;
function Hi(i: Int64): LongWord; internproc: zrk_in_hi_qword;
{ The two halves of an integer exchanged. }
function Swap(w: Word): Word; internconst: zrk_in_const_swap_word; overload;
function Swap(i: SmallInt): SmallInt; internconst: zrk_in_const_swap_word; overload;
function Swap(l: LongWord): LongWord; internconst: zrk_in_const_swap_long; overload;
function Swap(l: LongInt): LongInt; internconst: zrk_in_const_swap_long; overload;
function Swap(q: QWord): QWord; internconst: zrk_in_const_swap_qword; overload;
function Swap(i: Int64): Int64; internconst: zrk_in_const_swap_qword; overload;
{ The address of a segment and an offset (16 bytes a segment). }
function Ptr(sel, off: PtrInt): Pointer; internconst: zrk_in_const_ptr;

{ The return address and the frame pointer saved in the frame record that
  framebp points to (Get_Frame gives the current routine's). }
function get_caller_addr(framebp: Pointer): Pointer; internproc: zrk_in_get_caller_addr;
function get_caller_frame(framebp: Pointer): Pointer; internproc: zrk_in_get_caller_frame;
{ A hint that mem is read soon. }
procedure Prefetch(const mem); internproc: zrk_in_prefetch_var;

{$I mathh.inc}
{$I realh.inc}
{$I objpash.inc}

{ Memory.  Move copies count bytes and is right when the two areas overlap;
  the code generator calls it as ZRK_MOVE for large copies. }
procedure Move(const source; var dest; count: SizeInt); public name 'ZRK_MOVE';
procedure FillChar(var x; count: SizeInt; value: Byte); overload;
procedure FillChar(var x; count: SizeInt; value: Char); overload;
procedure FillChar(var x; count: SizeInt; value: Boolean); overload;
procedure GetMem(var p: Pointer; size: PtrUInt); overload;
function GetMem(size: PtrUInt): Pointer; overload;
procedure FreeMem(p: Pointer); overload;
procedure FreeMem(p: Pointer; size: PtrUInt); overload;
{ A block of the new size holding the old contents (as far as they fit);
  nil frees, a nil block is a new one. }
procedure ReAllocMem(var p: Pointer; size: PtrUInt);
{ The bytes the block can hold (at least those asked for); 0 for nil. }
function MemSize(p: Pointer): PtrUInt;
{ A block of size bytes, all zero. }
function AllocMem(size: PtrUInt): Pointer;

{ The memory manager: the blocks of GetMem, FreeMem, ReAllocMem and
  MemSize, of New and Dispose, of strings, dynamic arrays, variants and
  class instances all come from its routines.  The default one is the
  library's own heap (SysGetMem and the others below); a unit puts another
  in its place with SetMemoryManager, keeping the one it replaces if it
  passes blocks on to it.  The routines are never called with a size of 0
  or a nil block: GetMem and the others above deal with those.  GetMem
  and ReAllocMem give nil when they have no memory left (run-time error
  203 for the caller); FreeMem gives the size of the block it freed. }
type
  { What the heap holds: bytes in blocks handed out and not yet freed,
    headers included; bytes free for blocks to come, in free blocks and in
    the free cells of runs (the two together are the memory the heap has
    from the kernel but for its own bookkeeping); blocks handed out. }
  THeapStatus = record
    TotalAllocated: PtrUInt;
    TotalFree: PtrUInt;
    BlockCount: PtrUInt;
  end;

  PMemoryManager = ^TMemoryManager;
  TMemoryManager = record
    GetMem: function(size: PtrUInt): Pointer;
    FreeMem: function(p: Pointer): PtrUInt;
    ReAllocMem: function(p: Pointer; size: PtrUInt): Pointer;
    MemSize: function(p: Pointer): PtrUInt;
    { What GetHeapStatus reports. }
    GetHeapStatus: function: THeapStatus;
  end;

procedure GetMemoryManager(var mm: TMemoryManager);
procedure SetMemoryManager(const mm: TMemoryManager);
function SysGetMem(size: PtrUInt): Pointer;
function SysFreeMem(p: Pointer): PtrUInt;
function SysReAllocMem(p: Pointer; size: PtrUInt): Pointer;
function SysMemSize(p: Pointer): PtrUInt;
function SysGetHeapStatus: THeapStatus;

{ Characters and short strings. }
function UpCase(c: Char): Char;
function LowCase(c: Char): Char;
{ The position of the first occurrence of substr in s, 0 if none. }
function Pos(const substr, s: ShortString): SizeInt; overload;
function Pos(c: Char; const s: ShortString): SizeInt; overload;

{ Pseudo-random numbers from RandSeed: Random(l) is in 0..l-1. }
var
  RandSeed: LongWord;
function Random(l: LongInt): LongInt;
procedure Randomize;
{ Non-local jumps: a goto out of nested routines returns through the
  jump buffer of its label. }
function zrk_setjmp(var s: JMP_BUF): LongInt; compilerproc; external name 'zrk_setjmp';
procedure zrk_longjmp(var s: JMP_BUF; value: LongInt); compilerproc; external name 'zrk_longjmp';
function zrk_getmem(size: PtrUInt): Pointer; compilerproc;
procedure zrk_freemem(p: Pointer); compilerproc;

{$i setsh.inc}
{$i threadvarh.inc}

{$i filesh.inc}
{$i managedh.inc}
{$i wstringsh.inc}
{$i varianth.inc}
{$i numstrh.inc}
{$i excepth.inc}
{$i checksh.inc}
{$i resourcesh.inc}

{ The end of the program. }
procedure Halt; overload;
procedure Halt(errnum: LongInt); overload;
procedure RunError(errnum: Word);
{ The same for an error found at addr (a return address into the code
  whose check failed) by a routine it called. }
procedure RunErrorAt(errnum: Word; addr: CodePointer);

{ The program's arguments; ParamStr(0) is the program's name. }
function ParamCount: LongInt;
function ParamStr(l: LongInt): ShortString;

{ The length of a nil-terminated string; 0 for nil. }
function zrk_pchar_length(p: PChar): SizeInt; compilerproc;

{ Short strings.  The destinations are open strings: the compiler passes
  their high bound, and a longer result is cut there. }
procedure zrk_shortstr_to_shortstr(var res: OpenString; const sstr: ShortString); compilerproc;
procedure zrk_shortstr_concat(var dests: OpenString; const s1, s2: ShortString); compilerproc;
{ dests := the strings sarr points at, one after the other, cut at the
  destination's length; dests may be one of them. }
procedure zrk_shortstr_concat_multi(var dests: OpenString; const sarr: array of PShortString); compilerproc;
function zrk_shortstr_compare(const left, right: ShortString): SizeInt; compilerproc;
function zrk_shortstr_compare_equal(const left, right: ShortString): SizeInt; compilerproc;
procedure zrk_char_to_shortstr(var res: ShortString; const c: Char); compilerproc;
{ Character arrays: a zero-based one ends at its first #0, any other is
  whole.  A short string put into an array fills the rest of it with #0. }
procedure zrk_chararray_to_shortstr(var res: OpenString; const arr: array of Char; zerobased: Boolean); compilerproc;
procedure zrk_shortstr_to_chararray(var res: array of Char; const src: ShortString); compilerproc;
procedure zrk_pchar_to_shortstr(var res: OpenString; p: PChar); compilerproc;

{ Writing to text files. }
function zrk_get_output: PText; compilerproc;
function zrk_get_input: PText; compilerproc;
procedure zrk_write_text_shortstr(len: LongInt; var f: Text; const s: ShortString); compilerproc;
procedure zrk_write_text_sint(len: LongInt; var f: Text; l: ValSInt); compilerproc;
procedure zrk_write_text_uint(len: LongInt; var f: Text; l: ValUInt); compilerproc;
procedure zrk_write_text_char(len: LongInt; var f: Text; c: Char); compilerproc;
procedure zrk_write_text_boolean(len: LongInt; var f: Text; b: Boolean); compilerproc;
procedure zrk_write_text_pchar_as_pointer(len: LongInt; var f: Text; p: PChar); compilerproc;
procedure zrk_write_text_pchar_as_array(len: LongInt; var f: Text; const arr: array of Char; zerobased: Boolean); compilerproc;
{ Enumeration values are written by name, found through the type's
  information and its ordinal-to-name table; a value without a name is
  error 107. }
procedure zrk_write_text_enum(typinfo, ord2strindex: Pointer; len: LongInt; var t: Text; l: LongInt); compilerproc;
{ The same in the ISO modes, which write fields the ISO way. }
procedure zrk_write_text_shortstr_iso(len: LongInt; var f: Text; const s: ShortString); compilerproc;
procedure zrk_write_text_sint_iso(len: LongInt; var f: Text; l: ValSInt); compilerproc;
procedure zrk_write_text_uint_iso(len: LongInt; var f: Text; l: ValUInt); compilerproc;
procedure zrk_write_text_char_iso(len: LongInt; var f: Text; c: Char); compilerproc;
procedure zrk_write_text_boolean_iso(len: LongInt; var f: Text; b: Boolean); compilerproc;
procedure zrk_write_text_pchar_as_pointer_iso(len: LongInt; var f: Text; p: PChar); compilerproc;
procedure zrk_write_text_pchar_as_array_iso(len: LongInt; var f: Text; const arr: array of Char; zerobased: Boolean); compilerproc;
procedure zrk_write_text_enum_iso(typinfo, ord2strindex: Pointer; len: LongInt; var t: Text; l: LongInt); compilerproc;
{ Reading from text files: numbers after blanks and line ends, chars one by
  one (a line end reads as #10, the end of the file as #26), short strings
  up to the line end. }
procedure zrk_read_text_sint(var f: Text; var l: ValSInt); compilerproc;
procedure zrk_read_text_uint(var f: Text; var u: ValUInt); compilerproc;
procedure zrk_read_text_char(var f: Text; var c: Char); compilerproc;
procedure zrk_read_text_shortstr(var f: Text; var s: OpenString); compilerproc;
{ A character array is filled up to the line end, the rest with #0. }
procedure zrk_read_text_pchar_as_array(var f: Text; var arr: array of Char); compilerproc;
{ An enumeration value by its name (any case) after blanks, through the
  type's name-to-ordinal table; error 106 for a word that names none. }
procedure zrk_read_text_enum(str2ordindex: Pointer; var t: Text; var ordinal: LongInt); compilerproc;
procedure zrk_read_text_enum_iso(str2ordindex: Pointer; var t: Text; var ordinal: LongInt); compilerproc;
procedure zrk_read_text_sint_iso(var f: Text; var l: ValSInt); compilerproc;
procedure zrk_read_text_uint_iso(var f: Text; var u: ValUInt); compilerproc;
procedure zrk_read_text_char_iso(var f: Text; var c: Char); compilerproc;
procedure zrk_read_end(var f: Text); compilerproc;
procedure zrk_readln_end(var f: Text); compilerproc;
procedure zrk_readln_end_iso(var f: Text); compilerproc;
procedure zrk_write_end(var f: Text); compilerproc;
procedure zrk_writeln_end(var f: Text); compilerproc;
procedure zrk_iocheck; compilerproc;

{ Checks: each ends the program with a run-time error at its caller. }
procedure zrk_rangeerror; compilerproc;
procedure zrk_overflow; compilerproc; public name 'ZRK_OVERFLOW';
procedure zrk_divbyzero; compilerproc; public name 'ZRK_DIVBYZERO';
{ 64-bit products under overflow checking. }
function zrk_mul_qword_checkoverflow(f1, f2: QWord): QWord; compilerproc;
function zrk_mul_int64_checkoverflow(f1, f2: Int64): Int64; compilerproc;
{ The stack check of a routine compiled with stack checking: run-time
  error 202 when its frame of stack_size bytes would not fit. }
procedure zrk_stackcheck(stack_size: SizeUInt); compilerproc;
{ Called when a floating-point operation raised an exception flag. }
procedure zrk_throwfpuexception; compilerproc; public name 'ZRK_THROWFPUEXCEPTION';

{ A failed assertion: "<message> (<file>, line <line>)." on standard error
  ("Assertion failed" without a message), then run-time error 227. }
procedure zrk_assert(const msg, fname: ShortString; lineno: LongInt; frame: Pointer); compilerproc;

type
  { Called with a failed assertion (at its address) before its report; it
    may raise an exception instead. }
  TAssertErrorProc = procedure(const msg, fname: ShortString; lineno: LongInt; erroraddr: Pointer);
var
  AssertErrorProc: TAssertErrorProc;

{ Start and end of a program or library. }
procedure zrk_initializeunits; compilerproc;
procedure zrk_libinitializeunits; compilerproc;
procedure zrk_do_exit; compilerproc;
procedure zrk_lib_exit; compilerproc; public name 'ZRK_LIB_EXIT';

implementation

{$R-}{$Q-}{$I-}{$S-}

{ System calls, non-local jumps and start-up data, in assembler. }
{$L syscall.o}
{$L setjmp.o}
{$L sysdata.o}

{$ifdef MSWINDOWS}
{ The kernel32 routines the system layer in assembler calls: declared so
  that the unit records them as imports of kernel32.dll for the linker. }
procedure zrk_k32_CloseHandle; external 'kernel32.dll' name 'CloseHandle';
procedure zrk_k32_CreateFileW; external 'kernel32.dll' name 'CreateFileW';
procedure zrk_k32_DeleteFileW; external 'kernel32.dll' name 'DeleteFileW';
procedure zrk_k32_ExitProcess; external 'kernel32.dll' name 'ExitProcess';
procedure zrk_k32_FreeEnvironmentStringsW; external 'kernel32.dll' name 'FreeEnvironmentStringsW';
procedure zrk_k32_GetCommandLineW; external 'kernel32.dll' name 'GetCommandLineW';
procedure zrk_k32_GetCurrentProcessId; external 'kernel32.dll' name 'GetCurrentProcessId';
procedure zrk_k32_GetEnvironmentStringsW; external 'kernel32.dll' name 'GetEnvironmentStringsW';
procedure zrk_k32_GetLastError; external 'kernel32.dll' name 'GetLastError';
procedure zrk_k32_GetProcessHeap; external 'kernel32.dll' name 'GetProcessHeap';
procedure zrk_k32_GetStdHandle; external 'kernel32.dll' name 'GetStdHandle';
procedure zrk_k32_GetTempFileNameW; external 'kernel32.dll' name 'GetTempFileNameW';
procedure zrk_k32_GetTempPathW; external 'kernel32.dll' name 'GetTempPathW';
procedure zrk_k32_HeapAlloc; external 'kernel32.dll' name 'HeapAlloc';
procedure zrk_k32_MoveFileExW; external 'kernel32.dll' name 'MoveFileExW';
procedure zrk_k32_MultiByteToWideChar; external 'kernel32.dll' name 'MultiByteToWideChar';
procedure zrk_k32_ReadFile; external 'kernel32.dll' name 'ReadFile';
procedure zrk_k32_SetEndOfFile; external 'kernel32.dll' name 'SetEndOfFile';
procedure zrk_k32_SetFilePointerEx; external 'kernel32.dll' name 'SetFilePointerEx';
procedure zrk_k32_VirtualAlloc; external 'kernel32.dll' name 'VirtualAlloc';
procedure zrk_k32_VirtualFree; external 'kernel32.dll' name 'VirtualFree';
procedure zrk_k32_WideCharToMultiByte; external 'kernel32.dll' name 'WideCharToMultiByte';
procedure zrk_k32_WriteFile; external 'kernel32.dll' name 'WriteFile';
{$endif}

function zrk_sys_read(fd: Int64; buf: Pointer; count: SizeUInt): Int64; external name 'zrk_sys_read';
function zrk_sys_write(fd: Int64; buf: Pointer; count: SizeUInt): Int64; external name 'zrk_sys_write';
function zrk_sys_mmap(addr: Pointer; length: SizeUInt; prot, flags, fd, offset: Int64): Int64; external name 'zrk_sys_mmap';
function zrk_sys_munmap(addr: Pointer; length: SizeUInt): Int64; external name 'zrk_sys_munmap';
function zrk_sys_openat(dirfd: Int64; path: PChar; flags, mode: Int64): Int64; external name 'zrk_sys_openat';
function zrk_sys_close(fd: Int64): Int64; external name 'zrk_sys_close';
procedure zrk_sys_exit_group(status: Int64); external name 'zrk_sys_exit_group';
{ The address of the table of units' initializations and finalizations. }
function zrk_initfinal_table: Pointer; external name 'zrk_initfinal_table';
{ The argument count and the address of the argument pointers. }
function zrk_get_argc: Int64; external name 'zrk_get_argc';
function zrk_get_argv: PPointer; external name 'zrk_get_argv';
{ Calls the routine without parameters at p. }
procedure zrk_call_code(p: Pointer); external name 'zrk_call_code';
function zrk_get_fpsr: QWord; external name 'zrk_get_fpsr';
{ The address the calling routine returns to: where a check failed. }
function zrk_return_address: PtrUInt; external name 'zrk_return_address';
function zrk_stack_used: PtrUInt; external name 'zrk_stack_used';

{$I math.inc}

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
procedure discard_exception_frames; forward;
procedure install_signal_handlers; forward;

{$ifdef MSWINDOWS}
var
  { A stack overflow that cannot become an exception: no frame could leave
    the stack to make room for its raising. }
  stack_overflow_fatal: Boolean;
{ Each thread overflows a stack of its own. }
threadvar
  { The stack pointer that the last stack overflow went on at, until its
    exception reached a handler (0 then): another overflow there would be
    the raising's own. }
  stack_overflow_sp: PtrUInt;
  { The page of the stack's guard that overflowed first (0 until then). }
  stack_guard_page: PtrUInt;
  { The page of the guard while a handler entered directly runs (0 when
    the guard is on its own page), and the stack's lowest address (0 when
    unknown). }
  stack_guard_lowered: PtrUInt;
  stack_bottom: PtrUInt;
{$endif}

{$ifdef MSWINDOWS}
procedure remove_signal_handlers; forward;
procedure stack_guard_restore; forward;
{$endif}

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

function Swap(w: Word): Word;
begin
  Swap := Word((w shl 8) or (w shr 8));
end;

function Swap(i: SmallInt): SmallInt;
begin
  Swap := SmallInt(Swap(Word(i)));
end;

function Swap(l: LongWord): LongWord;
begin
  Swap := (l shl 16) or (l shr 16);
end;

function Swap(l: LongInt): LongInt;
begin
  Swap := LongInt(Swap(LongWord(l)));
end;

function Swap(q: QWord): QWord;
begin
  Swap := (q shl 32) or (q shr 32);
end;

function Swap(i: Int64): Int64;
begin
  Swap := Int64(Swap(QWord(i)));
end;

function Ptr(sel, off: PtrInt): Pointer;
begin
  Ptr := Pointer(sel * 16 + off);
end;

{ ---------------------------------------------------------------------
  Memory }

{ The memory routines and the heap are compiled with the optimiser on
  whatever the level the library is built at: their loops are the inner
  loops of every copy, comparison and allocation. }
{$optimization on}

{ Move and FillChar work in words of eight bytes, stored at addresses that
  are multiples of eight; the words read from the source may be at any
  address.  The bytes before the first such address and after the last
  are covered by a word stored at the very start and one at the very
  end, which overlap the aligned ones. }
procedure Move(const source; var dest; count: SizeInt);
var
  s, d, n, first, last: PtrUInt;
  ps, pd: PQWord;
  head, tail: QWord;
begin
  if count <= 0 then exit;
  s := PtrUInt(@source);
  d := PtrUInt(@dest);
  if s = d then exit;
  n := PtrUInt(count);
  { Short moves: both ends read before either is written, so overlaps
    are right. }
  if n < 16 then begin
    if n >= 8 then begin
      head := PQWord(s)^;
      tail := PQWord(s + n - 8)^;
      PQWord(d)^ := head;
      PQWord(d + n - 8)^ := tail;
    end else if n >= 4 then begin
      head := PLongWord(s)^;
      tail := PLongWord(s + n - 4)^;
      PLongWord(d)^ := LongWord(head);
      PLongWord(d + n - 4)^ := LongWord(tail);
    end else if n >= 2 then begin
      head := PWord(s)^;
      tail := PWord(s + n - 2)^;
      PWord(d)^ := Word(head);
      PWord(d + n - 2)^ := Word(tail);
    end else
      PByte(d)^ := PByte(s)^;
    exit;
  end;
  { The first and the last word of the source are read first and written
    last: the aligned words may overwrite their bytes of the source. }
  head := PQWord(s)^;
  tail := PQWord(s + n - 8)^;
  first := (d + 7) and not PtrUInt(7);
  last := (d + n) and not PtrUInt(7);
  if d - s >= n then begin
    { The destination lies below the source, or apart from it: upwards,
      each word read before the destination reaches it. }
    pd := PQWord(first);
    ps := PQWord(first - d + s);
    while PtrUInt(pd) + 64 <= last do begin
      pd[0] := ps[0];
      pd[1] := ps[1];
      pd[2] := ps[2];
      pd[3] := ps[3];
      pd[4] := ps[4];
      pd[5] := ps[5];
      pd[6] := ps[6];
      pd[7] := ps[7];
      pd := pd + 8;
      ps := ps + 8;
    end;
    while PtrUInt(pd) < last do begin
      pd[0] := ps[0];
      pd := pd + 1;
      ps := ps + 1;
    end;
  end else begin
    { The destination overlaps the source from above: downwards. }
    pd := PQWord(last);
    ps := PQWord(last - d + s);
    while PtrUInt(pd) >= first + 64 do begin
      pd := pd - 8;
      ps := ps - 8;
      pd[7] := ps[7];
      pd[6] := ps[6];
      pd[5] := ps[5];
      pd[4] := ps[4];
      pd[3] := ps[3];
      pd[2] := ps[2];
      pd[1] := ps[1];
      pd[0] := ps[0];
    end;
    while PtrUInt(pd) > first do begin
      pd := pd - 1;
      ps := ps - 1;
      pd[0] := ps[0];
    end;
  end;
  PQWord(d + n - 8)^ := tail;
  PQWord(d)^ := head;
end;

procedure FillChar(var x; count: SizeInt; value: Byte);
var
  d, n, last: PtrUInt;
  p: PQWord;
  v: QWord;
begin
  if count <= 0 then exit;
  d := PtrUInt(@x);
  n := PtrUInt(count);
  v := QWord(value) * QWord($0101010101010101);
  if n < 8 then begin
    if n >= 4 then begin
      PLongWord(d)^ := LongWord(v);
      PLongWord(d + n - 4)^ := LongWord(v);
    end else begin
      PByte(d)^ := value;
      PByte(d + n - 1)^ := value;
      if n = 3 then PByte(d + 1)^ := value;
    end;
    exit;
  end;
  PQWord(d)^ := v;
  PQWord(d + n - 8)^ := v;
  p := PQWord((d + 8) and not PtrUInt(7));
  last := (d + n) and not PtrUInt(7);
  while PtrUInt(p) + 64 <= last do begin
    p[0] := v;
    p[1] := v;
    p[2] := v;
    p[3] := v;
    p[4] := v;
    p[5] := v;
    p[6] := v;
    p[7] := v;
    p := p + 8;
  end;
  while PtrUInt(p) < last do begin
    p[0] := v;
    p := p + 1;
  end;
end;

procedure FillChar(var x; count: SizeInt; value: Char);
begin
  FillChar(x, count, Byte(value));
end;

procedure FillChar(var x; count: SizeInt; value: Boolean);
begin
  FillChar(x, count, Byte(value));
end;

{ The index of the first byte that differs in the n bytes at p1 and p2,
  or n when they are equal: sixteen bytes compared at a time, then the
  bytes of the words that differ. }
function mem_diff(p1, p2, n: PtrUInt): PtrUInt;
var
  a, b: PQWord;
  i: PtrUInt;
begin
  a := PQWord(p1);
  b := PQWord(p2);
  i := 0;
  while i + 16 <= n do begin
    if ((a[0] xor b[0]) or (a[1] xor b[1])) <> 0 then break;
    a := a + 2;
    b := b + 2;
    i := i + 16;
  end;
  if i + 8 <= n then
    if a[0] = b[0] then i := i + 8;
  while (i < n) and (PByte(p1 + i)^ = PByte(p2 + i)^) do i := i + 1;
  mem_diff := i;
end;

{$I heap.inc}

{$optimization default}

{ ---------------------------------------------------------------------
  Characters, short strings and random numbers }

function UpCase(c: Char): Char;
begin
  if (c >= 'a') and (c <= 'z') then
    UpCase := Chr(Ord(c) - 32)
  else
    UpCase := c;
end;

function LowCase(c: Char): Char;
begin
  if (c >= 'A') and (c <= 'Z') then
    LowCase := Chr(Ord(c) + 32)
  else
    LowCase := c;
end;

function Pos(const substr, s: ShortString): SizeInt;
var
  i, j, n, m: SizeInt;
begin
  Pos := 0;
  n := Ord(substr[0]);
  m := Ord(s[0]);
  if n = 0 then exit;
  i := 1;
  while i + n - 1 <= m do begin
    j := 1;
    while (j <= n) and (s[i + j - 1] = substr[j]) do j := j + 1;
    if j > n then begin
      Pos := i;
      exit;
    end;
    i := i + 1;
  end;
end;

function Pos(c: Char; const s: ShortString): SizeInt;
var
  i: SizeInt;
begin
  Pos := 0;
  for i := 1 to Ord(s[0]) do
    if s[i] = c then begin
      Pos := i;
      exit;
    end;
end;

{ A 32-bit xorshift generator; the seed 0 would stay 0 and is replaced. }
function next_random: LongWord;
var
  x: LongWord;
begin
  x := RandSeed;
  if x = 0 then x := 2463534242;
  x := x xor (x shl 13);
  x := x xor (x shr 17);
  x := x xor (x shl 5);
  RandSeed := x;
  next_random := x;
end;

function Random(l: LongInt): LongInt;
begin
  if l <= 0 then
    Random := 0
  else
    Random := LongInt((QWord(next_random) * QWord(l)) shr 32);
end;

{ A seed from the stack's place, which the kernel varies from run to run. }
procedure Randomize;
begin
  RandSeed := LongWord(zrk_stack_used xor PtrUInt(zrk_get_argv));
end;

const
  { TextRec.Flags and FileRec.Flags. }
  ff_internal = 1;    { a file of the program's own (ISO): open while the program runs }
  ff_parameter = 2;   { bound to a program parameter: no name is a standard file }
  ff_string = 4;      { the characters of a string (ReadStr and WriteStr) }
  ff_iso = 8;         { opened the ISO way: the buffer variable is in use }
  ff_buffered = 16;   { the buffer variable holds the next element }
  ff_longstr = 32;    { with ff_string: a long string's (StrText) }

{ WriteStr into a long string: the buffer goes to the text made so far. }
procedure longstr_flush(var t: TextRec); forward;

{ ---------------------------------------------------------------------
  Text output: the characters go to the file's buffer, which is written
  out when full, at a line end and at exit. }

procedure text_open(var t: TextRec; fd: LongInt; mode: LongInt);
begin
  t.Handle := fd;
  t.Mode := mode;
  t.Flags := 0;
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
  if t.Flags and ff_longstr <> 0 then begin
    longstr_flush(t);
    exit;
  end;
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
    if t.BufPos >= t.BufSize then begin
      { The characters of a short string target end at its length. }
      if t.Flags and (ff_string or ff_longstr) = ff_string then exit;
      text_flush(t);
    end;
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

{ Numbers are written whole in every mode, also when wider than the field:
  the digits of the magnitude m, after a minus sign when negative. }
procedure write_decimal(var t: TextRec; m: QWord; negative: Boolean; width: LongInt);
var
  buf: TDigits;
  first: SizeInt;
begin
  if not text_can_write(t) then exit;
  first := format_decimal(buf, m, negative);
  text_field(t, @buf[first], 24 - first, width);
end;

procedure write_sint(var t: TextRec; l: ValSInt; width: LongInt);
begin
  write_decimal(t, magnitude(l), l < 0, width);
end;

procedure write_uint(var t: TextRec; l: ValUInt; width: LongInt);
begin
  write_decimal(t, l, false, width);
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

{$optimization on}
{ Bytes up to the next multiple of eight, then whole words until one
  holds a 0 byte: (w - $01..01) and not w has a high bit set in the
  lowest 0 byte of w.  An aligned word never crosses into the next page. }
function pchar_length(p: PChar): SizeInt;
var
  a, q: PtrUInt;
  w: QWord;
begin
  pchar_length := 0;
  if p = nil then exit;
  a := PtrUInt(p);
  q := a;
  while (q and 7) <> 0 do begin
    if PByte(q)^ = 0 then begin
      pchar_length := SizeInt(q - a);
      exit;
    end;
    q := q + 1;
  end;
  repeat
    w := PQWord(q)^;
    if ((w - QWord($0101010101010101)) and not w and QWord($8080808080808080)) <> 0 then break;
    q := q + 8;
  until False;
  while PByte(q)^ <> 0 do q := q + 1;
  pchar_length := SizeInt(q - a);
end;
{$optimization default}

function zrk_pchar_length(p: PChar): SizeInt;
begin
  Result := pchar_length(p);
end;

procedure write_pchar(var t: TextRec; p: PChar; width: LongInt; iso: Boolean);
begin
  if not text_can_write(t) then exit;
  if iso then
    text_field_iso(t, p, pchar_length(p), width)
  else
    text_field(t, p, pchar_length(p), width);
end;

procedure zrk_write_text_pchar_as_pointer(len: LongInt; var f: Text; p: PChar); iocheck;
begin
  write_pchar(TextRec(f), p, len, false);
end;

procedure zrk_write_text_pchar_as_pointer_iso(len: LongInt; var f: Text; p: PChar); iocheck;
begin
  write_pchar(TextRec(f), p, len, true);
end;

{ The characters of a character array: up to its first #0 when it is
  zero-based, else all of them. }
function chararray_length(const arr: array of Char; zerobased: Boolean): SizeInt;
var
  n: SizeInt;
begin
  if zerobased then begin
    n := 0;
    while (n <= High(arr)) and (arr[n] <> #0) do n := n + 1;
  end else
    n := High(arr) + 1;
  chararray_length := n;
end;

procedure write_chararray(var t: TextRec; const arr: array of Char; zerobased: Boolean; width: LongInt;
  iso: Boolean);
begin
  if not text_can_write(t) then exit;
  if iso then
    text_field_iso(t, @arr[0], chararray_length(arr, zerobased), width)
  else
    text_field(t, @arr[0], chararray_length(arr, zerobased), width);
end;

procedure zrk_write_text_pchar_as_array(len: LongInt; var f: Text; const arr: array of Char; zerobased: Boolean);
  iocheck;
begin
  write_chararray(TextRec(f), arr, zerobased, len, false);
end;

procedure zrk_write_text_pchar_as_array_iso(len: LongInt; var f: Text; const arr: array of Char;
  zerobased: Boolean); iocheck;
begin
  write_chararray(TextRec(f), arr, zerobased, len, true);
end;

{ The name of an enumeration value, or nil.  The ordinal-to-name table:
  a 32-bit sparse flag, then at 8 either one name per value from the
  smallest (dense) or a 32-bit count and at 16 entries of 16 bytes, a
  32-bit value and a name (sparse).  The smallest value of a dense table
  is the type information's minimum: after the kind byte and the name, at
  the next multiple of 8 come the attribute table, the ordinal kind and,
  at 16 from there, the minimum. }
function enum_name(typinfo, ord2strindex: Pointer; v: LongInt): PShortString;
var
  count, i: LongWord;
  data: PtrUInt;
  lo, hi: LongInt;
  entry: PtrUInt;
begin
  enum_name := nil;
  if PLongWord(ord2strindex)^ <> 0 then begin
    count := PLongWord(PtrUInt(ord2strindex) + 8)^;
    i := 0;
    while i < count do begin
      entry := PtrUInt(ord2strindex) + 16 + PtrUInt(i) * 16;
      if PLongInt(entry)^ = v then begin
        enum_name := PPointer(entry + 8)^;
        exit;
      end;
      i := i + 1;
    end;
    exit;
  end;
  data := PtrUInt(typinfo) + 2 + PtrUInt(PByte(PtrUInt(typinfo) + 1)^);
  data := (data + 7) and not PtrUInt(7);
  lo := PLongInt(data + 16)^;
  hi := PLongInt(data + 20)^;
  if (v < lo) or (v > hi) then exit;
  enum_name := PPointer(PtrUInt(ord2strindex) + 8 + PtrUInt(v - lo) * 8)^;
end;

procedure write_enum(var t: TextRec; typinfo, ord2strindex: Pointer; v, width: LongInt; iso: Boolean);
var
  name: PShortString;
begin
  if not text_can_write(t) then exit;
  name := enum_name(typinfo, ord2strindex, v);
  if name = nil then begin
    InOutRes := 107;
    exit;
  end;
  write_shortstr(t, name^, width, iso);
end;

procedure zrk_write_text_enum(typinfo, ord2strindex: Pointer; len: LongInt; var t: Text; l: LongInt); iocheck;
begin
  write_enum(TextRec(t), typinfo, ord2strindex, l, len, false);
end;

procedure zrk_write_text_enum_iso(typinfo, ord2strindex: Pointer; len: LongInt; var t: Text; l: LongInt); iocheck;
begin
  write_enum(TextRec(t), typinfo, ord2strindex, l, len, true);
end;

function zrk_get_output: PText;
begin
  Result := @Output;
end;

function zrk_get_input: PText;
begin
  Result := @Input;
end;

procedure zrk_write_text_shortstr(len: LongInt; var f: Text; const s: ShortString); iocheck;
begin
  write_shortstr(TextRec(f), s, len, false);
end;

procedure zrk_write_text_sint(len: LongInt; var f: Text; l: ValSInt); iocheck;
begin
  write_sint(TextRec(f), l, len);
end;

procedure zrk_write_text_uint(len: LongInt; var f: Text; l: ValUInt); iocheck;
begin
  write_uint(TextRec(f), l, len);
end;

procedure zrk_write_text_char(len: LongInt; var f: Text; c: Char); iocheck;
begin
  write_char(TextRec(f), c, len, false);
end;

procedure zrk_write_text_boolean(len: LongInt; var f: Text; b: Boolean); iocheck;
begin
  write_boolean(TextRec(f), b, len, false);
end;

procedure zrk_write_text_shortstr_iso(len: LongInt; var f: Text; const s: ShortString); iocheck;
begin
  write_shortstr(TextRec(f), s, len, true);
end;

procedure zrk_write_text_sint_iso(len: LongInt; var f: Text; l: ValSInt); iocheck;
begin
  write_sint(TextRec(f), l, len);
end;

procedure zrk_write_text_uint_iso(len: LongInt; var f: Text; l: ValUInt); iocheck;
begin
  write_uint(TextRec(f), l, len);
end;

procedure zrk_write_text_char_iso(len: LongInt; var f: Text; c: Char); iocheck;
begin
  write_char(TextRec(f), c, len, true);
end;

procedure zrk_write_text_boolean_iso(len: LongInt; var f: Text; b: Boolean); iocheck;
begin
  write_boolean(TextRec(f), b, len, true);
end;

{ WriteStr into a long string: the variable gets the text made. }
procedure longstr_write_end(var t: TextRec); forward;

procedure zrk_write_end(var f: Text); iocheck;
begin
  if TextRec(f).Flags and ff_string = 0 then exit;
  if TextRec(f).Flags and ff_longstr <> 0 then
    longstr_write_end(TextRec(f))
  else
    { A short string's length byte precedes its characters. }
    PChar(PtrUInt(TextRec(f).BufPtr) - 1)^ := Chr(TextRec(f).BufPos);
end;

procedure zrk_writeln_end(var f: Text); iocheck;
var
  eol: Char;
begin
  if not text_can_write(TextRec(f)) then exit;
  eol := LineEnding;
  text_put(TextRec(f), @eol, 1);
  text_flush(TextRec(f));
end;

{ ---------------------------------------------------------------------
  Text input: the buffer is filled from the file when it is used up. }

{ Whether the file gives input; otherwise InOutRes tells why not. }
function text_can_read(var t: TextRec): Boolean;
begin
  text_can_read := false;
  if InOutRes <> 0 then exit;
  if t.Mode = fmInput then
    text_can_read := true
  else if t.Mode = fmOutput then
    InOutRes := 104
  else
    InOutRes := 103;
end;

{ The next character without taking it; false at the end of the file.
  In the ISO modes a file whose last line has no line end reads as if it
  had one. }
function text_peek(var t: TextRec; var c: Char): Boolean;
var
  r: Int64;
  open_line: Boolean;
begin
  text_peek := false;
  if t.BufPos >= t.BufEnd then begin
    { A string read by ReadStr ends here. }
    if t.Flags and ff_string <> 0 then exit;
    { A prompt written without a line end shows before the program waits. }
    if TextRec(Output).BufPos > 0 then text_flush(TextRec(Output));
    open_line := zrk_iso_files and (t.BufEnd > 0) and (t.BufPtr^[t.BufEnd - 1] <> #10);
    t.BufPos := 0;
    t.BufEnd := 0;
    repeat
      r := zrk_sys_read(t.Handle, t.BufPtr, PtrUInt(t.BufSize));
    until r <> -4;
    if r < 0 then InOutRes := 100;
    if (r = 0) and open_line then begin
      t.BufPtr^[0] := #10;
      r := 1;
    end;
    if r <= 0 then exit;
    t.BufEnd := r;
  end;
  c := t.BufPtr^[t.BufPos];
  text_peek := true;
end;

function is_blank(c: Char): Boolean;
begin
  is_blank := (c = ' ') or (c = #9) or (c = #10) or (c = #13);
end;

{ An optionally signed decimal number after blanks and line ends; error
  106 when no digit follows or the value exceeds limit (the magnitude's
  limit for the sign found). }
procedure read_number(var t: TextRec; var negative: Boolean; var value: QWord; signed: Boolean);
var
  c: Char;
  digits: LongInt;
  limit, d: QWord;
begin
  negative := false;
  value := 0;
  if not text_can_read(t) then exit;
  while text_peek(t, c) and is_blank(c) do t.BufPos := t.BufPos + 1;
  if text_peek(t, c) and ((c = '+') or (c = '-')) then begin
    negative := c = '-';
    t.BufPos := t.BufPos + 1;
  end;
  limit := High(QWord);
  if signed then begin
    limit := QWord(High(Int64));
    if negative then limit := limit + 1;
  end else if negative then
    limit := 0;
  digits := 0;
  while text_peek(t, c) and (c >= '0') and (c <= '9') do begin
    d := Ord(c) - Ord('0');
    if value > (limit - d) div 10 then begin
      InOutRes := 106;
      exit;
    end;
    value := value * 10 + d;
    digits := digits + 1;
    t.BufPos := t.BufPos + 1;
  end;
  if digits = 0 then InOutRes := 106;
end;

procedure read_sint(var t: TextRec; var l: ValSInt);
var
  negative: Boolean;
  v: QWord;
begin
  read_number(t, negative, v, true);
  if InOutRes <> 0 then exit;
  if negative then
    l := -ValSInt(v - 1) - 1
  else
    l := ValSInt(v);
end;

procedure read_uint(var t: TextRec; var u: ValUInt);
var
  negative: Boolean;
  v: QWord;
begin
  read_number(t, negative, v, false);
  if InOutRes <> 0 then exit;
  u := v;
end;

procedure read_char(var t: TextRec; var c: Char);
begin
  if not text_can_read(t) then exit;
  if text_peek(t, c) then
    t.BufPos := t.BufPos + 1
  else
    c := #26;
end;

procedure zrk_read_text_sint(var f: Text; var l: ValSInt); iocheck;
begin
  read_sint(TextRec(f), l);
end;

procedure zrk_read_text_uint(var f: Text; var u: ValUInt); iocheck;
begin
  read_uint(TextRec(f), u);
end;

procedure zrk_read_text_char(var f: Text; var c: Char); iocheck;
begin
  read_char(TextRec(f), c);
end;

procedure zrk_read_text_sint_iso(var f: Text; var l: ValSInt); iocheck;
begin
  read_sint(TextRec(f), l);
end;

procedure zrk_read_text_uint_iso(var f: Text; var u: ValUInt); iocheck;
begin
  read_uint(TextRec(f), u);
end;

{ The ISO way: the buffer variable's character, a blank at a line end;
  at the end of the file there is none to read. }
procedure zrk_read_text_char_iso(var f: Text; var c: Char); iocheck;
begin
  if not text_can_read(TextRec(f)) then exit;
  if text_peek(TextRec(f), c) then begin
    if c = #10 then c := ' ';
    TextRec(f).BufPos := TextRec(f).BufPos + 1;
  end else
    InOutRes := 100;
end;

{ The rest of the line, without its end, cut at the string's length. }
procedure zrk_read_text_shortstr(var f: Text; var s: OpenString); iocheck;
var
  c: Char;
  n, room: SizeInt;
begin
  n := 0;
  room := High(s);
  if text_can_read(TextRec(f)) then
    while (n < room) and text_peek(TextRec(f), c) and (c <> #10) do begin
      n := n + 1;
      s[n] := c;
      TextRec(f).BufPos := TextRec(f).BufPos + 1;
    end;
  s[0] := Chr(n);
end;

function is_name_char(c: Char): Boolean;
begin
  is_name_char := ((c >= 'a') and (c <= 'z')) or ((c >= 'A') and (c <= 'Z')) or ((c >= '0') and (c <= '9')) or
    (c = '_');
end;

{ The value of the upper-case name word, found in the name-to-ordinal
  table: a 32-bit count, then at 8 entries of 16 bytes, a 32-bit value and
  a name, sorted by the upper-case name. }
function enum_ordinal(str2ordindex: Pointer; const word: ShortString; var ordinal: LongInt): Boolean;
var
  lo, hi, mid, i, cmp: LongInt;
  name: PShortString;
  entry: PtrUInt;
begin
  enum_ordinal := false;
  lo := 0;
  hi := PLongInt(str2ordindex)^ - 1;
  while lo <= hi do begin
    mid := (lo + hi) div 2;
    entry := PtrUInt(str2ordindex) + 8 + PtrUInt(mid) * 16;
    name := PPointer(entry + 8)^;
    cmp := 0;
    i := 1;
    while (cmp = 0) and (i <= Length(word)) and (i <= Length(name^)) do begin
      cmp := Ord(word[i]) - Ord(UpCase(name^[i]));
      i := i + 1;
    end;
    if cmp = 0 then cmp := Length(word) - Length(name^);
    if cmp = 0 then begin
      ordinal := PLongInt(entry)^;
      enum_ordinal := true;
      exit;
    end;
    if cmp < 0 then hi := mid - 1 else lo := mid + 1;
  end;
end;

procedure read_enum(str2ordindex: Pointer; var t: TextRec; var ordinal: LongInt);
var
  word: ShortString;
  c: Char;
  n: LongInt;
begin
  if not text_can_read(t) then exit;
  while text_peek(t, c) and is_blank(c) do t.BufPos := t.BufPos + 1;
  n := 0;
  while text_peek(t, c) and is_name_char(c) do begin
    if n < 255 then begin
      n := n + 1;
      word[n] := UpCase(c);
    end;
    t.BufPos := t.BufPos + 1;
  end;
  word[0] := Chr(n);
  if not enum_ordinal(str2ordindex, word, ordinal) then InOutRes := 106;
end;

procedure zrk_read_text_enum(str2ordindex: Pointer; var t: Text; var ordinal: LongInt); iocheck;
begin
  read_enum(str2ordindex, TextRec(t), ordinal);
end;

procedure zrk_read_text_enum_iso(str2ordindex: Pointer; var t: Text; var ordinal: LongInt); iocheck;
begin
  read_enum(str2ordindex, TextRec(t), ordinal);
end;

procedure zrk_read_text_pchar_as_array(var f: Text; var arr: array of Char); iocheck;
var
  c: Char;
  n: SizeInt;
begin
  n := 0;
  if text_can_read(TextRec(f)) then
    while (n <= High(arr)) and text_peek(TextRec(f), c) and (c <> #10) do begin
      arr[n] := c;
      n := n + 1;
      TextRec(f).BufPos := TextRec(f).BufPos + 1;
    end;
  if n <= High(arr) then FillChar(arr[n], High(arr) + 1 - n, 0);
end;

{ ReadStr from a long string: the statement's hold on the text ends. }
procedure longstr_read_end(var t: TextRec); forward;

procedure zrk_read_end(var f: Text); iocheck;
begin
  if TextRec(f).Flags and ff_longstr <> 0 then longstr_read_end(TextRec(f));
end;

{ Skips the rest of the line and its end. }
procedure skip_line(var t: TextRec);
var
  c: Char;
begin
  if not text_can_read(t) then exit;
  while text_peek(t, c) do begin
    t.BufPos := t.BufPos + 1;
    if c = #10 then exit;
  end;
end;

procedure zrk_readln_end(var f: Text); iocheck;
begin
  skip_line(TextRec(f));
end;

procedure zrk_readln_end_iso(var f: Text); iocheck;
begin
  skip_line(TextRec(f));
end;

{$I real.inc}
{$I strval.inc}

{$i files.inc}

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
  { A unit that maps run-time errors to exceptions raises one here (after
    a stack overflow this runs on a stack of its own, and the handler that
    takes the exception on the stack it unwound to); an exception nothing
    caught always ends the program (out of memory is raised with an
    instance made beforehand). }
{$ifdef MSWINDOWS}
  if (errnum = 202) and stack_overflow_fatal then ErrorProc := nil;
{$endif}
  if (ErrorProc <> nil) and (errnum <> 217) then
    ErrorProc(errnum, CodePointer(addr), nil);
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
  if BackTraceProc <> nil then BackTraceProc(CodePointer(addr));
  ExitCode := errnum;
  do_exit;
end;

procedure RunError(errnum: Word);
begin
  runerror_at(errnum, zrk_return_address);
end;

procedure RunErrorAt(errnum: Word; addr: CodePointer);
begin
  runerror_at(errnum, PtrUInt(addr));
end;

procedure zrk_rangeerror;
begin
  runerror_at(201, zrk_return_address);
end;

procedure zrk_overflow;
begin
  runerror_at(215, zrk_return_address);
end;

procedure zrk_divbyzero;
begin
  runerror_at(200, zrk_return_address);
end;

function zrk_mul_qword_checkoverflow(f1, f2: QWord): QWord;
begin
  if (f1 <> 0) and (f2 > High(QWord) div f1) then runerror_at(215, zrk_return_address);
  Result := f1 * f2;
end;

function zrk_mul_int64_checkoverflow(f1, f2: Int64): Int64;
var
  a, b, limit: QWord;
begin
  { The magnitudes multiply unsigned; a negative product may reach 2^63. }
  a := QWord(f1);
  if f1 < 0 then a := QWord(0) - a;
  b := QWord(f2);
  if f2 < 0 then b := QWord(0) - b;
  limit := QWord(High(Int64));
  if (f1 < 0) <> (f2 < 0) then limit := limit + 1;
  if (a <> 0) and (b > limit div a) then runerror_at(215, zrk_return_address);
  Result := f1 * f2;
end;

{ The run-time error of the floating-point exception flags: invalid
  operation, division by zero, overflow, underflow; any other flag
  (inexact, denormal input) counts as an invalid operation. }
procedure zrk_throwfpuexception;
var
  flags: QWord;
  errnum: LongInt;
begin
  flags := zrk_get_fpsr and $9F and not QWord(FPUExceptionMask);
  { The flags are sticky: cleared, so that the next check starts afresh. }
  zrk_set_fpsr(zrk_get_fpsr and not QWord($9F));
  if flags = 0 then exit;
  if (flags and fpuInvalid) <> 0 then
    errnum := 207
  else if (flags and fpuZeroDivide) <> 0 then
    errnum := 200
  else if (flags and fpuOverflow) <> 0 then
    errnum := 205
  else if (flags and fpuUnderflow) <> 0 then
    errnum := 206
  else
    errnum := 207;
  runerror_at(errnum, zrk_return_address);
end;

{ Writes s to standard error, unbuffered. }
procedure write_stderr(const s: ShortString);
begin
  zrk_sys_write(2, @s[1], Ord(s[0]));
end;

procedure zrk_assert(const msg, fname: ShortString; lineno: LongInt; frame: Pointer);
var
  num: TDigits;
  first: SizeInt;
begin
  if AssertErrorProc <> nil then
    AssertErrorProc(msg, fname, lineno, Pointer(zrk_return_address));
  if msg[0] = #0 then
    write_stderr('Assertion failed')
  else
    write_stderr(msg);
  write_stderr(' (');
  write_stderr(fname);
  write_stderr(', line ');
  first := format_decimal(num, magnitude(lineno), lineno < 0);
  zrk_sys_write(2, @num[first], 24 - first);
  write_stderr(').' + LineEnding);
  runerror_at(227, zrk_return_address);
end;

const
  { The stack Linux gives a program by default, and the part of it kept
    for ending the program after a stack error. }
  stack_limit = 8388608;
  stack_reserve = 65536;

procedure zrk_stackcheck(stack_size: SizeUInt);
begin
  if (stack_size > stack_limit) or (zrk_stack_used > stack_limit - stack_reserve - stack_size) then
    runerror_at(202, zrk_return_address);
end;

procedure zrk_iocheck;
var
  l: LongInt;
begin
  if InOutRes = 0 then exit;
  l := InOutRes;
  InOutRes := 0;
  runerror_at(l, zrk_return_address);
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

procedure zrk_shortstr_concat_multi(var dests: OpenString; const sarr: array of PShortString);
var
  buf: ShortString;
  len, room, n, i: SizeInt;
begin
  room := High(dests);
  len := 0;
  { Built aside first: a part may be the destination itself. }
  i := 0;
  while (i <= High(sarr)) and (len < room) do begin
    n := Ord(sarr[i]^[0]);
    if n > room - len then n := room - len;
    Move(sarr[i]^[1], buf[len + 1], n);
    len := len + n;
    i := i + 1;
  end;
  Move(buf[1], dests[1], len);
  dests[0] := Chr(len);
end;

function zrk_shortstr_compare(const left, right: ShortString): SizeInt;
var
  l, r, n, i: SizeInt;
begin
  l := Ord(left[0]);
  r := Ord(right[0]);
  n := l;
  if r < n then n := r;
  i := SizeInt(mem_diff(PtrUInt(@left[1]), PtrUInt(@right[1]), PtrUInt(n))) + 1;
  if i <= n then
    Result := SizeInt(Ord(left[i])) - SizeInt(Ord(right[i]))
  else
    Result := l - r;
end;

function zrk_shortstr_compare_equal(const left, right: ShortString): SizeInt;
var
  n: SizeInt;
begin
  Result := 1;
  n := Ord(left[0]);
  if n <> Ord(right[0]) then exit;
  if mem_diff(PtrUInt(@left[1]), PtrUInt(@right[1]), PtrUInt(n)) = PtrUInt(n) then Result := 0;
end;

procedure zrk_char_to_shortstr(var res: ShortString; const c: Char);
begin
  res[1] := c;
  res[0] := #1;
end;

{ n characters at p into res, cut at its high bound; p may lie in res. }
procedure chars_to_shortstr(var res: OpenString; p: PChar; n: SizeInt);
begin
  if n > High(res) then n := High(res);
  Move(p^, res[1], n);
  res[0] := Chr(n);
end;

procedure zrk_chararray_to_shortstr(var res: OpenString; const arr: array of Char; zerobased: Boolean);
begin
  chars_to_shortstr(res, @arr[0], chararray_length(arr, zerobased));
end;

procedure zrk_pchar_to_shortstr(var res: OpenString; p: PChar);
begin
  if p = nil then
    res[0] := #0
  else
    chars_to_shortstr(res, p, pchar_length(p));
end;

procedure zrk_shortstr_to_chararray(var res: array of Char; const src: ShortString);
var
  n: SizeInt;
begin
  n := Ord(src[0]);
  if n > High(res) + 1 then n := High(res) + 1;
  Move(src[1], res[0], n);
  if n <= High(res) then FillChar(res[n], High(res) + 1 - n, 0);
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

{$i sharedlibs.inc}
{$i resources.inc}

procedure open_standard_files;
begin
  FileMode := 2;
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
  init_fpu;
  table := PInitFinalTable(zrk_initfinal_table);
  count := table^.count;
  while units_initialized < count do begin
    units_initialized := units_initialized + 1;
    call_code(PInitFinalEntry(PtrUInt(@table^.entries) +
      (units_initialized - 1) * SizeOf(TInitFinalEntry))^.init);
  end;
end;

{$i ../win64/threadvars.inc}

procedure zrk_initializeunits;
begin
  install_default_memory_manager;
  DefaultSystemCodePage := CP_UTF8;
{$ifdef MSWINDOWS}
  threadvars_setup;
  res_instances_setup;
{$endif}
  install_signal_handlers;
  initialize_units;
end;

procedure zrk_libinitializeunits;
begin
  install_default_memory_manager;
  DefaultSystemCodePage := CP_UTF8;
{$ifdef MSWINDOWS}
  threadvars_setup;
  res_instances_setup;
  { A DLL turns the faults of its own code into its run-time errors, as a
    program does (on Linux the program's signal handlers serve every
    library). }
  install_signal_handlers;
{$endif}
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

{$ifdef LINUX}
{ The program's .fini code (its start-up object's). }
procedure zrk_run_fini; external name 'zrk_run_fini';
{$endif}

{ The shared libraries the program is linked against are finalised after
  its own units, the program's .fini code runs last. }
procedure do_exit;
begin
  discard_exception_frames;
  finalize_units;
  flush_standard_files;
  finalize_shared_libraries;
{$ifdef LINUX}
  zrk_run_fini;
{$endif}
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
{$ifdef MSWINDOWS}
  remove_signal_handlers;
{$endif}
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

{ The managed helpers set their results through pointer casts, which the
  check of uninitialised results does not follow. }
{$warnings off}
{$i managed.inc}
{$i wstrings.inc}
{$i variant.inc}
{$i numstr.inc}
{$warnings on}
{$i sets.inc}
{$i objpas.inc}
{$i checks.inc}
{$i except.inc}
{$i signals.inc}

end.
