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
//   zrk_get_dynamic: the address of the dynamic section, nil in a static
//     program
//   zrk_stack_used: how many bytes of stack lie between the stack pointer
//     at the start and the current one
//   ZRK_THREADVAR_RELOCATE: the thread-variable relocation handler of a
//     thread manager (a TRelocateThreadVarHandler); nil while the program
//     has one thread, so that compiled code takes each thread variable's
//     own value

	.cfi_sections .debug_frame
	.text
	.globl	zrk_initfinal_table
	.type	zrk_initfinal_table, %function
	.p2align 2
zrk_initfinal_table:
	.cfi_startproc
	adrp	x0, INITFINAL
	add	x0, x0, :lo12:INITFINAL
	ret
	.cfi_endproc
	.size	zrk_initfinal_table, .-zrk_initfinal_table

	.globl	zrk_get_argc
	.type	zrk_get_argc, %function
	.p2align 2
zrk_get_argc:
	.cfi_startproc
	adrp	x0, zrk_argc
	ldr	x0, [x0, :lo12:zrk_argc]
	ret
	.cfi_endproc
	.size	zrk_get_argc, .-zrk_get_argc

	.globl	zrk_get_argv
	.type	zrk_get_argv, %function
	.p2align 2
zrk_get_argv:
	.cfi_startproc
	adrp	x0, zrk_argv
	ldr	x0, [x0, :lo12:zrk_argv]
	ret
	.cfi_endproc
	.size	zrk_get_argv, .-zrk_get_argv

	// A tail call: the routine returns straight to zrk_call_code's caller.
	.globl	zrk_call_code
	.type	zrk_call_code, %function
	.p2align 2
zrk_call_code:
	.cfi_startproc
	br	x0
	.cfi_endproc
	.size	zrk_call_code, .-zrk_call_code

	.globl	zrk_get_fpsr
	.type	zrk_get_fpsr, %function
	.p2align 2
zrk_get_fpsr:
	.cfi_startproc
	mrs	x0, fpsr
	ret
	.cfi_endproc
	.size	zrk_get_fpsr, .-zrk_get_fpsr

	.globl	zrk_set_fpsr
	.type	zrk_set_fpsr, %function
	.p2align 2
zrk_set_fpsr:
	.cfi_startproc
	msr	fpsr, x0
	ret
	.cfi_endproc
	.size	zrk_set_fpsr, .-zrk_set_fpsr

	.globl	zrk_return_address
	.type	zrk_return_address, %function
	.p2align 2
zrk_return_address:
	.cfi_startproc
	ldr	x0, [x29, #8]
	ret
	.cfi_endproc
	.size	zrk_return_address, .-zrk_return_address

	.globl	zrk_get_envp
	.type	zrk_get_envp, %function
	.p2align 2
zrk_get_envp:
	.cfi_startproc
	adrp	x0, zrk_envp
	ldr	x0, [x0, :lo12:zrk_envp]
	ret
	.cfi_endproc
	.size	zrk_get_envp, .-zrk_get_envp

	// _DYNAMIC is there only when the program or library is linked
	// dynamically: weak, read through the GOT, nil otherwise.
	.weak	_DYNAMIC
	.globl	zrk_get_dynamic
	.type	zrk_get_dynamic, %function
	.p2align 2
zrk_get_dynamic:
	.cfi_startproc
	adrp	x0, :got:_DYNAMIC
	ldr	x0, [x0, :got_lo12:_DYNAMIC]
	ret
	.cfi_endproc
	.size	zrk_get_dynamic, .-zrk_get_dynamic

	.globl	zrk_stack_used
	.type	zrk_stack_used, %function
	.p2align 2
zrk_stack_used:
	.cfi_startproc
	adrp	x0, zrk_initialstackptr
	ldr	x0, [x0, :lo12:zrk_initialstackptr]
	mov	x9, sp
	sub	x0, x0, x9
	ret
	.cfi_endproc
	.size	zrk_stack_used, .-zrk_stack_used

	.bss
	.globl	ZRK_THREADVAR_RELOCATE
	.type	ZRK_THREADVAR_RELOCATE, %object
	.p2align 3
ZRK_THREADVAR_RELOCATE:
	.zero	8
	.size	ZRK_THREADVAR_RELOCATE, 8

	.section .note.GNU-stack,"",%progbits
