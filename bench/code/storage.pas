program storage;
{ Storage: dynamic arrays of plain records and of records holding
  strings, set up and released again and again, and a binary tree of
  records on the heap built and torn down. }
{$mode objzrk}{$H+}
type
  TPoint = record
    x, y, z: LongInt;
  end;
  TNamed = record
    id: LongInt;
    name: AnsiString;
  end;
  PNode = ^TNode;
  TNode = record
    left, right: PNode;
    value: LongInt;
  end;
var
  pts: array of TPoint;
  named: array of TNamed;
  i, round, depth: LongInt;
  sum: Int64;

function build(d: LongInt): PNode;
var
  n: PNode;
begin
  New(n);
  n^.value := d;
  if d > 0 then begin
    n^.left := build(d - 1);
    n^.right := build(d - 1);
  end else begin
    n^.left := nil;
    n^.right := nil;
  end;
  build := n;
end;

function check(n: PNode): LongInt;
begin
  if n^.left = nil then check := n^.value
  else check := n^.value + check(n^.left) - check(n^.right) + 1;
end;

procedure free_tree(n: PNode);
begin
  if n^.left <> nil then begin
    free_tree(n^.left);
    free_tree(n^.right);
  end;
  Dispose(n);
end;

var
  root: PNode;
begin
  sum := 0;
  for round := 1 to 40 do begin
    SetLength(pts, 1000 + round);
    for i := 0 to 9 do begin
      pts[i * 100].x := i + round;
      pts[i * 100].z := i;
    end;
    for i := 0 to Length(pts) - 1 do
      sum := sum + pts[i].x + pts[i].y - pts[i].z;
    pts := nil;
    SetLength(named, 200);
    for i := 0 to 199 do
      if i mod 50 = 0 then begin
        named[i].id := i;
        named[i].name := 'n';
      end;
    for i := 0 to 199 do
      sum := sum + named[i].id + Length(named[i].name);
    named := nil;
  end;
  writeln('arrays ', sum);
  sum := 0;
  for depth := 4 to 12 do begin
    root := build(depth);
    sum := sum + check(root);
    free_tree(root);
  end;
  writeln('trees ', sum);
end.
