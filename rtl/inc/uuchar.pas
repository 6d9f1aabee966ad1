{ Char as a wide character, for the modes with Unicode strings. }
{$MODE OBJZRK}
unit uuchar;

interface

type
  Char = WideChar;
  PChar = PWideChar;

implementation

end.
