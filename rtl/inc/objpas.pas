{ The additions of the object-oriented modes (objzrk, Delphi): Integer is 32 bits wide. }
{$MODE OBJZRK}
unit objpas;

interface

type
  Integer = LongInt;
  PInteger = ^Integer;

const
  MaxInt = 2147483647;

implementation

end.
