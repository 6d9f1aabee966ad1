// Windows on Arm (COFF) form of the Linux start-up data accessors.
// What the system unit reaches that Pascal cannot name: the tables the
// compiler lays out in every program, the start-up variables and calls
// through a code address.
//
//   zrk_initfinal_table: the address of INITFINAL, the units' table of
//     initializations and finalizations
//   zrk_get_argc: the number of arguments, the program's name included
//   zrk_get_argv: the address of the argument pointers
//   zrk_call_code(p): calls the routine without parameters at p
//   zrk_get_fpsr: the floating-point status register (its exception flags)
//   zrk_set_fpsr: sets it (clears the flags)
//   zrk_return_address: the return address of the calling routine, read
//     from the frame record its x29 points at (it must have a frame)
//   zrk_get_envp: the address of the environment pointers
//   zrk_get_dynamic: nil: an image has no dynamic section
//   zrk_stack_used: how many bytes of stack lie between the stack pointer
//     at the start and the current one
//   ZRK_THREADVAR_RELOCATE: the thread-variable relocation handler of a
//     thread manager (a TRelocateThreadVarHandler); nil while the program
//     has one thread, so that compiled code takes each thread variable's
//     own value

	.text
	.globl	zrk_initfinal_table
	.p2align 2
zrk_initfinal_table:
	adrp	x0, INITFINAL
	add	x0, x0, :lo12:INITFINAL
	ret

	.globl	zrk_get_argc
	.p2align 2
zrk_get_argc:
	adrp	x0, zrk_argc
	ldr	x0, [x0, :lo12:zrk_argc]
	ret

	.globl	zrk_get_argv
	.p2align 2
zrk_get_argv:
	adrp	x0, zrk_argv
	ldr	x0, [x0, :lo12:zrk_argv]
	ret

	// A tail call: the routine returns straight to zrk_call_code's caller.
	.globl	zrk_call_code
	.p2align 2
zrk_call_code:
	br	x0

	.globl	zrk_get_fpsr
	.p2align 2
zrk_get_fpsr:
	mrs	x0, fpsr
	ret

	.globl	zrk_set_fpsr
	.p2align 2
zrk_set_fpsr:
	msr	fpsr, x0
	ret

	.globl	zrk_return_address
	.p2align 2
zrk_return_address:
	ldr	x0, [x29, #8]
	ret

	.globl	zrk_get_envp
	.p2align 2
zrk_get_envp:
	adrp	x0, zrk_envp
	ldr	x0, [x0, :lo12:zrk_envp]
	ret

	.globl	zrk_get_dynamic
	.p2align 2
zrk_get_dynamic:
	mov	x0, #0			// an image has no dynamic section
	ret

	.globl	zrk_stack_used
	.p2align 2
zrk_stack_used:
	adrp	x0, zrk_initialstackptr
	ldr	x0, [x0, :lo12:zrk_initialstackptr]
	mov	x9, sp
	sub	x0, x0, x9
	ret

	.bss
	.globl	ZRK_THREADVAR_RELOCATE
	.p2align 3
ZRK_THREADVAR_RELOCATE:
	.zero	8

