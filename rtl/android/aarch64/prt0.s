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

	.text
	.globl	main
	.type	main, %function
	.p2align 2
main:
	stp	x29, x30, [sp, #-16]!
	mov	x29, sp
	mov	x9, sp
	adrp	x10, zrk_initialstackptr
	str	x9, [x10, :lo12:zrk_initialstackptr]
	adrp	x10, zrk_argc
	str	x0, [x10, :lo12:zrk_argc]
	adrp	x10, zrk_argv
	str	x1, [x10, :lo12:zrk_argv]
	adrp	x10, zrk_envp
	str	x2, [x10, :lo12:zrk_envp]
	bl	PASCALMAIN
	ldp	x29, x30, [sp], #16
	ret
	.size	main, .-main

	.bss
	.p2align 3
	.globl	zrk_initialstackptr
	.type	zrk_initialstackptr, %object
	.size	zrk_initialstackptr, 8
zrk_initialstackptr:
	.zero	8
	.globl	zrk_argc
	.type	zrk_argc, %object
	.size	zrk_argc, 8
zrk_argc:
	.zero	8
	.globl	zrk_argv
	.type	zrk_argv, %object
	.size	zrk_argv, 8
zrk_argv:
	.zero	8
	.globl	zrk_envp
	.type	zrk_envp, %object
	.size	zrk_envp, 8
zrk_envp:
	.zero	8

	.section .note.GNU-stack,"",%progbits
