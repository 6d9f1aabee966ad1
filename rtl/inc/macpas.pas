{ The additions of the Mac Pascal modes. }
{$MODE ZRK}
unit macpas;

interface

implementation

end.
