program nbody;
{ An n-body step over an array of records: the bodies are made by a
  function returning a record, each step copies a body out of the array,
  pulls the others towards it and moves them all. }
type
  TBody = record
    x, y, z, vx, vy, vz, mass: Double;
  end;
const
  nb = 5;
  solarMass = 39.47841760435743;
  daysPerYear = 365.24;
var
  bodies: array[0..nb - 1] of TBody;

function MakeBody(x, y, z, vx, vy, vz, mass: Double): TBody;
var
  b: TBody;
begin
  b.x := x;
  b.y := y;
  b.z := z;
  b.vx := vx * daysPerYear;
  b.vy := vy * daysPerYear;
  b.vz := vz * daysPerYear;
  b.mass := mass * solarMass;
  MakeBody := b;
end;

procedure Advance(dt: Double);
var
  i, j: LongInt;
  iBody: TBody;
  dx, dy, dz, d2, mag: Double;
begin
  for i := 0 to nb - 1 do begin
    iBody := bodies[i];
    for j := i + 1 to nb - 1 do begin
      dx := iBody.x - bodies[j].x;
      dy := iBody.y - bodies[j].y;
      dz := iBody.z - bodies[j].z;
      d2 := dx * dx + dy * dy + dz * dz;
      mag := dt / (d2 * sqrt(d2));
      bodies[i].vx := bodies[i].vx - dx * bodies[j].mass * mag;
      bodies[i].vy := bodies[i].vy - dy * bodies[j].mass * mag;
      bodies[i].vz := bodies[i].vz - dz * bodies[j].mass * mag;
      bodies[j].vx := bodies[j].vx + dx * iBody.mass * mag;
      bodies[j].vy := bodies[j].vy + dy * iBody.mass * mag;
      bodies[j].vz := bodies[j].vz + dz * iBody.mass * mag;
    end;
  end;
  for i := 0 to nb - 1 do
    with bodies[i] do begin
      x := x + dt * vx;
      y := y + dt * vy;
      z := z + dt * vz;
    end;
end;

function Energy: Double;
var
  i, j: LongInt;
  e, dx, dy, dz: Double;
  b: TBody;
begin
  e := 0.0;
  for i := 0 to nb - 1 do begin
    b := bodies[i];
    e := e + 0.5 * b.mass * (b.vx * b.vx + b.vy * b.vy + b.vz * b.vz);
    for j := i + 1 to nb - 1 do begin
      dx := b.x - bodies[j].x;
      dy := b.y - bodies[j].y;
      dz := b.z - bodies[j].z;
      e := e - b.mass * bodies[j].mass / sqrt(dx * dx + dy * dy + dz * dz);
    end;
  end;
  Energy := e;
end;

var
  i, n: LongInt;
  px, py, pz: Double;
begin
  bodies[0] := MakeBody(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0);
  bodies[1] := MakeBody(4.84143144246472090e+00, -1.16032004402742839e+00,
    -1.03622044471123109e-01, 1.66007664274403694e-03, 7.69901118419740425e-03,
    -6.90460016972063023e-05, 9.54791938424326609e-04);
  bodies[2] := MakeBody(8.34336671824457987e+00, 4.12479856412430479e+00,
    -4.03523417114321381e-01, -2.76742510726862411e-03, 4.99852801234917238e-03,
    2.30417297573763929e-05, 2.85885980666130812e-04);
  bodies[3] := MakeBody(1.28943695621391310e+01, -1.51111514016986312e+01,
    -2.23307578892655734e-01, 2.96460137564761618e-03, 2.37847173959480950e-03,
    -2.96589568540237556e-05, 4.36624404335156298e-05);
  bodies[4] := MakeBody(1.53796971148509165e+01, -2.59193146099879641e+01,
    1.79258772950371181e-01, 2.68067772490389322e-03, 1.62824170038242295e-03,
    -9.51592254519715870e-05, 5.15138902046611451e-05);
  px := 0.0;
  py := 0.0;
  pz := 0.0;
  for i := 0 to nb - 1 do begin
    px := px + bodies[i].vx * bodies[i].mass;
    py := py + bodies[i].vy * bodies[i].mass;
    pz := pz + bodies[i].vz * bodies[i].mass;
  end;
  bodies[0].vx := -px / solarMass;
  bodies[0].vy := -py / solarMass;
  bodies[0].vz := -pz / solarMass;
  writeln('before ', Round(Energy * 1000000000.0));
  for n := 1 to 20000 do
    Advance(0.01);
  writeln('after ', Round(Energy * 1000000000.0));
end.
