// The object of the stand-in C library (our own): the shared libc.so the
// Android link names with -lc, so that a program records libc.so as
// needed, as it does against the real C library on the device.  It
// defines nothing: the run-time library makes its system calls itself.

	.section .note.GNU-stack,"",%progbits
