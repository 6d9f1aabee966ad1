/* Signals of a Darwin program: sigaction and sigaltstack with Darwin's
   records, numbers and flags.  A handler of the program is not given to
   Linux as it is: Linux calls the runner's, which hands the program's
   handler Darwin's siginfo and a user context pointing to a Darwin
   machine context made from the Linux one, and afterwards takes the
   registers the handler changed (x0..x28, fp, lr, sp, pc, the condition
   flags, the vector registers and the mask) back into the Linux context,
   as Darwin's sigreturn takes them from its own.  The handler runs on the
   stack Linux runs the runner's on (the program's signal stack when it
   asked for one). */
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <ucontext.h>

#include <asm/sigcontext.h>

#include "darwin.h"
#include "libsystem.h"

/* The Linux signal of a Darwin one; 0 when Linux has none. */
static int linux_signal(int d) {
  switch (d) {
    case D_SIGHUP: return SIGHUP;
    case D_SIGINT: return SIGINT;
    case D_SIGQUIT: return SIGQUIT;
    case D_SIGILL: return SIGILL;
    case D_SIGTRAP: return SIGTRAP;
    case D_SIGABRT: return SIGABRT;
    case D_SIGFPE: return SIGFPE;
    case D_SIGKILL: return SIGKILL;
    case D_SIGBUS: return SIGBUS;
    case D_SIGSEGV: return SIGSEGV;
    case D_SIGSYS: return SIGSYS;
    case D_SIGPIPE: return SIGPIPE;
    case D_SIGALRM: return SIGALRM;
    case D_SIGTERM: return SIGTERM;
    case D_SIGURG: return SIGURG;
    case D_SIGSTOP: return SIGSTOP;
    case D_SIGTSTP: return SIGTSTP;
    case D_SIGCONT: return SIGCONT;
    case D_SIGCHLD: return SIGCHLD;
    case D_SIGTTIN: return SIGTTIN;
    case D_SIGTTOU: return SIGTTOU;
    case D_SIGIO: return SIGIO;
    case D_SIGXCPU: return SIGXCPU;
    case D_SIGXFSZ: return SIGXFSZ;
    case D_SIGVTALRM: return SIGVTALRM;
    case D_SIGPROF: return SIGPROF;
    case D_SIGWINCH: return SIGWINCH;
    case D_SIGUSR1: return SIGUSR1;
    case D_SIGUSR2: return SIGUSR2;
    default: return 0; /* SIGEMT, SIGINFO */
  }
}

static int darwin_signal(int l) {
  for (int d = 1; d < D_NSIG; d++)
    if (linux_signal(d) == l) return d;
  return 0;
}

static void linux_mask(darwin_sigset dmask, sigset_t *out) {
  sigemptyset(out);
  for (int d = 1; d < D_NSIG; d++)
    if ((dmask & (1u << (d - 1))) && linux_signal(d)) sigaddset(out, linux_signal(d));
}

static darwin_sigset darwin_mask(const sigset_t *mask) {
  darwin_sigset out = 0;
  for (int d = 1; d < D_NSIG; d++)
    if (linux_signal(d) && sigismember(mask, linux_signal(d)) == 1) out |= 1u << (d - 1);
  return out;
}

/* The program's actions, by Darwin signal. */
static struct darwin_sigaction actions[D_NSIG];

/* si_code of SIGFPE is numbered otherwise; the other codes the runner
   passes on (SEGV_MAPERR, SEGV_ACCERR, BUS_ADRALN, BUS_ADRERR, ...) are
   the same. */
static int darwin_code(int lsig, int code) {
  if (lsig != SIGFPE) return code;
  switch (code) {
    case FPE_INTDIV: return D_FPE_INTDIV;
    case FPE_INTOVF: return D_FPE_INTOVF;
    case FPE_FLTDIV: return D_FPE_FLTDIV;
    case FPE_FLTOVF: return D_FPE_FLTOVF;
    case FPE_FLTUND: return D_FPE_FLTUND;
    case FPE_FLTRES: return D_FPE_FLTRES;
    case FPE_FLTINV: return D_FPE_FLTINV;
    case FPE_FLTSUB: return D_FPE_FLTSUB;
    default: return code;
  }
}

/* The records Linux puts after the registers of its machine context. */
static struct _aarch64_ctx *linux_record(mcontext_t *mc, uint32_t magic) {
  uint8_t *p = (uint8_t *)mc->__reserved;
  uint8_t *end = p + sizeof mc->__reserved;
  while (p + sizeof(struct _aarch64_ctx) <= end) {
    struct _aarch64_ctx *head = (struct _aarch64_ctx *)p;
    if (head->magic == 0 || head->size < sizeof *head) return NULL;
    if (head->magic == magic) return head;
    p += head->size;
  }
  return NULL;
}

