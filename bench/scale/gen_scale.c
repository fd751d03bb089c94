/* Writes a large DIMACS CNF formula to standard output:
 *
 *   gen_scale FAMILY VARIABLES CLAUSES SEED
 *
 * planted  Random 3-literal clauses over distinct variables, each with at
 *          least one literal true under a hidden random assignment, so the
 *          formula is satisfiable (the assignment is the witness).  A literal
 *          agrees with the hidden assignment with probability 3/4, so that
 *          occurrence counts point the search at it and large instances are
 *          solved in seconds.
 * chain    Refuted by unit propagation alone: the implications -i | i+1 for
 *          i = 1 .. VARIABLES-1, random 3-literal clauses up to the count,
 *          each with a positive literal (true once the chain is propagated),
 *          and at the end the unit clauses 1 and -VARIABLES.
 * implied  Satisfied by unit propagation alone: the chain without its last
 *          unit clause.
 *
 * The unit clauses come last, so that a reader that simplifies clauses as it
 * reads them still has to store all the others.
 *
 * The random numbers come from a fixed generator (xorshift64*), so a seed
 * gives the same file everywhere.  Output is written in large blocks. */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint64_t state;

static uint64_t next(void) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ull;
}

static uint64_t below(uint64_t n) {
    return next() % n;
}

static char out[1 << 20];
static size_t used;

static void flush(void) {
    if (fwrite(out, 1, used, stdout) != used) {
        perror("gen_scale");
        exit(1);
    }
    used = 0;
}

static void put(const char* text) {
    size_t n = strlen(text);
    if (used + n > sizeof out) flush();
    memcpy(out + used, text, n);
    used += n;
}

static void putLiteral(long long lit) {
    char text[24];
    snprintf(text, sizeof text, "%lld ", lit);
    put(text);
}

/* Three distinct variables out of 1..n. */
static void pickThree(uint64_t n, long long v[3]) {
    v[0] = (long long)below(n) + 1;
    do v[1] = (long long)below(n) + 1;
    while (v[1] == v[0]);
    do v[2] = (long long)below(n) + 1;
    while (v[2] == v[0] || v[2] == v[1]);
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: gen_scale planted|chain|implied VARIABLES CLAUSES SEED\n");
        return 2;
    }
    const char* family = argv[1];
    uint64_t n = strtoull(argv[2], NULL, 10);
    uint64_t m = strtoull(argv[3], NULL, 10);
    state = strtoull(argv[4], NULL, 10) * 0x9E3779B97F4A7C15ull + 1;
    if (n < 3) {
        fprintf(stderr, "gen_scale: at least 3 variables\n");
        return 2;
    }
    char header[64];
    snprintf(header, sizeof header, "p cnf %llu %llu\n", (unsigned long long)n,
             (unsigned long long)m);
    put(header);

    if (strcmp(family, "planted") == 0) {
        unsigned char* value = malloc(n + 1);
        if (value == NULL) return 1;
        for (uint64_t v = 1; v <= n; ++v) value[v] = (unsigned char)(next() >> 63);
        for (uint64_t i = 0; i < m; ++i) {
            long long v[3];
            pickThree(n, v);
            int sign[3], some = 0;
            for (int k = 0; k < 3; ++k) {
                int agree = below(4) != 0;
                sign[k] = agree ? value[v[k]] : !value[v[k]];
                if (agree) some = 1;
            }
            if (!some) {
                int k = (int)below(3);
                sign[k] = value[v[k]];
            }
            for (int k = 0; k < 3; ++k) putLiteral(sign[k] ? v[k] : -v[k]);
            put("0\n");
        }
        free(value);
    } else if (strcmp(family, "chain") == 0 || strcmp(family, "implied") == 0) {
        int refuted = strcmp(family, "chain") == 0;
        uint64_t fixed = n - 1 + 1 + (uint64_t)refuted;
        if (m < fixed) {
            fprintf(stderr, "gen_scale: %s needs at least %llu clauses\n", family,
                    (unsigned long long)fixed);
            return 2;
        }
        for (uint64_t i = 1; i < n; ++i) {
            putLiteral(-(long long)i);
            putLiteral((long long)i + 1);
            put("0\n");
        }
        for (uint64_t i = fixed; i < m; ++i) {
            long long v[3];
            pickThree(n, v);
            int positive = (int)below(3);
            for (int k = 0; k < 3; ++k) putLiteral(k == positive || (next() >> 63) ? v[k] : -v[k]);
            put("0\n");
        }
        put("1 0\n");
        if (refuted) {
            putLiteral(-(long long)n);
            put("0\n");
        }
    } else {
        fprintf(stderr, "gen_scale: unknown family %s\n", family);
        return 2;
    }
    flush();
    return 0;
}
