{ The additions of the Extended Pascal mode. }
{$MODE ZRK}
unit extpas;

interface

implementation

initialization
  { Files without a name that are no program parameters are files of
    the program's own. }
  zrk_iso_files := true;
end.
