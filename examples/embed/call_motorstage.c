/* Calls the directly driven stage as any host would: write the parameter
 * sheet into the fixed directory, load the library, call its entry, read
 * the result sheet.  Usage: call_motorstage path/to/libmotorstage.so */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "libmotorstage.so";
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  int (*entry)(void) = (int (*)(void))dlsym(library, "main2_2");
  if (!entry) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  /* Reads $QUENZARY_DIR/IN_FM.txt, writes $QUENZARY_DIR/OUT_M.xls. */
  int status = entry();
  printf("main2_2 returned %d\n", status);
  dlclose(library);
  return status == 0 ? 0 : 1;
}
