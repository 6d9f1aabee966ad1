{ The start-up unit of Darwin and iOS programs and libraries: it brings in
  the start-up object, whose entries the compiler's main and library stubs
  call. }
unit sysinit;

interface

implementation

{$L start.o}

end.
