// The object of the stand-in dynamic-loading library (our own): the shared
// libdl.so that a program using the unit dynlibs names, as it does the real
// one on the device.  Its routines are defined so that the link finds
// them; the device's library stands in their place.  Called here they
// return 0 (no library loaded, no routine found).

	.text
	.irp	name, dlopen, dlsym, dlclose, dlerror
	.globl	\name
	.type	\name, %function
	.p2align 2
\name:
	mov	x0, #0
	ret
	.size	\name, .-\name
	.endr

	.section .note.GNU-stack,"",%progbits
