/* dll_driver [--locale NAME] [--hold FILE] [--lock FILE] [--precision 53|24] [--x87 HEX] [--mxcsr HEX] DLL ENTRY [MODE]
 *
 * Calls a module DLL's entry the way the 32-bit spreadsheet host does and
 * checks the calling contract on the way:
 *   - the entry is found by its plain name and as ordinal 1, at one address;
 *   - it is called with a stack aligned to 4 bytes only, with MODE pushed
 *     when given, and the stack pointer after the call must be where it was
 *     before the argument was pushed (on 32-bit the entry with an argument
 *     removes it itself);
 *   - with --locale, the calling process is in that (decimal-comma) locale
 *     and must still be in it, with its own number formatting, afterwards;
 *   - with --hold, FILE is held open as a spreadsheet holds a sheet it shows
 *     (reading, others may read) during the call;
 *   - with --lock, another process (this program again, as its helper)
 *     holds FILE open with no sharing at all during the call, as a program
 *     that keeps a file to itself does: it cannot be read, written, renamed
 *     or deleted meanwhile;
 *   - with --precision, the x87 precision control is set to 53 or 24 bits
 *     before the call, as 32-bit spreadsheet hosts set it; with --x87, the
 *     whole x87 control word is set to HEX (another rounding, exceptions
 *     that trap). The results must not depend on it (the DLLs compute in
 *     SSE2, and the C runtime's x87 code in them runs at the entry's own
 *     setting), no exception may trap or be left pending, and the caller's
 *     control word must be the same afterwards. Both architectures: a 64-bit
 *     program has an x87 unit too, and the C runtime uses it;
 *   - with --mxcsr, the SSE control and status register is set to HEX
 *     before the call (another rounding, flush to zero, exceptions that
 *     trap, as a host may leave them): the results must not depend on it,
 *     no exception may trap, and the caller's value must be the same
 *     afterwards.
 * Prints "ENTRY returned N". Exit status: 0 when the entry returned 0, 1
 * when it returned anything else, 2 when the contract was broken. */
#include <windows.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Calls `entry` (with `argument` pushed when `pushes` is non-zero) and stores
 * how far the stack pointer moved during the call, argument included: 0 when
 * the caller gets its stack back as the host expects it. */
int CallEntry(void* entry, int pushes, int argument, long* drift);

#if defined(__i386__)
__asm__(
    ".text\n"
    ".globl _CallEntry\n"
    "_CallEntry:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl %esp, %esi\n"       /* restored at the end, whatever the entry did */
    "  andl $-16, %esp\n"
    "  subl $8, %esp\n"         /* misaligned by 8; by 4 once the argument is pushed */
    "  movl %esp, %edi\n"       /* where the stack must be after the call */
    "  movl 8(%ebp), %eax\n"
    "  cmpl $0, 12(%ebp)\n"
    "  je 1f\n"
    "  pushl 16(%ebp)\n"
    "1:\n"
    "  call *%eax\n"
    "  movl %esp, %ecx\n"
    "  subl %edi, %ecx\n"
    "  movl 20(%ebp), %edx\n"
    "  movl %ecx, (%edx)\n"
    "  movl %esi, %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");
#elif defined(__x86_64__)
/* One calling convention: rcx, edx, r8d, r9 in; the caller leaves 32 bytes
 * of shadow space on a 16-byte aligned stack. */
__asm__(
    ".text\n"
    ".globl CallEntry\n"
    "CallEntry:\n"
    "  pushq %rbp\n"
    "  pushq %rbx\n"
    "  pushq %rsi\n"
    "  pushq %rdi\n"
    "  movq %rsp, %rbp\n"
    "  movq %r9, %rbx\n"
    "  andq $-16, %rsp\n"
    "  subq $32, %rsp\n"
    "  movq %rsp, %rsi\n"
    "  movq %rcx, %rax\n"
    "  movl %r8d, %ecx\n"
    "  call *%rax\n"
    "  movq %rsp, %rdx\n"
    "  subq %rsi, %rdx\n"
    "  movl %edx, (%rbx)\n"
    "  movq %rbp, %rsp\n"
    "  popq %rdi\n"
    "  popq %rsi\n"
    "  popq %rbx\n"
    "  popq %rbp\n"
    "  ret\n");
#else
#error "x86 or x86-64 only"
#endif

static int Fail(const char* what, const char* detail) {
  fprintf(stderr, "dll_driver: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
  return 2;
}

/* The helper of --lock: holds FILE (the wide name, so that any folder name
 * works) with no sharing, says "held" on its standard output, and keeps it
 * until its standard input ends. */
static int HoldExclusively(const wchar_t* file) {
  HANDLE h = CreateFileW(file, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return Fail("the helper cannot hold", "the file given to --lock");
  DWORD n;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &n, NULL);
  char c;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, NULL) && n > 0) {
  }
  CloseHandle(h);
  return 0;
}

/* Starts the helper that holds `file` (the argument as given); returns the
 * write end of its standard input, whose closing releases the file, or NULL. */
static HANDLE StartLockHelper(PROCESS_INFORMATION* helper) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0) || !CreatePipe(&outRead, &outWrite, &inherit, 0)) return NULL;
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  /* The same command line with --lock turned into --lock-helper: the
   * helper reads its file name from its own wide command line. */
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(NULL, self, MAX_PATH);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const wchar_t* file = NULL;
  for (int i = 1; i + 1 < argc; ++i)
    if (wcscmp(argv[i], L"--lock") == 0) file = argv[i + 1];
  if (!file) return NULL;
  static wchar_t line[40000];
  _snwprintf(line, sizeof line / sizeof *line - 1, L"\"%ls\" --lock-helper \"%ls\"", self, file);
  STARTUPINFOW start;
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = inRead;
  start.hStdOutput = outWrite;
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  if (!CreateProcessW(self, line, NULL, NULL, TRUE, 0, NULL, NULL, &start, helper)) return NULL;
  CloseHandle(inRead);
  CloseHandle(outWrite);
  char said[8] = "";
  DWORD n = 0;
  ReadFile(outRead, said, 5, &n, NULL);
  CloseHandle(outRead);
  if (n != 5 || memcmp(said, "held\n", 5) != 0) return NULL;
  return inWrite;
}

