program dyntree;
{ A tree of dynamic arrays of records: every node holds an array of its
  children and an array of leaves, each leaf a string and an array of
  numbers.  Trees are built, copied in part, summed and dropped again. }
{$mode objzrk}{$H+}
type
  TLeaf = record
    key: LongInt;
    tag: AnsiString;
    vals: array of LongInt;
  end;
  TNode = record
    id: LongInt;
    kids: array of TNode;
    leaves: array of TLeaf;
  end;

var
  serial: LongInt;

procedure build(var n: TNode; depth, width: LongInt);
var
  i: LongInt;
begin
  serial := serial + 1;
  n.id := serial;
  SetLength(n.leaves, 3);
  for i := 0 to 2 do begin
    n.leaves[i].key := serial * 3 + i;
    if i = 1 then n.leaves[i].tag := 'leaf';
    SetLength(n.leaves[i].vals, 2);
    n.leaves[i].vals[0] := i;
    n.leaves[i].vals[1] := serial mod 7;
  end;
  if depth > 0 then begin
    SetLength(n.kids, width);
    for i := 0 to width - 1 do
      build(n.kids[i], depth - 1, width);
  end;
end;

function total(const n: TNode): Int64;
var
  i: LongInt;
begin
  Result := n.id;
  for i := 0 to High(n.leaves) do
    Result := Result + n.leaves[i].key + n.leaves[i].vals[1] + Length(n.leaves[i].tag);
  for i := 0 to High(n.kids) do
    Result := Result + total(n.kids[i]);
end;

var
  root, part: TNode;
  round: LongInt;
  sum: Int64;
begin
  sum := 0;
  for round := 1 to 4 do begin
    serial := 0;
    build(root, 5, 4);
    part := root.kids[round mod 4];
    sum := sum + total(root);
    root.kids := nil;
    sum := sum + total(part) + serial;
    root.leaves := nil;
    part.kids := nil;
    part.leaves := nil;
  end;
  writeln('nodes ', serial, ' sum ', sum);
end.
