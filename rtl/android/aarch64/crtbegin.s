// Stand-in for the NDK's start objects of a program, crtbegin_dynamic.o and
// crtbegin_static.o, both assembled from this file (our own; the NDK is not
// needed to build): the entry _start, which the dynamic linker or the
// kernel enters with sp pointing at argc, the argument pointers, a nil and
// the environment pointers.  It calls main(argc, argv, envp) and ends the
// process with main's result.  With a real NDK its own objects take this
// place and reach main through the C library.

	.text
	.globl	_start
	.type	_start, %function
	.p2align 2
_start:
	mov	x29, #0
	mov	x30, #0
	mov	x9, sp
	ldr	x0, [x9]
	add	x1, x9, #8
	add	x2, x1, x0, lsl #3
	add	x2, x2, #8
	and	x9, x9, #0xfffffffffffffff0
	mov	sp, x9
	bl	main
	// exit_group with main's result.
	mov	x8, #94
	svc	#0
	b	.
	.size	_start, .-_start

	.section .note.GNU-stack,"",%progbits
