program strings;
{ String building: numbers turned into text and appended to a long
  string, words cut out of it and compared, and a checksum of the
  characters. }
{$mode objzrk}{$H+}
var
  s, t, w: AnsiString;
  words: array[0..999] of AnsiString;
  i, j, less, digits7: LongInt;
  h: Int64;
begin
  s := '';
  for i := 1 to 6000 do begin
    Str(i * 7919 mod 100003, t);
    s := s + t + ',';
  end;
  h := 0;
  digits7 := 0;
  for i := 1 to Length(s) do begin
    h := (h * 31 + Ord(s[i])) mod 1000000007;
    if s[i] = '7' then digits7 := digits7 + 1;
  end;
  writeln('length ', Length(s), ' hash ', h, ' sevens ', digits7);
  j := 1;
  for i := 0 to 999 do begin
    w := '';
    while s[j] <> ',' do begin
      w := w + s[j];
      j := j + 1;
    end;
    j := j + 1;
    words[i] := 'w' + w;
  end;
  less := 0;
  for i := 0 to 999 do
    for j := 0 to 199 do
      if words[i] < words[j] then less := less + 1;
  writeln('less ', less);
end.
