{ Heap tracing (-gh; -gc for units): a memory manager in front of the one
  it finds that records every block with the calls that asked for it, and
  reports on standard error
  - at the end of the program, the blocks never freed: their count and
    bytes, and for each one the calls that allocated it (with -gl the
    routines and lines);
  - a block freed twice, when the second FreeMem comes;
  - a block written past its end, when it is freed or at the end.
  Each block handed out carries a record of its own in front and eight
  guard bytes behind.  A freed block is kept back for a while (the last
  quarantine_blocks of them, at most quarantine_bytes), so that freeing it
  again or using it is recognised; then it goes back to the manager below.
  Blocks that other code allocated before this unit was initialised pass
  through to that manager untraced.

  CheckPointer is the pointer check that the compiler calls before every
  dereference of code compiled with -gc and -gh: an address that lies in
  no live block is run-time error 204, unless it is on the stack or in
  the program's own image (its code and data), or so low (nil) that the
  access faults anyway. }
unit heaptrc;

interface

{ The check of one dereferenced address. }
procedure CheckPointer(p: Pointer); public name 'ZRK_CHECKPOINTER';
{ The report of the end of the program, now: the blocks not freed yet. }
procedure DumpHeap;

implementation

const
  alloc_depth = 8;
  free_depth = 4;
  magic_live = PtrUInt($4C4956454854524B);
  magic_dead = PtrUInt($444541444854524B);
  guard_size = 8;
  guard_byte = $E5;
  freed_byte = $F0;
  quarantine_blocks = 256;
  quarantine_bytes = 4194304;

