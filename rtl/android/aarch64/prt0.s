// Start-up object of an Android program.
//
// On Android the start object (crtbegin_dynamic.o or crtbegin_static.o)
// owns _start and calls main(argc, argv, envp), through the C library's
// initialisation with the NDK's objects, directly with ours.  main keeps
// its arguments where the system unit reads them, as the Linux start-up
// object does, and runs the program's main routine, which normally ends
// the program itself.
//
// Variables, all 8 bytes wide:
//   zrk_initialstackptr  sp on entry of main
//   zrk_argc, zrk_argv, zrk_envp

	.include "objfmt.inc"

	.text
	.globl	main
	.type	main, %function
	.p2align 2
main:
	stp	x29, x30, [sp, #-16]!
	mov	x29, sp
	zrk_keepsp
	zrk_keepargs x0, x1, x2
	bl	PASCALMAIN
	ldp	x29, x30, [sp], #16
	ret
	.size	main, .-main

	zrk_startvars

	zrk_objend
