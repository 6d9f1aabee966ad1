{ The additions of the Extended Pascal mode. }
{$MODE ZRK}
unit extpas;

interface

implementation

end.