/* With SVE live, the vector registers are the low 128 bits of the Z
   registers of the SVE record, which Linux restores in place of the
   FP/SIMD record's: NULL when the record holds no registers. */
static uint8_t *sve_registers(mcontext_t *mc) {
  struct sve_context *sve = (struct sve_context *)linux_record(mc, SVE_MAGIC);
  if (!sve || sve->head.size <= sizeof *sve) return NULL;
  return (uint8_t *)sve + SVE_SIG_ZREG_OFFSET(sve_vq_from_vl(sve->vl), 0);
}

static size_t sve_register_size(mcontext_t *mc) {
  const struct sve_context *sve = (const struct sve_context *)linux_record(mc, SVE_MAGIC);
  return SVE_SIG_ZREG_SIZE(sve_vq_from_vl(sve->vl));
}

enum { nzcv_bits = 0xf0000000u };

static void run_program_handler(int lsig, siginfo_t *linfo, void *context) {
  ucontext_t *luc = context;
  mcontext_t *lmc = &luc->uc_mcontext;
  const int dsig = darwin_signal(lsig);
  const struct darwin_sigaction act = actions[dsig];
  if (act.flags & D_SA_RESETHAND) actions[dsig].handler = NULL; /* Linux reset its own */

  struct darwin_siginfo info;
  memset(&info, 0, sizeof info);
  info.signo = dsig;
  info.error = linfo->si_errno;
  info.code = darwin_code(lsig, linfo->si_code);
  if (lsig == SIGSEGV || lsig == SIGBUS || lsig == SIGFPE || lsig == SIGILL || lsig == SIGTRAP) {
    info.addr = linfo->si_addr;
  } else {
    info.pid = linfo->si_pid;
    info.uid = linfo->si_uid;
    info.value = linfo->si_value.sival_ptr;
  }

  struct darwin_mcontext mc;
  memset(&mc, 0, sizeof mc);
  mc.es.far = lmc->fault_address;
  struct esr_context *esr = (struct esr_context *)linux_record(lmc, ESR_MAGIC);
  if (esr) mc.es.esr = (uint32_t)esr->esr;
  mc.es.exception = lsig == SIGSEGV || lsig == SIGBUS ? D_EXC_BAD_ACCESS
                    : lsig == SIGILL                  ? D_EXC_BAD_INSTRUCTION
                    : lsig == SIGFPE                  ? D_EXC_ARITHMETIC
                                                      : 0;
  memcpy(mc.ss.x, lmc->regs, sizeof mc.ss.x);
  mc.ss.fp = lmc->regs[29];
  mc.ss.lr = lmc->regs[30];
  mc.ss.sp = lmc->sp;
  mc.ss.pc = lmc->pc;
  mc.ss.cpsr = (uint32_t)lmc->pstate;
  struct fpsimd_context *fp = (struct fpsimd_context *)linux_record(lmc, FPSIMD_MAGIC);
  uint8_t *z = sve_registers(lmc);
  const size_t zsize = z ? sve_register_size(lmc) : 0;
  if (fp) {
    memcpy(mc.ns.v, fp->vregs, sizeof mc.ns.v);
    mc.ns.fpsr = fp->fpsr;
    mc.ns.fpcr = fp->fpcr;
  }
  for (int n = 0; z && n < 32; n++) memcpy(&mc.ns.v[n], z + zsize * n, sizeof mc.ns.v[n]);

  struct darwin_ucontext uc;
  memset(&uc, 0, sizeof uc);
  uc.uc_onstack = (luc->uc_stack.ss_flags & SS_ONSTACK) != 0;
  uc.uc_sigmask = darwin_mask(&luc->uc_sigmask);
  uc.uc_stack.sp = luc->uc_stack.ss_sp;
  uc.uc_stack.size = luc->uc_stack.ss_size;
  uc.uc_stack.flags = (luc->uc_stack.ss_flags & SS_ONSTACK ? D_SS_ONSTACK : 0) |
                      (luc->uc_stack.ss_flags & SS_DISABLE ? D_SS_DISABLE : 0);
  uc.uc_mcsize = sizeof mc;
  uc.uc_mcontext = &mc;

  ((void (*)(int, struct darwin_siginfo *, struct darwin_ucontext *))act.handler)(dsig, &info, &uc);

  /* What the handler changed goes back, as Darwin's sigreturn restores it;
     the processor state keeps its mode bits, the flags are the handler's. */
  memcpy(lmc->regs, mc.ss.x, sizeof mc.ss.x);
  lmc->regs[29] = mc.ss.fp;
  lmc->regs[30] = mc.ss.lr;
  lmc->sp = mc.ss.sp;
  lmc->pc = mc.ss.pc;
  lmc->pstate = (lmc->pstate & ~(uint64_t)nzcv_bits) | (mc.ss.cpsr & nzcv_bits);
  if (fp) {
    memcpy(fp->vregs, mc.ns.v, sizeof mc.ns.v);
    fp->fpsr = mc.ns.fpsr;
    fp->fpcr = mc.ns.fpcr;
  }
  for (int n = 0; z && n < 32; n++) memcpy(z + zsize * n, &mc.ns.v[n], sizeof mc.ns.v[n]);
  linux_mask(uc.uc_sigmask, &luc->uc_sigmask);
}