type
  PTrace = ^TTrace;
  PPTrace = ^PTrace;
  { In front of every traced block; its size is a multiple of 16, so the
    block's own data stays aligned as the manager below aligns it. }
  TTrace = record
    magic: PtrUInt;
    size: PtrUInt;
    { The next record of the same hash bucket, and the neighbours in the
      list of live blocks (in the order of allocation) or of freed ones
      (in the order of freeing). }
    hnext, prev, next: PTrace;
    reserved: PtrUInt;
    alloc_at: array[0..alloc_depth - 1] of CodePointer;
    freed_at: array[0..free_depth - 1] of CodePointer;
  end;

  TList = record
    first, last: PTrace;
    count, bytes: PtrUInt;
  end;

var
  below, traced: TMemoryManager;
  live, dead: TList;
  buckets: PPTrace;
  bucket_count, hashed: PtrUInt;
  blocks_allocated, bytes_allocated, blocks_freed, bytes_freed: QWord;
  freed_twice, overruns: QWord;
  { While the report is written: new blocks are not traced. }
  reporting: Boolean;
  { The block a pointer check found last. }
  last_hit: PTrace;

{$ifdef LINUX}
  zrk_initialstackptr: PtrUInt; external name 'zrk_initialstackptr';
  image_start: Byte; weakexternal name '__executable_start';
  image_end: Byte; weakexternal name '_end';
{$endif}

function data_of(t: PTrace): PtrUInt; inline;
begin
  data_of := PtrUInt(t) + SizeOf(TTrace);
end;

{ ---- output ---- }

function hex(v: PtrUInt): ShortString;
var
  s: ShortString;
  i: LongInt;
  d: Byte;
begin
  s[0] := Chr(17);
  s[1] := '$';
  for i := 0 to 15 do begin
    d := Byte((v shr (i * 4)) and 15);
    if d < 10 then s[17 - i] := Chr(Ord('0') + d) else s[17 - i] := Chr(Ord('A') + d - 10);
  end;
  hex := s;
end;

{ "1 block", "2 blocks". }
function blocks(n: QWord): ShortString;
var
  s: ShortString;
begin
  Str(n, s);
  if n = 1 then blocks := s + ' block' else blocks := s + ' blocks';
end;

procedure put_calls(const at: array of CodePointer);
var
  i: LongInt;
begin
  for i := 0 to High(at) do begin
    if at[i] = nil then exit;
    if BackTraceStrFunc <> nil then
      WriteLn(StdErr, BackTraceStrFunc(at[i]))
    else
      WriteLn(StdErr, '  ', hex(PtrUInt(at[i])));
  end;
end;

procedure put_block(t: PTrace);
begin
  WriteLn(StdErr, 'Block at ', hex(data_of(t)), ', ', t^.size, ' bytes, allocated from:');
  put_calls(t^.alloc_at);
end;

procedure put_freed(t: PTrace);
begin
  WriteLn(StdErr, 'and freed from:');
  put_calls(t^.freed_at);
end;

{ ---- the calls that asked ---- }

{ The frame of the caller of the routine whose frame is given: the trace
  of a block starts there, past the system unit's routine that called this
  manager. }
function callers(frame: Pointer): Pointer;
begin
  callers := nil;
  if frame <> nil then callers := get_caller_frame(frame);
end;

{ The return addresses of the frames from frame outwards. }
procedure capture(var at: array of CodePointer; frame: Pointer);
var
  n: LongInt;
  next: Pointer;
  a: CodePointer;
begin
  n := 0;
  while (frame <> nil) and (n <= High(at)) do begin
    a := get_caller_addr(frame);
    if a = nil then break;
    at[n] := a;
    n := n + 1;
    next := get_caller_frame(frame);
    if PtrUInt(next) <= PtrUInt(frame) then break;
    frame := next;
  end;
  while n <= High(at) do begin
    at[n] := nil;
    n := n + 1;
  end;
end;

{ ---- lists and the hash of data addresses ---- }

procedure list_append(var l: TList; t: PTrace);
begin
  t^.next := nil;
  t^.prev := l.last;
  if l.last <> nil then l.last^.next := t else l.first := t;
  l.last := t;
  l.count := l.count + 1;
  l.bytes := l.bytes + t^.size;
end;

procedure list_remove(var l: TList; t: PTrace);
begin
  if t^.prev <> nil then t^.prev^.next := t^.next else l.first := t^.next;
  if t^.next <> nil then t^.next^.prev := t^.prev else l.last := t^.prev;
  l.count := l.count - 1;
  l.bytes := l.bytes - t^.size;
end;

function bucket_of(data: PtrUInt): PPTrace; inline;
begin
  bucket_of := PPTrace(PtrUInt(buckets) + ((data shr 4) and (bucket_count - 1)) * SizeOf(PTrace));
end;

{ Twice the buckets when there are more blocks than buckets. }
procedure grow_hash;
var
  old: PPTrace;
  oldcount, i: PtrUInt;
  t, n: PTrace;
  b: PPTrace;
begin
  old := buckets;
  oldcount := bucket_count;
  if oldcount = 0 then bucket_count := 1024 else bucket_count := oldcount * 2;
  buckets := PPTrace(below.GetMem(bucket_count * SizeOf(PTrace)));
  if buckets = nil then RunError(203);
  FillChar(buckets^, SizeInt(bucket_count * SizeOf(PTrace)), 0);
  i := 0;
  while i < oldcount do begin
    t := PPTrace(PtrUInt(old) + i * SizeOf(PTrace))^;
    while t <> nil do begin
      n := t^.hnext;
      b := bucket_of(data_of(t));
      t^.hnext := b^;
      b^ := t;
      t := n;
    end;
    i := i + 1;
  end;
  if old <> nil then below.FreeMem(old);
end;

procedure hash_add(t: PTrace);
var
  b: PPTrace;
begin
  if hashed >= bucket_count then grow_hash;
  b := bucket_of(data_of(t));
  t^.hnext := b^;
  b^ := t;
  hashed := hashed + 1;
end;

procedure hash_remove(t: PTrace);
var
  b: PPTrace;
begin
  b := bucket_of(data_of(t));
  while b^ <> t do b := @b^^.hnext;
  b^ := t^.hnext;
  hashed := hashed - 1;
end;

{ The record of the block handed out at p, live or freed; nil for one this
  unit did not hand out. }
function find(p: Pointer): PTrace;
var
  t: PTrace;
begin
  find := nil;
  if bucket_count = 0 then exit;
  t := bucket_of(PtrUInt(p))^;
  while t <> nil do begin
    if data_of(t) = PtrUInt(p) then begin
      find := t;
      exit;
    end;
    t := t^.hnext;
  end;
end;

{ ---- guards ---- }

procedure set_guard(t: PTrace);
begin
  FillChar(PByte(data_of(t) + t^.size)^, guard_size, guard_byte);
end;

function guard_intact(t: PTrace): Boolean;
var
  g: PByte;
  i: LongInt;
begin
  guard_intact := False;
  g := PByte(data_of(t) + t^.size);
  for i := 0 to guard_size - 1 do
    if g[i] <> guard_byte then exit;
  guard_intact := True;
end;

{ Reported once per block: the guard is set again afterwards. }
procedure check_guard(t: PTrace);
begin
  if guard_intact(t) then exit;
  overruns := overruns + 1;
  WriteLn(StdErr, 'Heap trace: block at ', hex(data_of(t)), ' (', t^.size, ' bytes) was written past its end');
  put_block(t);
  Flush(StdErr);
  set_guard(t);
end;

{ ---- the manager ---- }

function new_block(size: PtrUInt; frame: Pointer): Pointer;
var
  t: PTrace;
begin
  new_block := nil;
  { Room for the record and the guard, or nil as for any size no block
    can have. }
  if size > High(PtrUInt) - SizeOf(TTrace) - guard_size then exit;
  t := PTrace(below.GetMem(SizeOf(TTrace) + size + guard_size));
  if t = nil then exit;
  t^.magic := magic_live;
  t^.size := size;
  t^.reserved := 0;
  capture(t^.alloc_at, frame);
  capture(t^.freed_at, nil);
  set_guard(t);
  list_append(live, t);
  hash_add(t);
  blocks_allocated := blocks_allocated + 1;
  bytes_allocated := bytes_allocated + size;
  new_block := Pointer(data_of(t));
end;

{ The oldest freed blocks go back to the manager below. }
procedure release_quarantine;
var
  t: PTrace;
begin
  while (dead.count > quarantine_blocks) or ((dead.bytes > quarantine_bytes) and (dead.count > 1)) do begin
    t := dead.first;
    list_remove(dead, t);
    hash_remove(t);
    below.FreeMem(t);
  end;
end;

procedure free_block(t: PTrace; frame: Pointer);
begin
  check_guard(t);
  if last_hit = t then last_hit := nil;
  list_remove(live, t);
  t^.magic := magic_dead;
  capture(t^.freed_at, frame);
  FillChar(Pointer(data_of(t))^, SizeInt(t^.size), freed_byte);
  list_append(dead, t);
  blocks_freed := blocks_freed + 1;
  bytes_freed := bytes_freed + t^.size;
  release_quarantine;
end;

procedure report_freed_again(t: PTrace; frame: Pointer);
var
  at: array[0..alloc_depth - 1] of CodePointer;
begin
  freed_twice := freed_twice + 1;
  capture(at, frame);
  WriteLn(StdErr, 'Heap trace: block at ', hex(data_of(t)), ' (', t^.size, ' bytes) freed twice, again from:');
  put_calls(at);
  put_block(t);
  put_freed(t);
  Flush(StdErr);
end;

function trace_getmem(size: PtrUInt): Pointer;
begin
  if reporting then
    trace_getmem := below.GetMem(size)
  else
    trace_getmem := new_block(size, callers(get_frame));
end;

function trace_freemem(p: Pointer): PtrUInt;
var
  t: PTrace;
begin
  t := find(p);
  if t = nil then begin
    trace_freemem := below.FreeMem(p);
    exit;
  end;
  trace_freemem := t^.size;
  if t^.magic = magic_dead then
    report_freed_again(t, callers(get_frame))
  else
    free_block(t, callers(get_frame));
end;

function trace_reallocmem(p: Pointer; size: PtrUInt): Pointer;
var
  t: PTrace;
  q: Pointer;
  n: PtrUInt;
begin
  t := find(p);
  if t = nil then begin
    trace_reallocmem := below.ReAllocMem(p, size);
    exit;
  end;
  if t^.magic = magic_dead then begin
    { Nothing of it is kept: it is reported as freed twice, and the
      caller gets a new block. }
    report_freed_again(t, callers(get_frame));
    trace_reallocmem := new_block(size, callers(get_frame));
    exit;
  end;
  q := new_block(size, callers(get_frame));
  trace_reallocmem := q;
  if q = nil then exit;
  n := t^.size;
  if n > size then n := size;
  Move(p^, q^, SizeInt(n));
  free_block(t, callers(get_frame));
end;

function trace_memsize(p: Pointer): PtrUInt;
var
  t: PTrace;
begin
  t := find(p);
  if t = nil then trace_memsize := below.MemSize(p) else trace_memsize := t^.size;
end;

{ The blocks handed out and not freed, with their records and guards; what
  the manager below has free. }
function trace_heapstatus: THeapStatus;
var
  b, r: THeapStatus;
begin
  b := below.GetHeapStatus();
  r.TotalAllocated := live.bytes + live.count * (SizeOf(TTrace) + guard_size);
  r.TotalFree := b.TotalFree;
  r.BlockCount := live.count;
  trace_heapstatus := r;
end;

{ ---- the pointer check ---- }

function within(t: PTrace; a: PtrUInt): Boolean; inline;
begin
  within := (a >= data_of(t)) and (a < data_of(t) + t^.size);
end;

{ The block of the list that holds address a; nil when there is none. }
function holding(const l: TList; a: PtrUInt): PTrace;
var
  t: PTrace;
begin
  t := l.first;
  while (t <> nil) and not within(t, a) do t := t^.next;
  holding := t;
end;

{ Addresses that are no heap block and always valid: the stack and the
  program's code and data. }
function outside_heap(a: PtrUInt): Boolean;
{$ifdef LINUX}
var
  here: PtrUInt;
{$endif}
begin
{$ifdef LINUX}
  { From the deepest frame to above the first one, where the arguments
    and the environment are. }
  here := PtrUInt(@here);
  outside_heap := True;
  if (a >= here - 4096) and (a < zrk_initialstackptr + 16777216) then exit;
  if (PtrUInt(@image_start) <> 0) and (PtrUInt(@image_end) <> 0) and (a >= PtrUInt(@image_start)) and
     (a < PtrUInt(@image_end)) then exit;
  outside_heap := False;
{$else}
  { Elsewhere only freed blocks are recognised. }
  outside_heap := True;
{$endif}
end;

procedure CheckPointer(p: Pointer);
var
  t: PTrace;
  a: PtrUInt;
begin
  a := PtrUInt(p);
  if (last_hit <> nil) and within(last_hit, a) then exit;
  { nil and the pages above it: the access itself faults, as it does
    without the check (run-time error 216 or the exception it becomes). }
  if a < 65536 then exit;
  t := find(p);
  if t = nil then begin
    if outside_heap(a) then exit;
    t := holding(live, a);
    if t = nil then t := holding(dead, a);
  end;
  if (t <> nil) and (t^.magic = magic_live) then begin
    last_hit := t;
    exit;
  end;
  if t <> nil then begin
    WriteLn(StdErr, 'Heap trace: pointer ', hex(a), ' into a freed block');
    put_block(t);
    put_freed(t);
  end else
    WriteLn(StdErr, 'Heap trace: pointer ', hex(a), ' into no block of the heap');
  RunErrorAt(204, get_caller_addr(get_frame));
end;

{ ---- the report ---- }

procedure DumpHeap;
var
  t: PTrace;
begin
  reporting := True;
  t := live.first;
  while t <> nil do begin
    check_guard(t);
    t := t^.next;
  end;
  WriteLn(StdErr, 'Heap trace: ', blocks(blocks_allocated), ' allocated (', bytes_allocated, ' bytes), ',
    blocks_freed, ' freed (', bytes_freed, ' bytes)');
  if freed_twice <> 0 then WriteLn(StdErr, blocks(freed_twice), ' freed twice');
  if overruns <> 0 then WriteLn(StdErr, blocks(overruns), ' written past the end');
  WriteLn(StdErr, blocks(live.count), ' not freed (', live.bytes, ' bytes)');
  t := live.first;
  while t <> nil do begin
    put_block(t);
    t := t^.next;
  end;
  Flush(StdErr);
  reporting := False;
end;

initialization
  GetMemoryManager(below);
  traced.GetMem := @trace_getmem;
  traced.FreeMem := @trace_freemem;
  traced.ReAllocMem := @trace_reallocmem;
  traced.MemSize := @trace_memsize;
  traced.GetHeapStatus := @trace_heapstatus;
  SetMemoryManager(traced);
finalization
  DumpHeap;
end.
