{ The root class and the protocol class of the Objective-C run time, as
  external Objective-C classes, and the fast-enumeration protocol that
  for..in loops over Objective-C collections use.  Darwin targets only. }
{$modeswitch objectivec1}
unit objcbase;

interface

type
  Protocol = objcclass external
  end;

  NSObject = objcclass external
  strict protected
    isa: pobjc_class;
  public
    class function alloc: id; message 'alloc';
    class function new: id; message 'new';
    class function classClass: pobjc_class; message 'class';
    function init: id; message 'init';
    procedure dealloc; message 'dealloc';
    function retain: id; message 'retain';
    procedure release; message 'release';
    function autorelease: id; message 'autorelease';
    function retainCount: LongWord; message 'retainCount';
    function respondsToSelector(aSelector: SEL): Boolean; message 'respondsToSelector:';
    function conformsToProtocol(aProtocol: Protocol): Boolean; message 'conformsToProtocol:';
    function isEqual(obj: id): Boolean; message 'isEqual:';
    function hash: PtrUInt; message 'hash';
  end;

  { The state a collection and its enumerating loop share: the collection
    sets itemsPtr to the current batch of items and mutationsPtr to a word
    that changes when the collection is changed during the loop. }
  NSFastEnumerationState = record
    state: PtrUInt;
    itemsPtr: ^id;
    mutationsPtr: ^PtrUInt;
    extra: array[0..4] of PtrUInt;
  end;
  PNSFastEnumerationState = ^NSFastEnumerationState;

  { A collection that gives its items in batches: each message fills
    state (and, when it has no buffer of its own, the len items of buffer)
    and answers how many items the batch has, 0 at the end. }
  NSFastEnumerationProtocol = objcprotocol external name 'NSFastEnumeration'
    function countByEnumeratingWithState_objects_count(state: PNSFastEnumerationState; buffer: Pointer;
      len: PtrUInt): PtrUInt; message 'countByEnumeratingWithState:objects:count:';
  end;

{ Called by a for..in loop when the collection changed under it; raises
  the run time's mutation exception. }
procedure objc_enumerationMutation(obj: id); cdecl; external name 'objc_enumerationMutation';

implementation

end.
