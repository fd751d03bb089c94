// The C entries of CuberC.cpp, for the programs and tests built with it (the
// Python module loads them by name; what each does is said where each is
// defined).  Not installed.

#ifndef BRELMOX_API_CUBERC_H
#define BRELMOX_API_CUBERC_H

#include <stddef.h>

extern "C" {

// Gives the cube and exchange entries C linkage, so their symbols carry no parameter types and a
// caller loading them by name gets no check when a signature changes here. The exchange stays an
// incomplete type that callers hold only by pointer. That pointer comes from
// brelmox_cube_exchange_new(), goes to the other exchange calls and brelmox_cube_solve(), and ends
// at brelmox_cube_exchange_free().
struct brelmox_cube_exchange;

// Unlike error, counts comes without a length, so caller and definition must agree on its size.
char* brelmox_cube_file(const char* path, int depth, long long* counts, char* error,
                        size_t errorSize);
char* brelmox_cube_below(int varCount, const int* clauses, size_t size, const int* cube,
                         int cubeSize, int depth, const int* preferred, int preferredCount,
                         long long* counts, char* error, size_t errorSize);
brelmox_cube_exchange* brelmox_cube_exchange_new(int maxLength);
size_t brelmox_cube_exchange_take(brelmox_cube_exchange* exchange, int* buffer, size_t capacity);
int brelmox_cube_exchange_active(brelmox_cube_exchange* exchange, int* active, int capacity,
                                 long long* conflicts);
void brelmox_cube_exchange_glue(brelmox_cube_exchange* exchange, int maxGlue, int maxLength);
int brelmox_cube_exchange_give(brelmox_cube_exchange* exchange, const int* clauses, size_t size);
long long brelmox_cube_exchange_imported(brelmox_cube_exchange* exchange);
void brelmox_cube_exchange_free(brelmox_cube_exchange* exchange);
// No capacity is passed for model, so its size too must be agreed with the definition.
int brelmox_cube_solve(int varCount, const int* clauses, size_t size, const int* cube, int cubeSize,
                       const int* shared, size_t sharedSize, brelmox_cube_exchange* exchange,
                       const char* search, long long conflictLimit, const int* stop, int* model,
                       long long* conflicts, int* active, int activeCount, int* activeFound,
                       char* error, size_t errorSize);
void brelmox_cube_free(char* text);
}

#endif
