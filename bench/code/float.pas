program float;
{ Floating point: the points of a grid inside the Mandelbrot set, and a
  few bodies pulling at each other in small time steps. }
const
  nb = 5;
var
  px, py, vx, vy, m: array[0..nb - 1] of Double;

function mandel(size, limit: LongInt): LongInt;
var
  i, j, k, inside: LongInt;
  cr, ci, zr, zi, t: Double;
begin
  inside := 0;
  for i := 0 to size - 1 do
    for j := 0 to size - 1 do begin
      cr := 3.0 * j / size - 2.0;
      ci := 2.4 * i / size - 1.2;
      zr := 0.0;
      zi := 0.0;
      k := 0;
      while (k < limit) and (zr * zr + zi * zi <= 4.0) do begin
        t := zr * zr - zi * zi + cr;
        zi := 2.0 * zr * zi + ci;
        zr := t;
        k := k + 1;
      end;
      if k = limit then inside := inside + 1;
    end;
  mandel := inside;
end;

procedure advance(dt: Double);
var
  i, j: LongInt;
  dx, dy, d2, f: Double;
begin
  for i := 0 to nb - 1 do
    for j := i + 1 to nb - 1 do begin
      dx := px[i] - px[j];
      dy := py[i] - py[j];
      d2 := dx * dx + dy * dy + 0.01;
      f := dt / (d2 * sqrt(d2));
      vx[i] := vx[i] - dx * m[j] * f;
      vy[i] := vy[i] - dy * m[j] * f;
      vx[j] := vx[j] + dx * m[i] * f;
      vy[j] := vy[j] + dy * m[i] * f;
    end;
  for i := 0 to nb - 1 do begin
    px[i] := px[i] + dt * vx[i];
    py[i] := py[i] + dt * vy[i];
  end;
end;

function energy: Double;
var
  i: LongInt;
  e: Double;
begin
  e := 0.0;
  for i := 0 to nb - 1 do
    e := e + 0.5 * m[i] * (vx[i] * vx[i] + vy[i] * vy[i]);
  energy := e;
end;

var
  i: LongInt;
begin
  writeln('mandel ', mandel(96, 120));
  for i := 0 to nb - 1 do begin
    px[i] := i * 1.5 - 3.0;
    py[i] := (i mod 2) * 2.0 - 1.0;
    vx[i] := 0.1 * i;
    vy[i] := -0.05 * i;
    m[i] := 1.0 + i * 0.25;
  end;
  for i := 1 to 20000 do
    advance(0.001);
  writeln('energy ', Trunc(energy * 1000000.0));
  writeln('x0 ', Trunc(px[0] * 1000000.0));
end.
