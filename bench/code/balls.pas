program balls;
{ Bouncing balls: objects with a position and a velocity, moved and
  bounced off the walls of a box by a method, many small field updates. }
type
  TBall = object
    x, y, xVel, yVel: LongInt;
    procedure bounce;
  end;
const
  count = 100;
  width = 500;
  height = 300;
var
  ball: array[0..count - 1] of TBall;
  i, step, seed, bounces: LongInt;
  sum: Int64;

procedure TBall.bounce;
begin
  x := x + xVel;
  y := y + yVel;
  if x < 0 then begin
    x := 0;
    xVel := -xVel;
    Inc(bounces);
  end;
  if x > width then begin
    x := width;
    xVel := -xVel;
    Inc(bounces);
  end;
  if y < 0 then begin
    y := 0;
    yVel := -yVel;
    Inc(bounces);
  end;
  if y > height then begin
    y := height;
    yVel := -yVel;
    Inc(bounces);
  end;
end;

function next: LongInt;
begin
  seed := (seed * 1103 + 12345) mod 65536;
  next := seed;
end;

begin
  seed := 11;
  bounces := 0;
  for i := 0 to count - 1 do begin
    ball[i].x := next mod width;
    ball[i].y := next mod height;
    ball[i].xVel := next mod 15 - 7;
    ball[i].yVel := next mod 15 - 7;
  end;
  for step := 1 to 5000 do
    for i := 0 to count - 1 do
      ball[i].bounce;
  sum := 0;
  for i := 0 to count - 1 do
    sum := sum + ball[i].x + 7 * ball[i].y + 3 * ball[i].xVel + ball[i].yVel;
  writeln('balls ', sum);
  writeln('bounces ', bounces);
end.
