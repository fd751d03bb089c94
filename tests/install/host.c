/* Loads the plugin named first with dlopen and solves the DIMACS file named
   second through it: prints the answer (10, 20, 0 or -1), then on 10 the
   value of each variable, on one line. */

#include <dlfcn.h>
#include <stdio.h>

typedef int (*SolveFunction)(const char* path, int* values, int capacity, int* variables);

int main(int argc, char** argv) {
    enum { kCapacity = 64 };
    int values[kCapacity];
    int variables = 0;
    if (argc != 3) {
        fprintf(stderr, "usage: host PLUGIN FILE\n");
        return 2;
    }
    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (plugin == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    SolveFunction solve;
    /* The POSIX way to turn dlsym's object pointer into a function pointer. */
    *(void**)(&solve) = dlsym(plugin, "plugin_solve");
    if (solve == NULL) {
        fprintf(stderr, "dlsym: %s\n", dlerror());
        return 2;
    }
    const int status = solve(argv[2], values, kCapacity, &variables);
    printf("%d", status);
    for (int v = 1; status == 10 && v <= variables && v <= kCapacity; ++v)
        printf(" %d", values[v - 1]);
    printf("\n");
    return dlclose(plugin) == 0 ? 0 : 2;
}
