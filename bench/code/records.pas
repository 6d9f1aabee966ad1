program records;
{ Records and arrays in loops: particles moving in a box, bouncing off
  its walls, and a grid of cells counting the particles in each. }
type
  TParticle = record
    x, y, vx, vy: LongInt;
    hits: LongInt;
  end;
const
  count = 500;
  size = 10000;
  cells = 16;
var
  ps: array[0..count - 1] of TParticle;
  grid: array[0..cells - 1, 0..cells - 1] of LongInt;
  i, j, step, seed: LongInt;
  sum: Int64;

function next: LongInt;
begin
  seed := (seed * 1103 + 12345) mod 65536;
  next := seed;
end;

begin
  seed := 7;
  for i := 0 to count - 1 do begin
    ps[i].x := next mod size;
    ps[i].y := next mod size;
    ps[i].vx := next mod 61 - 30;
    ps[i].vy := next mod 61 - 30;
    ps[i].hits := 0;
  end;
  for i := 0 to cells - 1 do
    for j := 0 to cells - 1 do
      grid[i, j] := 0;
  for step := 1 to 600 do
    for i := 0 to count - 1 do
      with ps[i] do begin
        x := x + vx;
        y := y + vy;
        if (x < 0) or (x >= size) then begin
          vx := -vx;
          x := x + 2 * vx;
          hits := hits + 1;
        end;
        if (y < 0) or (y >= size) then begin
          vy := -vy;
          y := y + 2 * vy;
          hits := hits + 1;
        end;
        grid[x * cells div size, y * cells div size] :=
          grid[x * cells div size, y * cells div size] + 1;
      end;
  sum := 0;
  for i := 0 to count - 1 do
    sum := sum + ps[i].x + 3 * ps[i].y + 7 * ps[i].hits;
  writeln('particles ', sum);
  sum := 0;
  for i := 0 to cells - 1 do
    for j := 0 to cells - 1 do
      sum := sum + grid[i, j] * (i * cells + j + 1);
  writeln('grid ', sum);
end.
