/* entry_driver LIBRARY ENTRY [MODE]: loads a module library, calls its entry
 * (with MODE when given) and exits with 0 when the entry returned 0, 1
 * otherwise. Used by the fault tests. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: entry_driver LIBRARY ENTRY [MODE]\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  void* symbol = dlsym(library, argv[2]);
  if (!symbol) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  int status;
  if (argc > 3)
    status = ((int (*)(int))symbol)(atoi(argv[3]));
  else
    status = ((int (*)(void))symbol)();
  dlclose(library);
  return status == 0 ? 0 : 1;
}
