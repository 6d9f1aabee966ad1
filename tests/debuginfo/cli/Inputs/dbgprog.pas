program dbgprog;
{$mode objzrk}{$H+}

type
  TColor = (red, green, blue);
  TColors = set of TColor;
  TPoint = record
    x, y: longint;
    name: string[10];
  end;
  TShape = class
    FArea: longint;
    FLabel: ansistring;
    constructor Create(a: longint);
    function Area: longint;
  end;

var
  gcount: longint;
  gshape: TShape;

constructor TShape.Create(a: longint);
begin
  FArea := a;
  FLabel := 'box';
end;

function TShape.Area: longint;
begin
  Area := FArea * 2;
end;

function Leaf(p: TPoint; c: TColor; d: double): longint;
var
  local: longint;
begin
  local := p.x + ord(c);
  gcount := gcount + local;
  Leaf := local + trunc(d);
end;

function Middle(n: longint): longint;
var
  pt: TPoint;
  total: longint;

  function Nested(k: longint): longint;
  begin
    Nested := Leaf(pt, green, 2.5) + k;
  end;

begin
  pt.x := n;
  pt.y := n + 1;
  pt.name := 'corner';
  try
    total := Nested(3);
  finally
    gcount := gcount + 1;
  end;
  Middle := total;
end;

procedure Outer;
var
  colors: TColors;
  sstr: string[20];
  lstr: ansistring;
  dyn: array of longint;
  shape: TShape;
  r: longint;
begin
  colors := [red, blue];
  sstr := 'hello';
  lstr := 'a long string';
  SetLength(dyn, 3);
  dyn[0] := 7; dyn[1] := 8; dyn[2] := 9;
  shape := TShape.Create(21);
  gshape := shape;
  r := Middle(shape.Area);
  writeln(r, ' ', gcount, ' ', sstr, ' ', lstr, ' ', dyn[2], ' ', blue in colors);
end;

begin
  gcount := 10;
  Outer;
end.
