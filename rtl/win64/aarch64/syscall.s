// The system layer of the run-time library on Windows on Arm: the routines
// the system unit calls on every target (zrk_sys_read, zrk_sys_write, ...),
// built over kernel32.  They keep the Linux forms the units were written
// for: file descriptors 0, 1 and 2 are the standard handles, any other
// descriptor is a kernel32 handle; a failure returns a negative error
// number (2 no such file, 13 access denied, 17 file exists, 5 anything
// else); paths are UTF-8 and go to the wide-character calls.  The kernel32
// routines are called by the assembler names of their imports, which the
// system unit declares ("_$dll$kernel32$" and the routine's name).
//
//   zrk_sys_read(fd, buf, count)        ReadFile (a broken pipe reads as end of file)
//   zrk_sys_write(fd, buf, count)       WriteFile
//   zrk_sys_openat(dirfd, path, flags, mode)   CreateFileW (dirfd is ignored)
//   zrk_sys_close(fd)                   CloseHandle
//   zrk_sys_mmap(addr, length, ...)     VirtualAlloc, committed read-write
//   zrk_sys_munmap(addr, length)        VirtualFree
//   zrk_sys_brk(addr)                   no break: returns 0
//   zrk_sys_lseek(fd, offset, whence)   SetFilePointerEx
//   zrk_sys_ftruncate(fd, length)       SetFilePointerEx and SetEndOfFile
//   zrk_sys_unlinkat(dirfd, path, flags)       DeleteFileW
//   zrk_sys_renameat(olddirfd, oldpath, newdirfd, newpath)   MoveFileExW
//   zrk_sys_getpid()                    GetCurrentProcessId
//   zrk_sys_exit_group(status)          ExitProcess, never returns
//   zrk_win_startargs()                 the start-up variables: argc, argv, envp
//
// A routine that calls keeps x29 and x30 at the bottom of its frame and the
// caller's registers it uses above them (win_enter, win_leave); the global
// routines start with zrk_proc of objfmt.inc.

	.include "objfmt.inc"

