// Start-up object of a shared library that does not use the C library.
//
// The dynamic loader calls ZRK_SHARED_LIB_START (the library's -init
// routine) with the program's argc, argv and envp in x0 to x2 before the
// program starts.  It keeps them where the library's system unit reads
// them and runs the library's main routine (PASCALMAIN), which initialises
// the library's units and runs its main block; ZRK_LIB_EXIT, the -fini
// routine, comes from the system unit.
//
// Assembled with ZRK_ANDROID defined it is the Android library's start-up
// object: the Android link names no -init and -fini routines, so the two
// are entered in the library's .init_array and .fini_array, and
// ZRK_SHARED_LIB_START runs ZRK_LIB_MAIN_ANDROID, which the linker script
// sets to PASCALMAIN, or to ZRK_JNI_LIB_MAIN_ANDROID when the library has a
// JNI_OnLoad routine (ZRK_JNI_ON_LOAD; the library's exported JNI_OnLoad
// continues in ZRK_JNI_ON_LOAD_PROXY, which calls it).
//
// The library has start-up variables of its own, as prt0 gives a program,
// hidden so that they stay the library's:
//   zrk_initialstackptr  sp when the library is initialised
//   zrk_argc, zrk_argv, zrk_envp

	.include "objfmt.inc"
	zrk_objstart
	.text
	.globl	ZRK_SHARED_LIB_START
	.hidden	ZRK_SHARED_LIB_START
	.type	ZRK_SHARED_LIB_START, %function
	.p2align 2
ZRK_SHARED_LIB_START:
	.cfi_startproc
	stp	x29, x30, [sp, #-16]!
	.cfi_def_cfa_offset 16
	.cfi_offset 29, -16
	.cfi_offset 30, -8
	mov	x29, sp
	.cfi_def_cfa_register 29
	zrk_keepargs x0, x1, x2
	zrk_keepsp
	.ifdef	ZRK_ANDROID
	bl	ZRK_LIB_MAIN_ANDROID
	.else
	bl	PASCALMAIN
	.endif
	ldp	x29, x30, [sp], #16
	.cfi_def_cfa 31, 0
	.cfi_restore 29
	.cfi_restore 30
	ret
	.cfi_endproc
	.size	ZRK_SHARED_LIB_START, .-ZRK_SHARED_LIB_START

	// A library's end is the loader's: the program's .fini code is not the
	// library's to run (the system unit calls this when it ends a program).
	.globl	zrk_run_fini
	.hidden	zrk_run_fini
	.type	zrk_run_fini, %function
	.p2align 2
zrk_run_fini:
	ret
	.size	zrk_run_fini, .-zrk_run_fini

	.ifdef	ZRK_ANDROID
	// The units are initialised when the library is loaded, before the
	// virtual machine calls JNI_OnLoad.
	.globl	ZRK_JNI_LIB_MAIN_ANDROID
	.hidden	ZRK_JNI_LIB_MAIN_ANDROID
	.type	ZRK_JNI_LIB_MAIN_ANDROID, %function
	.p2align 2
ZRK_JNI_LIB_MAIN_ANDROID:
	b	PASCALMAIN
	.size	ZRK_JNI_LIB_MAIN_ANDROID, .-ZRK_JNI_LIB_MAIN_ANDROID

	// JNI_OnLoad(vm, reserved): the library's own routine with the same
	// arguments and result.  Reached through the GOT: without such a
	// routine the linker script sets ZRK_JNI_ON_LOAD to 0.
	.globl	ZRK_JNI_ON_LOAD_PROXY
	.hidden	ZRK_JNI_ON_LOAD_PROXY
	.type	ZRK_JNI_ON_LOAD_PROXY, %function
	.p2align 2
ZRK_JNI_ON_LOAD_PROXY:
	adrp	x16, :got:ZRK_JNI_ON_LOAD
	ldr	x16, [x16, :got_lo12:ZRK_JNI_ON_LOAD]
	br	x16
	.size	ZRK_JNI_ON_LOAD_PROXY, .-ZRK_JNI_ON_LOAD_PROXY

	.section .init_array,"aw",%init_array
	.p2align 3
	.xword	ZRK_SHARED_LIB_START
	.section .fini_array,"aw",%fini_array
	.p2align 3
	.xword	ZRK_LIB_EXIT
	.endif

	zrk_startvars hidden

	zrk_objend
