// Linux system calls for the run-time library, without the C library.
//
// Each stub is a plain routine: its arguments in x0..x5 go to the kernel
// unchanged, and it returns the kernel's result in x0 (a negative error
// number on failure, there is no errno).
//
//   zrk_sys_read(fd, buf, count)
//   zrk_sys_write(fd, buf, count)
//   zrk_sys_openat(dirfd, path, flags, mode)
//   zrk_sys_close(fd)
//   zrk_sys_mmap(addr, length, prot, flags, fd, offset)
//   zrk_sys_munmap(addr, length)
//   zrk_sys_brk(addr)
//   zrk_sys_lseek(fd, offset, whence)
//   zrk_sys_ftruncate(fd, length)
//   zrk_sys_unlinkat(dirfd, path, flags)
//   zrk_sys_renameat(olddirfd, oldpath, newdirfd, newpath)
//   zrk_sys_getpid()
//   zrk_sys_sigaltstack(ss, old_ss)
//   zrk_sys_rt_sigaction(signum, act, oldact, sigsetsize)
//   zrk_sys_exit_group(status)      never returns
//
// zrk_signal_return is the restorer of the signal handlers: a handler
// returns to it, and rt_sigreturn resumes with the saved (possibly
// changed) context.

	.macro	syscall_stub name, number
	.globl	\name
	.type	\name, %function
	.p2align 2
\name:
	.cfi_startproc
	mov	x8, #\number
	svc	#0
	ret
	.cfi_endproc
	.size	\name, .-\name
	.endm

	.cfi_sections .debug_frame
	.text
	syscall_stub zrk_sys_unlinkat, 35
	syscall_stub zrk_sys_renameat, 38
	syscall_stub zrk_sys_ftruncate, 46
	syscall_stub zrk_sys_openat, 56
	syscall_stub zrk_sys_close, 57
	syscall_stub zrk_sys_read, 63
	syscall_stub zrk_sys_write, 64
	syscall_stub zrk_sys_lseek, 62
	syscall_stub zrk_sys_sigaltstack, 132
	syscall_stub zrk_sys_rt_sigaction, 134
	syscall_stub zrk_sys_getpid, 172
	syscall_stub zrk_sys_brk, 214
	syscall_stub zrk_sys_munmap, 215
	syscall_stub zrk_sys_mmap, 222

	.globl	zrk_sys_exit_group
	.type	zrk_sys_exit_group, %function
	.p2align 2
zrk_sys_exit_group:
	.cfi_startproc
	mov	x8, #94
	svc	#0
	b	.
	.cfi_endproc
	.size	zrk_sys_exit_group, .-zrk_sys_exit_group

	.globl	zrk_signal_return
	.type	zrk_signal_return, %function
	.p2align 2
zrk_signal_return:
	.cfi_startproc
	mov	x8, #139
	svc	#0
	.cfi_endproc
	.size	zrk_signal_return, .-zrk_signal_return

	.section .note.GNU-stack,"",%progbits
