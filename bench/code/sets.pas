program sets;
{ Sets: small sets of an enumeration and sets of bytes built with
  include, unions and intersections, and tested for members. }
type
  TColour = (red, orange, yellow, green, blue, indigo, violet);
  TColours = set of TColour;
  TBytes = set of Byte;
var
  a, b, c: TBytes;
  pal: TColours;
  col: TColour;
  i, j, round, members, hits: LongInt;
begin
  members := 0;
  hits := 0;
  for round := 1 to 300 do begin
    a := [];
    b := [];
    for i := 0 to 255 do begin
      if (i * round) mod 3 = 0 then Include(a, i);
      if (i + round) mod 5 < 2 then Include(b, i);
    end;
    c := a * b + [round mod 256] - [0..9];
    for i := 0 to 255 do
      if i in c then members := members + 1;
    pal := [];
    for j := 0 to 40 do begin
      col := TColour((j * round) mod 7);
      if col in pal then hits := hits + 1
      else pal := pal + [col];
      if pal = [red..violet] then pal := [];
    end;
  end;
  writeln('members ', members, ' hits ', hits);
end.