int darwin_sigaction(int dsig, const void *actp, void *oactp) {
  const int lsig = dsig > 0 && dsig < D_NSIG ? linux_signal(dsig) : 0;
  if (lsig == 0) return darwin_fail(D_EINVAL);
  struct darwin_sigaction act;
  if (actp) {
    memcpy(&act, actp, sizeof act);
    if (lsig == SIGKILL || lsig == SIGSTOP) return darwin_fail(D_EINVAL);
  }
  struct sigaction lold;
  if (sigaction(lsig, NULL, &lold) != 0) return darwin_fail(darwin_errno_of(errno));
  if (oactp) {
    struct darwin_sigaction old = actions[dsig];
    /* SIG_DFL and SIG_IGN, and what was set before the program ran. */
    if (lold.sa_sigaction != run_program_handler) {
      memset(&old, 0, sizeof old);
      old.handler = (void *)lold.sa_handler;
    }
    memcpy(oactp, &old, sizeof old);
  }
  if (!actp) return 0;
  struct sigaction lact;
  memset(&lact, 0, sizeof lact);
  linux_mask(act.mask, &lact.sa_mask);
  if (act.flags & D_SA_ONSTACK) lact.sa_flags |= SA_ONSTACK;
  if (act.flags & D_SA_RESTART) lact.sa_flags |= SA_RESTART;
  if (act.flags & D_SA_RESETHAND) lact.sa_flags |= SA_RESETHAND;
  if (act.flags & D_SA_NOCLDSTOP) lact.sa_flags |= SA_NOCLDSTOP;
  if (act.flags & D_SA_NODEFER) lact.sa_flags |= SA_NODEFER;
  if (act.flags & D_SA_NOCLDWAIT) lact.sa_flags |= SA_NOCLDWAIT;
  if (act.handler == (void *)SIG_DFL || act.handler == (void *)SIG_IGN) {
    lact.sa_handler = (void (*)(int))act.handler;
  } else {
    lact.sa_flags |= SA_SIGINFO;
    lact.sa_sigaction = run_program_handler;
  }
  if (sigaction(lsig, &lact, NULL) != 0) return darwin_fail(darwin_errno_of(errno));
  actions[dsig] = act;
  return 0;
}

int darwin_sigaltstack(const void *ssp, void *ossp) {
  stack_t lold;
  if (sigaltstack(NULL, &lold) != 0) return darwin_fail(darwin_errno_of(errno));
  if (ssp) {
    struct darwin_stack ss;
    memcpy(&ss, ssp, sizeof ss);
    if (ss.flags & ~D_SS_DISABLE) return darwin_fail(D_EINVAL);
    stack_t lss = {.ss_sp = ss.sp, .ss_size = ss.size, .ss_flags = 0};
    if (ss.flags & D_SS_DISABLE) {
      lss.ss_flags = SS_DISABLE;
    } else if (ss.size < D_MINSIGSTKSZ) {
      return darwin_fail(D_ENOMEM);
    }
    if (sigaltstack(&lss, NULL) != 0) return darwin_fail(darwin_errno_of(errno));
  }
  if (ossp) {
    struct darwin_stack old = {.sp = lold.ss_sp, .size = lold.ss_size, .flags = 0};
    if (lold.ss_flags & SS_ONSTACK) old.flags |= D_SS_ONSTACK;
    if (lold.ss_flags & SS_DISABLE) old.flags |= D_SS_DISABLE;
    memcpy(ossp, &old, sizeof old);
  }
  return 0;
}
