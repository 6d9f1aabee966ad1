// The object of the stand-in dynamic-loading library (our own): the shared
// libdl.so that a program using the unit dynlibs names, as it does the real
// one on the device.  Its routines are defined so that the link finds
// them; the device's library stands in their place.  Called here they
// return 0 (no library loaded, no routine found).

	.include "objfmt.inc"

	zrk_zero_routines dlopen, dlsym, dlclose, dlerror
	zrk_objend
