{ The additions of the ISO 7185 mode. }
{$MODE ZRK}
unit iso7185;

interface

implementation

initialization
  { Files without a name that are no program parameters are files of
    the program's own. }
  zrk_iso_files := true;
end.
