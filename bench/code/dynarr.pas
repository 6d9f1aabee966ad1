program dynarr;
{ Dynamic arrays: a sieve of primes, a list grown by doubling, and a
  product of matrices held as arrays of arrays. }
{$mode objzrk}
type
  TInts = array of LongInt;
  TMatrix = array of array of LongInt;
var
  sieve: array of Boolean;
  primes: TInts;
  a, b, c: TMatrix;
  i, j, k, n, count: LongInt;
  sum: Int64;
begin
  n := 200000;
  SetLength(sieve, n + 1);
  for i := 2 to n do sieve[i] := True;
  i := 2;
  while i * i <= n do begin
    if sieve[i] then begin
      j := i * i;
      while j <= n do begin
        sieve[j] := False;
        j := j + i;
      end;
    end;
    i := i + 1;
  end;
  count := 0;
  SetLength(primes, 16);
  for i := 2 to n do
    if sieve[i] then begin
      if count = Length(primes) then SetLength(primes, 2 * count);
      primes[count] := i;
      count := count + 1;
    end;
  sum := 0;
  for i := 0 to count - 1 do sum := sum + primes[i];
  writeln('primes ', count, ' sum ', sum);
  n := 40;
  SetLength(a, n, n);
  SetLength(b, n, n);
  SetLength(c, n, n);
  for i := 0 to n - 1 do
    for j := 0 to n - 1 do begin
      a[i][j] := (i * 3 + j) mod 17;
      b[i][j] := (i + j * 5) mod 13;
    end;
  for i := 0 to n - 1 do
    for j := 0 to n - 1 do begin
      sum := 0;
      for k := 0 to n - 1 do
        sum := sum + a[i][k] * b[k][j];
      c[i][j] := sum;
    end;
  sum := 0;
  for i := 0 to n - 1 do
    for j := 0 to n - 1 do
      sum := sum + c[i][j] * (i + 1) - j;
  writeln('matrix ', sum);
end.
