program towers;
{ A tower of small methods over linked objects: the towers of Hanoi with
  disks and pegs as objects.  A peg holds its disks as a linked stack;
  the puzzle moves them with a recursive method and small getters. }
{$mode objzrk}
type
  TDisk = class
  private
    FSize: LongInt;
    FNext: TDisk;
  public
    constructor Create(aSize: LongInt);
    property Size: LongInt read FSize;
    property Next: TDisk read FNext write FNext;
  end;

  TPeg = class
  private
    FTop: TDisk;
    FCount: LongInt;
    FName: LongInt;
  public
    constructor Create(aName: LongInt);
    procedure Push(d: TDisk);
    function Pop: TDisk;
    function TopSize: LongInt;
    property Count: LongInt read FCount;
    property Name: LongInt read FName;
  end;

  TTowers = class
  private
    FPegs: array[0..2] of TPeg;
    FMoves: Int64;
    FCheck: Int64;
    FBad: LongInt;
    procedure MoveOne(src, dst: TPeg);
    procedure MoveDisks(n: LongInt; src, dst, via: TPeg);
  public
    constructor Create;
    destructor Destroy; override;
    procedure Solve(n: LongInt);
    property Moves: Int64 read FMoves;
    property Check: Int64 read FCheck;
    property Bad: LongInt read FBad;
  end;

constructor TDisk.Create(aSize: LongInt);
begin
  FSize := aSize;
  FNext := nil;
end;

constructor TPeg.Create(aName: LongInt);
begin
  FName := aName;
  FTop := nil;
  FCount := 0;
end;

procedure TPeg.Push(d: TDisk);
begin
  d.Next := FTop;
  FTop := d;
  Inc(FCount);
end;

function TPeg.Pop: TDisk;
begin
  Result := FTop;
  if Result <> nil then begin
    FTop := Result.Next;
    Dec(FCount);
  end;
end;

function TPeg.TopSize: LongInt;
begin
  if FTop = nil then
    Result := MaxInt
  else
    Result := FTop.Size;
end;

constructor TTowers.Create;
var
  i: LongInt;
begin
  for i := 0 to 2 do
    FPegs[i] := TPeg.Create(i + 1);
end;

destructor TTowers.Destroy;
var
  i: LongInt;
  d: TDisk;
begin
  for i := 0 to 2 do begin
    d := FPegs[i].Pop;
    while d <> nil do begin
      d.Free;
      d := FPegs[i].Pop;
    end;
    FPegs[i].Free;
  end;
  inherited Destroy;
end;

procedure TTowers.MoveOne(src, dst: TPeg);
var
  d: TDisk;
begin
  d := src.Pop;
  if (d = nil) or (d.Size > dst.TopSize) then
    Inc(FBad)
  else begin
    dst.Push(d);
    Inc(FMoves);
    FCheck := FCheck + d.Size * src.Name + dst.Name;
  end;
end;

procedure TTowers.MoveDisks(n: LongInt; src, dst, via: TPeg);
begin
  if n = 0 then exit;
  MoveDisks(n - 1, src, via, dst);
  MoveOne(src, dst);
  MoveDisks(n - 1, via, dst, src);
end;

procedure TTowers.Solve(n: LongInt);
var
  i: LongInt;
begin
  for i := n downto 1 do
    FPegs[0].Push(TDisk.Create(i));
  MoveDisks(n, FPegs[0], FPegs[2], FPegs[1]);
end;

var
  t: TTowers;
  n: LongInt;
begin
  for n := 10 to 18 do begin
    t := TTowers.Create;
    t.Solve(n);
    writeln('disks ', n, ' moves ', t.Moves, ' check ', t.Check,
      ' bad ', t.Bad, ' on last peg ', t.FPegs[2].Count);
    t.Free;
  end;
end.
