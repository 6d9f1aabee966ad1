{ The additions of the ISO 7185 mode. }
{$MODE ZRK}
unit iso7185;

interface

type
  { Integer is the machine's word, as an ISO compiler for a 64-bit
    machine has it; MaxInt is its high bound. }
  Integer = Int64;

const
  MaxInt = High(Int64);

implementation

initialization
  { Files without a name that are no program parameters are files of
    the program's own. }
  zrk_iso_files := true;
end.
