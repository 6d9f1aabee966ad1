{ The records of C-style code blocks as the blocks run time of Darwin lays
  them out, the run time's class symbols of global and stack blocks, and
  its copy and release routines.  The compiler builds literals of these
  types when a routine's address becomes a code block. }
unit blockrtl;

interface

type
  { What the run time reads from every block: the size of the literal and
    the Objective-C signature of its invoke routine. }
  ZRK_Block_descriptor_simple = record
    reserved: PtrUInt;
    Block_size: PtrUInt;
    signature: PAnsiChar;
  end;
  PZRK_Block_descriptor_simple = ^ZRK_Block_descriptor_simple;

  { The head of every block literal; invoke is called with the literal as
    its first argument. }
  ZRK_Block_literal_base = record
    isa: Pointer;
    flags: LongInt;
    reserved: LongInt;
    invoke: Pointer;
    descriptor: PZRK_Block_descriptor_simple;
  end;
  PZRK_Block_literal_base = ^ZRK_Block_literal_base;

  { The literal of a global routine, a constant. }
  ZRK_Block_literal_static = record
    base: ZRK_Block_literal_base;
  end;
  PZRK_Block_literal_static = ^ZRK_Block_literal_static;

  { The literal of a method, built on the stack: pv holds the method
    pointer that the invoke routine calls. }
  ZRK_Block_literal_complex_procvar = record
    base: ZRK_Block_literal_base;
    pv: procedure of object;
  end;
  PZRK_Block_literal_complex_procvar = ^ZRK_Block_literal_complex_procvar;

var
  { The classes of global and of stack blocks (their first words only are
    ever addressed). }
  _NSConcreteGlobalBlock: array[0..31] of Pointer; cvar; external;
  _NSConcreteStackBlock: array[0..31] of Pointer; cvar; external;

{ Named, so that calls reach the C routines (with the C prefix). }
function _Block_copy(aBlock: Pointer): Pointer; cdecl; external name '_Block_copy';
procedure _Block_release(aBlock: Pointer); cdecl; external name '_Block_release';

implementation

end.
