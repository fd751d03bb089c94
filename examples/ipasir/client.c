/* A small IPASIR client: reads a DIMACS CNF file, then solves it once under
 * each assumption set of a second file (one set per line, literals ended by
 * 0) and prints one line per set: "10" with the model's true literals, or
 * "20" with the failed assumptions.  Any IPASIR solver links it:
 *
 *     cc client.c -lipasirbrelmox -lstdc++ -lm -lz -lbz2 -llzma -lzstd -o client
 *     ./client formula.cnf assumptions.txt
 */
#include <brelmox/ipasir.h>
#include <stdio.h>
#include <stdlib.h>

static int readFormula(void* solver, const char* path, int* vars) {
    FILE* in = fopen(path, "r");
    if (in == NULL) return 0;
    int c;
    while ((c = getc(in)) == 'c' || c == 'p') {
        while (c != '\n' && c != EOF) c = getc(in);
    }
    ungetc(c, in);
    int lit;
    while (fscanf(in, "%d", &lit) == 1) {
        ipasir_add(solver, lit);
        if (abs(lit) > *vars) *vars = abs(lit);
    }
    fclose(in);
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FORMULA.cnf ASSUMPTIONS\n", argv[0]);
        return 2;
    }
    void* solver = ipasir_init();
    int vars = 0;
    if (solver == NULL || !readFormula(solver, argv[1], &vars)) return 1;
    FILE* sets = fopen(argv[2], "r");
    if (sets == NULL) return 1;
    printf("c %s\n", ipasir_signature());
    int set[64], size = 0, lit;
    while (fscanf(sets, "%d", &lit) == 1) {
        if (lit != 0) {
            if (size < 64) set[size++] = lit;
            continue;
        }
        for (int i = 0; i < size; ++i) ipasir_assume(solver, set[i]);
        int answer = ipasir_solve(solver);
        printf("%d", answer);
        if (answer == 10) {
            for (int v = 1; v <= vars; ++v) {
                if (ipasir_val(solver, v) > 0) printf(" %d", v);
            }
        } else if (answer == 20) {
            printf(" failed");
            for (int i = 0; i < size; ++i) {
                if (ipasir_failed(solver, set[i])) printf(" %d", set[i]);
            }
        }
        printf("\n");
        size = 0;
    }
    fclose(sets);
    ipasir_release(solver);
    return 0;
}
