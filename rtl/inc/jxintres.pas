{ Resources linked into the program image: the unit every program loads
  when resources are kept inside the executable.  The compiler drops it
  again when no module of the program names resource files. }
unit jxintres;

interface

implementation

end.