int main(int argc, char** argv) {
  const char* localeName = NULL;
  const char* hold = NULL;
  const char* lock = NULL;
  int precision = 0;
  const char* x87 = NULL;
  const char* mxcsr = NULL;
  int i = 1;
  if (argc == 3 && strcmp(argv[1], "--lock-helper") == 0) {
    int wargc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    return wargc == 3 ? HoldExclusively(wargv[2]) : Fail("--lock-helper FILE", NULL);
  }
  for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
    if (strcmp(argv[i], "--locale") == 0)
      localeName = argv[i + 1];
    else if (strcmp(argv[i], "--hold") == 0)
      hold = argv[i + 1];
    else if (strcmp(argv[i], "--lock") == 0)
      lock = argv[i + 1];
    else if (strcmp(argv[i], "--precision") == 0)
      precision = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--x87") == 0)
      x87 = argv[i + 1];
    else if (strcmp(argv[i], "--mxcsr") == 0)
      mxcsr = argv[i + 1];
    else
      return Fail("unknown option", argv[i]);
  }
  if (argc - i < 2 || argc - i > 3) {
    fprintf(stderr, "usage: dll_driver [--locale NAME] [--hold FILE] [--lock FILE] [--precision 53|24] [--x87 HEX] [--mxcsr HEX] DLL ENTRY [MODE]\n");
    return 2;
  }
  const char* dll = argv[i];
  const char* name = argv[i + 1];
  const int pushes = argc - i == 3;
  const int mode = pushes ? atoi(argv[i + 2]) : 0;

  HMODULE library = LoadLibraryA(dll);
  if (!library) return Fail("cannot load", dll);
  FARPROC byName = GetProcAddress(library, name);
  FARPROC byOrdinal = GetProcAddress(library, MAKEINTRESOURCEA(1));
  if (!byName) return Fail("no export named", name);
  if (!byOrdinal) return Fail("no export at ordinal 1", dll);
  if (byName != byOrdinal) return Fail("the name and ordinal 1 are different exports", name);

  char before[256] = "";
  if (localeName) {
    if (!setlocale(LC_ALL, localeName)) return Fail("cannot set the locale", localeName);
    snprintf(before, sizeof before, "%s", setlocale(LC_ALL, NULL));
    if (localeconv()->decimal_point[0] != ',') return Fail("not a decimal-comma locale", localeName);
  }
  HANDLE held = INVALID_HANDLE_VALUE;
  if (hold) {
    held = CreateFileA(hold, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (held == INVALID_HANDLE_VALUE) return Fail("cannot hold open", hold);
  }
  PROCESS_INFORMATION helper;
  memset(&helper, 0, sizeof helper);
  HANDLE release = NULL;
  if (lock && !(release = StartLockHelper(&helper))) return Fail("no helper holds", lock);

  unsigned short control = 0, controlAfter = 0, statusAfter = 0;
  const int setsX87 = precision || x87;
  if (setsX87) {
    __asm__ volatile("fnstcw %0" : "=m"(control));
    if (precision == 53 || precision == 24)
      control = (unsigned short)((control & ~0x300u) | (precision == 53 ? 0x200u : 0u));
    else if (precision)
      return Fail("--precision is 53 or 24", NULL);
    if (x87) control = (unsigned short)strtoul(x87, NULL, 16);
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(control));
  }

  unsigned int own = 0, callers = 0, after = 0;
  if (mxcsr) {
    callers = (unsigned int)strtoul(mxcsr, NULL, 16);
    __asm__ volatile("stmxcsr %0" : "=m"(own));
    __asm__ volatile("ldmxcsr %0" : : "m"(callers));
  }
  long drift = 0;
  const int status = CallEntry((void*)byName, pushes, mode, &drift);
  if (mxcsr) {
    __asm__ volatile("stmxcsr %0" : "=m"(after));
    __asm__ volatile("ldmxcsr %0" : : "m"(own));
    if (after != callers) return Fail("the caller's SSE control and status register was changed", mxcsr);
  }
  if (setsX87) {
    __asm__ volatile("fnstcw %0\n\tfnstsw %1" : "=m"(controlAfter), "=m"(statusAfter));
    __asm__ volatile("fninit");
    if (controlAfter != control) return Fail("the caller's x87 control word was changed", NULL);
    if (statusAfter & 0xbf) return Fail("x87 exception flags were left set for the caller", NULL);
  }
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  if (release) {
    CloseHandle(release);
    WaitForSingleObject(helper.hProcess, INFINITE);
  }
  printf("%s returned %d\n", name, status);
  fflush(stdout);

  if (drift != 0) {
    char detail[64];
    snprintf(detail, sizeof detail, "moved by %ld bytes", drift);
    return Fail("the stack pointer is not restored", detail);
  }
  if (localeName) {
    char number[32];
    snprintf(number, sizeof number, "%.1f", 0.5);
    if (strcmp(setlocale(LC_ALL, NULL), before) != 0) return Fail("the locale was changed to", setlocale(LC_ALL, NULL));
    if (strcmp(number, "0,5") != 0) return Fail("numbers are no longer formatted with a comma", number);
  }
  FreeLibrary(library);
  return status == 0 ? 0 : 1;
}