// The caller's registers r1 and r2 (when named) at sp+16, stored or
// loaded: op2 moves the pair, op1 the one.
	.macro	win_saved op2, op1, r1, r2
	.ifnb	\r2
	\op2	\r1, \r2, [sp, #16]
	.else
	.ifnb	\r1
	\op1	\r1, [sp, #16]
	.endif
	.endif
	.endm

// Makes a frame of size bytes: x29 and x30 at sp, then r1 and r2.
	.macro	win_enter size, r1, r2
	stp	x29, x30, [sp, #-\size]!
	mov	x29, sp
	win_saved stp, str, \r1, \r2
	.endm

// Takes down the frame win_enter made with the same arguments and returns.
	.macro	win_leave size, r1, r2
	win_saved ldp, ldr, \r1, \r2
	ldp	x29, x30, [sp], #\size
	ret
	.endm

// A routine of nothing to do: returns 0.
	.macro	win_nothing name
	zrk_proc \name
	mov	x0, #0
	ret
	.endm

	.text

// The start-up variables of a program or a DLL (zrk_argc, zrk_argv,
// zrk_envp) from the process's command line and environment, both as
// UTF-8 in heap blocks of their own.  The command line (GetCommandLineW):
// arguments are separated by blanks and tabs, double quotes group blanks
// into an argument and are dropped; as the C run-time reads it,
// backslashes before a quote are halved, an odd one left making the quote
// a character, and "" inside quotes is a quote.  The environment
// (GetEnvironmentStringsW): its name=value texts in their order, the list
// ended by nil.  Without memory the variables stay as they were.
	zrk_proc zrk_win_startargs
	stp	x29, x30, [sp, #-64]!
	mov	x29, sp
	stp	x19, x20, [sp, #16]
	stp	x21, x22, [sp, #32]
	stp	x23, x24, [sp, #48]
	bl	_$dll$kernel32$GetCommandLineW
	mov	x19, x0			// the wide command line
	// x20 := its UTF-8 size in bytes (the terminating zero included)
	mov	w0, #65001		// CP_UTF8
	mov	w1, #0
	mov	x2, x19
	mov	w3, #-1
	mov	x4, #0
	mov	w5, #0
	mov	x6, #0
	mov	x7, #0
	bl	_$dll$kernel32$WideCharToMultiByte
	sxtw	x20, w0
	// one block: the argument pointers (at most size + 2 of them), then the text
	bl	_$dll$kernel32$GetProcessHeap
	add	x21, x20, #2
	lsl	x21, x21, #3		// bytes of the pointer array
	add	x2, x21, x20
	mov	w1, #0
	bl	_$dll$kernel32$HeapAlloc
	cbz	x0, 9f
	mov	x22, x0			// argv
	add	x23, x0, x21		// the text
	mov	w0, #65001
	mov	w1, #0
	mov	x2, x19
	mov	w3, #-1
	mov	x4, x23
	mov	w5, w20
	mov	x6, #0
	mov	x7, #0
	bl	_$dll$kernel32$WideCharToMultiByte
	// split in place: x9 reads, x10 writes, x11 counts, w12 is in quotes
	// (never ahead of the reading: an argument is no longer than its text)
	mov	x9, x23
	mov	x10, x23
	mov	x11, #0
1:	ldrb	w13, [x9]		// blanks before an argument
	cmp	w13, #' '
	b.eq	2f
	cmp	w13, #9
	b.ne	3f
2:	add	x9, x9, #1
	b	1b
3:	cbz	w13, 8f
	str	x10, [x22, x11, lsl #3]
	add	x11, x11, #1
	mov	w12, #0
4:	ldrb	w13, [x9]
	cbz	w13, 7f
	cmp	w13, #92
	b.ne	13f
	mov	x14, #0			// a run of backslashes: x14 counts it
10:	add	x14, x14, #1
	add	x9, x9, #1
	ldrb	w13, [x9]
	cmp	w13, #92
	b.eq	10b
	mov	w16, #92
	cmp	w13, #'"'
	b.eq	11f
12:	strb	w16, [x10], #1		// not before a quote: as they are
	subs	x14, x14, #1
	b.ne	12b
	b	4b
11:	lsr	x15, x14, #1		// before a quote: half of them
	cbz	x15, 15f
14:	strb	w16, [x10], #1
	subs	x15, x15, #1
	b.ne	14b
15:	tbz	x14, #0, 4b		// an even run: the quote is a quote
	strb	w13, [x10], #1		// an odd one: a quote character
	add	x9, x9, #1
	b	4b
13:	cmp	w13, #'"'
	b.ne	5f
	cbz	w12, 16f		// inside quotes "" is a quote character
	ldrb	w15, [x9, #1]
	cmp	w15, #'"'
	b.ne	16f
	strb	w15, [x10], #1
	add	x9, x9, #2
	b	4b
16:	eor	w12, w12, #1
	add	x9, x9, #1
	b	4b
5:	cbnz	w12, 6f
	cmp	w13, #' '
	b.eq	7f
	cmp	w13, #9
	b.eq	7f
6:	strb	w13, [x10], #1
	add	x9, x9, #1
	b	4b
7:	strb	wzr, [x10], #1		// may overwrite the blank just read
	cbz	w13, 8f
	add	x9, x9, #1
	b	1b
8:	str	xzr, [x22, x11, lsl #3]
	adrp	x10, zrk_argc
	str	x11, [x10, :lo12:zrk_argc]
	adrp	x10, zrk_argv
	str	x22, [x10, :lo12:zrk_argv]
	add	x12, x22, x11, lsl #3	// the environment, until it is read: empty
	adrp	x10, zrk_envp
	str	x12, [x10, :lo12:zrk_envp]
	// The environment: x19 the wide block, x24 counts its texts and x9
	// finds its end (the zero after the last text's zero).
	bl	_$dll$kernel32$GetEnvironmentStringsW
	cbz	x0, 9f
	mov	x19, x0
	mov	x24, #0
	mov	x9, x19
1:	ldrh	w10, [x9]
	cbz	w10, 3f
	add	x24, x24, #1
2:	ldrh	w10, [x9], #2
	cbnz	w10, 2b
	b	1b
3:	cbz	x24, 8f
	sub	x23, x9, x19
	lsr	x23, x23, #1
	add	x23, x23, #1		// the wide characters, the end's zero included
	mov	w0, #65001
	mov	w1, #0
	mov	x2, x19
	mov	w3, w23
	mov	x4, #0
	mov	w5, #0
	mov	x6, #0
	mov	x7, #0
	bl	_$dll$kernel32$WideCharToMultiByte
	sxtw	x20, w0			// its UTF-8 size
	cbz	x20, 8f
	bl	_$dll$kernel32$GetProcessHeap
	add	x21, x24, #1
	lsl	x21, x21, #3		// bytes of the pointer array
	add	x2, x21, x20
	mov	w1, #0
	bl	_$dll$kernel32$HeapAlloc
	cbz	x0, 8f
	mov	x22, x0			// the pointers
	mov	w0, #65001
	mov	w1, #0
	mov	x2, x19
	mov	w3, w23
	add	x4, x22, x21
	mov	w5, w20
	mov	x6, #0
	mov	x7, #0
	bl	_$dll$kernel32$WideCharToMultiByte
	add	x9, x22, x21		// the texts, one after the other
	mov	x11, #0
4:	str	x9, [x22, x11, lsl #3]
5:	ldrb	w10, [x9], #1
	cbnz	w10, 5b
	add	x11, x11, #1
	cmp	x11, x24
	b.lo	4b
	str	xzr, [x22, x11, lsl #3]
	adrp	x10, zrk_envp
	str	x22, [x10, :lo12:zrk_envp]
8:	mov	x0, x19
	bl	_$dll$kernel32$FreeEnvironmentStringsW
9:	ldp	x23, x24, [sp, #48]
	ldp	x21, x22, [sp, #32]
	ldp	x19, x20, [sp, #16]
	ldp	x29, x30, [sp], #64
	ret
	zrk_endproc zrk_win_startargs

// x0 := the handle of descriptor x0 (GetStdHandle for 0, 1 and 2).
// Keeps x19..x28; called with a frame.
	.p2align 2
win_handle:
	cmp	x0, #2
	b.hi	1f
	mov	x9, #-10
	sub	x0, x9, x0
	b	_$dll$kernel32$GetStdHandle
1:	ret

// x0 := the negative error number of GetLastError.
	.p2align 2
win_error:
	win_enter 16
	bl	_$dll$kernel32$GetLastError
	mov	x9, x0
	mov	x0, #-2
	cmp	x9, #2			// ERROR_FILE_NOT_FOUND
	b.eq	1f
	cmp	x9, #3			// ERROR_PATH_NOT_FOUND
	b.eq	1f
	mov	x0, #-13
	cmp	x9, #5			// ERROR_ACCESS_DENIED
	b.eq	1f
	mov	x0, #-17
	cmp	x9, #80			// ERROR_FILE_EXISTS
	b.eq	1f
	cmp	x9, #183		// ERROR_ALREADY_EXISTS
	b.eq	1f
	mov	x0, #-5
1:	win_leave 16

// x0 := the UTF-16 form of the UTF-8 path in x0, in the buffer at x1
// (1024 wide characters); 0 when it does not fit.
	.p2align 2
win_widepath:
	win_enter 16
	mov	x2, x0			// lpMultiByteStr
	mov	x4, x1			// lpWideCharStr
	mov	w0, #65001		// CP_UTF8
	mov	w1, #0
	mov	w3, #-1			// zero-terminated
	mov	w5, #1024
	stp	x4, xzr, [sp, #-16]!
	bl	_$dll$kernel32$MultiByteToWideChar
	ldp	x4, xzr, [sp], #16
	cmp	w0, #0
	csel	x0, x4, xzr, ne
	win_leave 16

	zrk_proc zrk_sys_read
	win_enter 48, x19, x20
	str	xzr, [sp, #32]		// bytes read
	mov	x19, x1
	mov	x20, x2
	bl	win_handle
	mov	x1, x19
	mov	w2, w20
	add	x3, sp, #32
	mov	x4, #0
	bl	_$dll$kernel32$ReadFile
	cbnz	w0, 1f
	bl	_$dll$kernel32$GetLastError
	cmp	x0, #109		// ERROR_BROKEN_PIPE: the writer is gone
	b.eq	1f
	bl	win_error
	b	2f
1:	ldr	w0, [sp, #32]
2:	win_leave 48, x19, x20

	zrk_proc zrk_sys_write
	win_enter 48, x19, x20
	str	xzr, [sp, #32]		// bytes written
	mov	x19, x1
	mov	x20, x2
	bl	win_handle
	mov	x1, x19
	mov	w2, w20
	add	x3, sp, #32
	mov	x4, #0
	bl	_$dll$kernel32$WriteFile
	cbnz	w0, 1f
	bl	win_error
	b	2f
1:	ldr	w0, [sp, #32]
2:	win_leave 48, x19, x20

// The Linux open flags: access in bits 0-1, 0x40 create, 0x80 exclusive,
// 0x200 truncate, 0x400 append; 0x410000 an unnamed temporary file (the
// path is ignored): a new file of the temporary folder that the system
// deletes when it is closed, or when the program ends.
	zrk_proc zrk_sys_openat
	win_enter 32, x19, x20
	mov	x9, #0x410000
	and	x10, x2, x9
	cmp	x10, x9
	b.ne	1f
	sub	sp, sp, #2048
	mov	w0, #512
	mov	x1, sp
	bl	_$dll$kernel32$GetTempPathW
	cbz	w0, 5f
	mov	x0, sp
	adr	x1, win_tmpprefix
	mov	w2, #0			// a unique name, the file made
	add	x3, sp, #1024
	bl	_$dll$kernel32$GetTempFileNameW
	cbz	w0, 5f
	add	x0, sp, #1024
	mov	w1, #0xC0000000		// GENERIC_READ | GENERIC_WRITE
	mov	w2, #7			// FILE_SHARE_READ | WRITE | DELETE
	mov	x3, #0
	mov	w4, #2			// CREATE_ALWAYS
	mov	w5, #0x0100		// FILE_ATTRIBUTE_TEMPORARY
	movk	w5, #0x0400, lsl #16	// FILE_FLAG_DELETE_ON_CLOSE
	mov	x6, #0
	bl	_$dll$kernel32$CreateFileW
	cmn	x0, #1			// INVALID_HANDLE_VALUE
	b.ne	8f
5:	bl	win_error
	b	8f
1:	mov	x19, x2			// flags
	sub	sp, sp, #2048
	mov	x0, x1
	mov	x1, sp
	bl	win_widepath
	cbnz	x0, 2f
	mov	x0, #-36		// name too long
	b	8f
2:	// access
	and	x9, x19, #3
	mov	w1, #0x80000000		// GENERIC_READ
	cmp	x9, #1
	mov	w10, #0x40000000	// GENERIC_WRITE
	csel	w1, w10, w1, eq
	cmp	x9, #2
	mov	w10, #0xC0000000
	csel	w1, w10, w1, eq
	// disposition
	mov	w4, #3			// OPEN_EXISTING
	tst	x19, #0x200
	mov	w10, #5			// TRUNCATE_EXISTING
	csel	w4, w10, w4, ne
	tst	x19, #0x40
	b.eq	3f
	mov	w4, #4			// OPEN_ALWAYS
	tst	x19, #0x200
	mov	w10, #2			// CREATE_ALWAYS
	csel	w4, w10, w4, ne
	tst	x19, #0x80
	mov	w10, #1			// CREATE_NEW
	csel	w4, w10, w4, ne
3:	mov	w2, #3			// FILE_SHARE_READ | FILE_SHARE_WRITE
	mov	x3, #0
	mov	w5, #0x80		// FILE_ATTRIBUTE_NORMAL
	mov	x6, #0
	bl	_$dll$kernel32$CreateFileW
	cmn	x0, #1			// INVALID_HANDLE_VALUE
	b.ne	4f
	bl	win_error
	b	8f
4:	tst	x19, #0x400		// append: start at the end
	b.eq	8f
	mov	x20, x0
	mov	x1, #0
	mov	x2, #0
	mov	w3, #2			// FILE_END
	bl	_$dll$kernel32$SetFilePointerEx
	mov	x0, x20
8:	add	sp, sp, #2048
9:	win_leave 32, x19, x20

// The start of the names of unnamed temporary files, UTF-16.
	.p2align 2
win_tmpprefix:
	.hword	'z', 'r', 'k', 0

	zrk_proc zrk_sys_close
	win_enter 16
	bl	win_handle
	bl	_$dll$kernel32$CloseHandle
	cmp	w0, #0
	mov	x0, #-9			// a bad descriptor
	csel	x0, xzr, x0, ne
	win_leave 16

	zrk_proc zrk_sys_mmap
	win_enter 16
	mov	x0, #0
	mov	w2, #0x3000		// MEM_COMMIT | MEM_RESERVE
	mov	w3, #4			// PAGE_READWRITE
	bl	_$dll$kernel32$VirtualAlloc
	cmp	x0, #0
	mov	x9, #-12		// out of memory
	csel	x0, x9, x0, eq
	win_leave 16

	zrk_proc zrk_sys_munmap
	win_enter 16
	mov	x1, #0
	mov	w2, #0x8000		// MEM_RELEASE
	bl	_$dll$kernel32$VirtualFree
	cmp	w0, #0
	mov	x0, #-22
	csel	x0, xzr, x0, ne
	win_leave 16

	win_nothing zrk_sys_brk

	zrk_proc zrk_sys_lseek
	win_enter 48, x19, x20
	mov	x19, x1
	mov	x20, x2
	bl	win_handle
	mov	x1, x19
	add	x2, sp, #32
	mov	w3, w20			// the same numbers as SEEK_SET, SEEK_CUR, SEEK_END
	bl	_$dll$kernel32$SetFilePointerEx
	cbnz	w0, 1f
	bl	win_error
	b	2f
1:	ldr	x0, [sp, #32]
2:	win_leave 48, x19, x20

	zrk_proc zrk_sys_ftruncate
	win_enter 32, x19, x20
	mov	x20, x1
	bl	win_handle
	mov	x19, x0
	mov	x1, x20
	mov	x2, #0
	mov	w3, #0			// FILE_BEGIN
	bl	_$dll$kernel32$SetFilePointerEx
	cbz	w0, 1f
	mov	x0, x19
	bl	_$dll$kernel32$SetEndOfFile
	cbz	w0, 1f
	mov	x0, #0
	b	2f
1:	bl	win_error
2:	win_leave 32, x19, x20

	zrk_proc zrk_sys_unlinkat
	win_enter 16
	sub	sp, sp, #2048
	mov	x0, x1
	mov	x1, sp
	bl	win_widepath
	cbz	x0, 1f
	bl	_$dll$kernel32$DeleteFileW
	cbnz	w0, 2f
1:	bl	win_error
	b	3f
2:	mov	x0, #0
3:	add	sp, sp, #2048
	win_leave 16

	zrk_proc zrk_sys_renameat
	win_enter 32, x19
	mov	x19, x3
	sub	sp, sp, #4096
	mov	x0, x1
	mov	x1, sp
	bl	win_widepath
	cbz	x0, 1f
	mov	x0, x19
	add	x1, sp, #2048
	bl	win_widepath
	cbz	x0, 1f
	mov	x0, sp
	add	x1, sp, #2048
	mov	w2, #1			// MOVEFILE_REPLACE_EXISTING
	bl	_$dll$kernel32$MoveFileExW
	cbnz	w0, 2f
1:	bl	win_error
	b	3f
2:	mov	x0, #0
3:	add	sp, sp, #4096
	win_leave 32, x19

	zrk_proc zrk_sys_getpid
	b	_$dll$kernel32$GetCurrentProcessId

	zrk_proc zrk_sys_exit_group
	win_enter 16
	bl	_$dll$kernel32$ExitProcess
	brk	#0xF000

// ZRK_LOCAL_UNWIND: a jump out of protected ranges to x0 in the calling
// routine runs the finally routines the jump leaves first.  The caller's
// call instruction (x30 - 4) and frame (x29) go to zrk_seh_local_unwind,
// which returns to the caller; the caller then jumps to x0's label.  No
// frame of its own, so no unwind data: to the unwinder it is a leaf.
	zrk_proc ZRK_LOCAL_UNWIND
	sub	x1, x30, #4
	mov	x2, x29
	b	zrk_seh_local_unwind
