// proof_write_bench PROOF.drat [OUT]: the CPU time the proof writer needs for
// the lemmas of a text DRAT proof (one that brelmox wrote, say), in text and
// in binary, to OUT (default /dev/null).  The search's own time is not in it,
// so the figure does not depend on the load of the machine as much as a side
// by side run of the solver does.

#include <brelmox/Proof.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::vector<int>> readLemmas(const char* path) {
    std::ifstream in(path);
    std::vector<std::vector<int>> lemmas;
    std::vector<int> lemma;
    for (std::string word; in >> word;) {
        if (word == "d") continue;  // deletions are lemmas too, for the timing
        const int lit = std::stoi(word);
        if (lit == 0) {
            lemmas.push_back(lemma);
            lemma.clear();
        } else {
            lemma.push_back(lit);
        }
    }
    return lemmas;
}

double cpuSeconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROOF.drat [OUT]\n", argv[0]);
        return 2;
    }
    const std::string out = argc > 2 ? argv[2] : "/dev/null";
    const std::vector<std::vector<int>> lemmas = readLemmas(argv[1]);
    std::size_t literals = 0;
    for (const std::vector<int>& lemma : lemmas) literals += lemma.size();
    std::printf("%zu lemmas, %zu literals\n", lemmas.size(), literals);
    for (brelmox::ProofFormat format : {brelmox::ProofFormat::Text, brelmox::ProofFormat::Binary}) {
        double best = 1e30;
        std::uint64_t bytes = 0;
        for (int round = 0; round < 5; ++round) {
            const double start = cpuSeconds();
            brelmox::ProofWriter writer(out, format);
            for (const std::vector<int>& lemma : lemmas) writer.addLemma(lemma);
            writer.flush();
            best = std::min(best, cpuSeconds() - start);
            bytes = writer.bytes();
        }
        std::printf("%-6s %10.1f MB  %8.3f s CPU (best of 5)  %8.1f MB/s\n",
                    format == brelmox::ProofFormat::Text ? "text" : "binary", double(bytes) / 1e6,
                    best, double(bytes) / 1e6 / best);
    }
}
