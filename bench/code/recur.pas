program recur;
{ Recursion: Fibonacci numbers, the eight queens by backtracking, the
  towers of Hanoi and Ackermann's function. }
var
  col, diag1, diag2: array[0..15] of Boolean;
  solutions, moves: LongInt;

function fib(n: LongInt): LongInt;
begin
  if n < 2 then fib := n
  else fib := fib(n - 1) + fib(n - 2);
end;

procedure place(row, n: LongInt);
var
  c: LongInt;
begin
  if row = n then begin
    solutions := solutions + 1;
    exit;
  end;
  for c := 0 to n - 1 do
    if not col[c] and not diag1[row + c] and not diag2[row - c + n] then begin
      col[c] := True;
      diag1[row + c] := True;
      diag2[row - c + n] := True;
      place(row + 1, n);
      col[c] := False;
      diag1[row + c] := False;
      diag2[row - c + n] := False;
    end;
end;

procedure hanoi(n, src, dst, via: LongInt);
begin
  if n = 0 then exit;
  hanoi(n - 1, src, via, dst);
  moves := moves + src * 3 + dst;
  hanoi(n - 1, via, dst, src);
end;

function ack(m, n: LongInt): LongInt;
begin
  if m = 0 then ack := n + 1
  else if n = 0 then ack := ack(m - 1, 1)
  else ack := ack(m - 1, ack(m, n - 1));
end;

var
  i: LongInt;
begin
  writeln('fib ', fib(24));
  solutions := 0;
  for i := 0 to 15 do begin
    col[i] := False;
    diag1[i] := False;
    diag2[i] := False;
  end;
  place(0, 7);
  writeln('queens ', solutions);
  moves := 0;
  hanoi(16, 1, 3, 2);
  writeln('hanoi ', moves);
  writeln('ack ', ack(2, 300));
end.
