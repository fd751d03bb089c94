// Fuzz target for the DIMACS reader: every input is read by Cnf and by the
// reference reading of ReferenceReader.h, and the two must agree on
//
//   - acceptance, or the kind of rejection and its line number (the
//     message on standard error), with nothing on standard output;
//   - the variable count, the clauses kept (literal order included), their
//     lengths, the literal count, and each clause array's size: one int for
//     every literal read plus the 0, zero behind the terminating 0;
//   - no memory or file descriptor left behind once the Cnf is destroyed.
//
// Inputs that begin with the byte 0x01 are expanded first: each byte 0xFF
// followed by a byte b stands for (b + 1) * 4096 copies of the byte before
// it (while the text is below 1.25 MiB), so that short inputs can reach the
// 1,048,575-character line pieces and the reader's chunk boundaries.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "FuzzHost.h"
#include "ReferenceReader.h"
#include "cnf/Cnf.h"
#include "core/Memory.h"

namespace {

std::string expand(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || data[0] != 0x01) return std::string(reinterpret_cast<const char*>(data), size);
    std::string text;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF && i + 1 < size && !text.empty() && text.size() < (5u << 18)) {
            text.append(std::size_t(data[i + 1] + 1) * 4096, text.back());
            ++i;
        } else {
            text.push_back(char(data[i]));
        }
    }
    return text;
}

const char* problemWords(reference::Reading::Problem problem) {
    switch (problem) {
        case reference::Reading::kNotAnInteger:
            return "not an integer";
        case reference::Reading::kEndOfFile:
            return "end of file";
        case reference::Reading::kOutOfRange:
            return "out of range";
        case reference::Reading::kLiteralBeyondVariables:
            return "literal";
        default:
            return "?";
    }
}

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = expand(data, size);
    const reference::Reading expected = reference::read(text);
    const char* path =
        fuzzhost::inputFile(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    auto failWith = [&](const std::string& what) { fuzzhost::fail(what, data, size); };

    std::string mismatch;
    fuzzhost::Outcome outcome = fuzzhost::runGuarded([&] {
        installOutOfMemoryHandler();
        std::optional<Cnf> cnf;
        cnf.emplace(path);
        if (expected.result != reference::Reading::kAccepted) return;  // reported below
        const Cnf& c = *cnf;
        if (c.varCount != expected.varCount) {
            mismatch = "variable count " + std::to_string(c.varCount) + ", expected " +
                       std::to_string(expected.varCount);
            return;
        }
        if (c.clauseCount != expected.clauses.size()) {
            mismatch = "clause count " + std::to_string(c.clauseCount) + ", expected " +
                       std::to_string(expected.clauses.size());
            return;
        }
        long long literals = 0;
        for (unsigned i = 0; i < c.clauseCount; ++i) {
            const auto& want = expected.clauses[i];
            const int* got = c.clauses[i];
            literals += long(want.size());
            std::size_t bytes = fuzzhost::allocatedSize(got);
            std::size_t slots = expected.readCounts[i] + 1;
            if (bytes != slots * sizeof(int)) {
                mismatch = "clause " + std::to_string(i) + " has an array of " +
                           std::to_string(bytes) + " bytes, expected " +
                           std::to_string(slots * sizeof(int));
                return;
            }
            for (std::size_t k = 0; k < slots; ++k) {
                int wanted = k < want.size() ? want[k] : 0;
                if (got[k] != wanted) {
                    mismatch = "clause " + std::to_string(i) + " position " + std::to_string(k) +
                               " holds " + std::to_string(got[k]) + ", expected " +
                               std::to_string(wanted);
                    return;
                }
            }
            if (c.clauseLengths[i] != want.size()) {
                mismatch = "clause " + std::to_string(i) + " length " +
                           std::to_string(c.clauseLengths[i]) + ", expected " +
                           std::to_string(want.size());
                return;
            }
        }
        if (c.literalCount != literals) {
            mismatch = "literal count " + std::to_string(c.literalCount) + ", expected " +
                       std::to_string(literals);
        }
        cnf.reset();
    });

    // A header may declare more variables than the host's memory holds
    // marks for; that ends the run like any allocation failure.
    if (outcome.exited && outcome.refusals > 0 && outcome.err == "Out of memory\n" &&
        outcome.out == "s UNKOWN\n") {
        return 0;
    }
    if (!mismatch.empty()) failWith(mismatch);
    if (!outcome.out.empty()) failWith("the reader wrote on standard output: " + outcome.out);
    switch (expected.result) {
        case reference::Reading::kAccepted:
            if (outcome.exited) failWith("accepted input ended the process: " + outcome.err);
            if (!outcome.err.empty()) failWith("accepted input printed: " + outcome.err);
            if (outcome.leakedBlocks != 0 || outcome.leakedFiles != 0) {
                failWith("the destroyed Cnf left " + std::to_string(outcome.leakedBlocks) +
                         " allocations and " + std::to_string(outcome.leakedFiles) +
                         " descriptors behind");
            }
            break;
        case reference::Reading::kInvalidHeader:
            if (!outcome.exited || outcome.exitCode != 0 || outcome.err != "Invalid CNF file\n") {
                failWith("expected \"Invalid CNF file\" and exit code 0; got " + outcome.err);
            }
            break;
        case reference::Reading::kRejected: {
            if (!outcome.exited || outcome.exitCode != 0) {
                failWith(std::string("expected a rejection (") + problemWords(expected.problem) +
                         ", line " + std::to_string(expected.line) + ")");
            }
            const std::string& err = outcome.err;
            bool oneLine = !err.empty() && err.back() == '\n' && err.find('\n') == err.size() - 1;
            std::string message = lower(err);
            std::string line = "line " + std::to_string(expected.line);
            std::size_t at = message.find(line);
            bool lineNamed = at != std::string::npos &&
                             (at + line.size() == message.size() ||
                              !std::isdigit(static_cast<unsigned char>(message[at + line.size()])));
            if (!oneLine || !lineNamed ||
                message.find(problemWords(expected.problem)) == std::string::npos) {
                failWith(std::string("expected one line naming '") +
                         problemWords(expected.problem) + "' and " + line + "; got: " + err);
            }
            break;
        }
    }
    return 0;
}
