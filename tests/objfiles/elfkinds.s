.text
.globl gfunc
.type gfunc,%function
gfunc:
  bl extfunc
  b extfunc
  b.eq extfunc
  adrp x0, gdata
  add x0, x0, :lo12:gdata
  ldr x1, [x0, :lo12:gdata]
  ldrb w1, [x0, :lo12:gdata]
  adr x2, extdata
  tbz x0, #1, extfunc
  ret
.size gfunc, .-gfunc
.globl hid
.hidden hid
hid: ret
.weak wk
wk: ret
.weak wref
local1: b wref
.data
.globl gdata
.type gdata,%object
gdata: .quad extdata
  .word extdata
  .word extfunc - .
  .quad local1+4
.size gdata, 24
.bss
.lcomm lc, 16
.comm cm, 32, 8
.section .tdata,"awT",@progbits
.globl tv
.type tv,%object
tv: .word 1
.section .rodata
.asciz "hello"
.section .note.GNU-stack,"",@progbits
.section .debug_info,"",@progbits
.quad gdata
.section .zrk.n_links,"a"
.quad hid
.globl absym
.set absym, 0x1234
.section .text.grp,"axG",@progbits,grpsig,comdat
.globl grpsig
grpsig: ret
