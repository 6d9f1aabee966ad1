// Stand-in for the NDK's start object of a shared library (our own): it
// gives the library its __dso_handle, the handle C++ and atexit code use
// to name the library.  The library's initialisation is in dllprt0.

	.data
	.p2align 3
	.globl	__dso_handle
	.hidden	__dso_handle
	.type	__dso_handle, %object
	.size	__dso_handle, 8
__dso_handle:
	.xword	__dso_handle

	.section .note.GNU-stack,"",%progbits
