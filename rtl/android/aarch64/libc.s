// The object of the stand-in C library (our own): the shared libc.so the
// Android link names with -lc, so that a program records libc.so as
// needed, as it does against the real C library on the device.  The
// run-time library makes its system calls itself; it names only the heap
// routines of the C library (the unit cmem), which are defined here so
// that the link finds them.  They are never called on a device, where the
// real library stands in their place; called here they return 0.

	.include "objfmt.inc"

	zrk_zero_routines malloc, free, realloc, malloc_usable_size
	zrk_objend
