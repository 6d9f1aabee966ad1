{ The additions of the ISO 7185 mode. }
{$MODE ZRK}
unit iso7185;

interface

implementation

end.
