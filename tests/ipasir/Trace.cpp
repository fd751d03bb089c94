// Writes random IPASIR call sequences with brelmox's answers, one per line
// ("10 20 ...<TAB>add 1 2 0 | assume -1 | solve"), for the Python module's
// test to replay and compare: ipasir_trace SEED COUNT FILE.  (A file, not
// standard output, which cadical writes comments to.)  Exit code 1 when a
// sequence already fails its checks here.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ipasir/Sequences.h"
#include "support/Formula.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SEED COUNT FILE\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[3], "w");
    if (out == nullptr) return 2;
    const std::uint64_t seed = std::strtoull(argv[1], nullptr, 10);
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        const Sequence sequence =
            randomSequence(formulaSeed(seed, std::uint64_t(i)), SequenceShape());
        const Replay result = replay(sequence);
        if (!result.failure.empty()) {
            std::fprintf(stderr, "sequence %d: %s\n", i, result.failure.c_str());
            return 1;
        }
        std::string answers;
        for (int answer : result.answers)
            answers += (answers.empty() ? "" : " ") + std::to_string(answer);
        std::fprintf(out, "%s\t%s\n", answers.c_str(), sequenceText(sequence).c_str());
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
