// The last object of a program started by prt0: the ends of _init and
// _fini, after the .init and .fini code of every other object, and the
// symbol that tells prt0 they are there.

	.text
	.globl	zrk_initfini_end
	.hidden	zrk_initfini_end
	.type	zrk_initfini_end, %function
	.p2align 2
zrk_initfini_end:
	ret
	.size	zrk_initfini_end, .-zrk_initfini_end

	.section .init,"ax",%progbits
	ldp	x29, x30, [sp], #16
	ret
	.section .fini,"ax",%progbits
	ldp	x29, x30, [sp], #16
	ret

	.section .note.GNU-stack,"",%progbits
