{ The root class and the protocol class of the Objective-C run time, as
  external Objective-C classes.  Darwin targets only. }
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

implementation

end.
