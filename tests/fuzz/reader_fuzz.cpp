// Fuzz target for the DIMACS reader: every input is read by Cnf and by the
// reference reading of ReferenceReader.h, and the two must agree on
//
//   - acceptance, or the kind of rejection and its line number (the
//     ReadError's message and line());
//   - the variable count, the clauses kept (literal order included), their
//     lengths, the literal count, and each clause array: the literals kept
//     and the 0, inside the formula's clause storage, which holds no more;
//   - no file descriptor left open, accepted or not; no memory left behind
//     (LeakSanitizer, which libFuzzer runs after each input).
//
// Inputs that begin with the byte 0x01 are expanded first: each byte 0xFF
// followed by a byte b stands for (b + 1) * 4096 copies of the byte before
// it (while the text is below 1.25 MiB), so that short inputs can reach the
// 1,048,575-character line pieces and the reader's chunk boundaries.
//
// Inputs that begin with a byte 0x04 to 0x07 stand for the text after their
// second byte compressed in one of the four formats, in one or more members,
// whole or damaged (CompressedInput.h).  Whole, the file must read exactly as
// its text does; cut short, it must be a read error; otherwise, and for raw
// inputs that begin with a signature themselves, whatever happens must end
// in a reading or one ReadError, with nothing left behind.

#include <brelmox/Errors.h>
#include <sanitizer/allocator_interface.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "CompressedInput.h"
#include "FuzzInput.h"
#include "cnf/Cnf.h"
#include "support/ReferenceReader.h"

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

// "" when the Cnf holds what the reference reading kept.
std::string compare(const brelmox::Cnf& c, const reference::Reading& expected) {
    if (c.varCount != expected.varCount) {
        return "variable count " + std::to_string(c.varCount) + ", expected " +
               std::to_string(expected.varCount);
    }
    if (c.clauseCount != expected.clauses.size()) {
        return "clause count " + std::to_string(c.clauseCount) + ", expected " +
               std::to_string(expected.clauses.size());
    }
    long long literals = 0;
    for (unsigned i = 0; i < c.clauseCount; ++i) {
        const auto& want = expected.clauses[i];
        const int* got = c.clauses[i];
        literals += long(want.size());
        std::size_t slots = want.size() + 1;
        if (!c.storage.holds(got, slots)) {
            return "clause " + std::to_string(i) + " is not a run of " + std::to_string(slots) +
                   " ints inside the clause storage";
        }
        for (std::size_t k = 0; k < slots; ++k) {
            int wanted = k < want.size() ? want[k] : 0;
            if (got[k] != wanted) {
                return "clause " + std::to_string(i) + " position " + std::to_string(k) +
                       " holds " + std::to_string(got[k]) + ", expected " + std::to_string(wanted);
            }
        }
        if (c.clauseLengths[i] != want.size()) {
            return "clause " + std::to_string(i) + " length " + std::to_string(c.clauseLengths[i]) +
                   ", expected " + std::to_string(want.size());
        }
    }
    if (c.literalCount != literals) {
        return "literal count " + std::to_string(c.literalCount) + ", expected " +
               std::to_string(literals);
    }
    if (c.storage.used() != std::size_t(literals) + c.clauseCount) {
        return "the clause storage hands out " + std::to_string(c.storage.used()) + " ints for " +
               std::to_string(literals) + " literals and " + std::to_string(c.clauseCount) +
               " zeros";
    }
    return "";
}

// "" when `message` is one line naming the expected problem and its line.
std::string checkRejection(const brelmox::ReadError& error, const reference::Reading& expected) {
    const std::string what = error.what();
    if (expected.result == reference::Reading::kInvalidHeader) {
        return what == "Invalid CNF file" ? "" : "expected \"Invalid CNF file\"; got " + what;
    }
    std::string message = lower(what);
    std::string line = "line " + std::to_string(expected.line);
    std::size_t at = message.find(line);
    bool lineNamed = at != std::string::npos &&
                     (at + line.size() == message.size() ||
                      !std::isdigit(static_cast<unsigned char>(message[at + line.size()])));
    if (what.find('\n') != std::string::npos || !lineNamed ||
        message.find(problemWords(expected.problem)) == std::string::npos) {
        return std::string("expected one line naming '") + problemWords(expected.problem) +
               "' and " + line + "; got: " + what;
    }
    if (error.line() != expected.line) {
        return "line() is " + std::to_string(error.line()) + ", the message names " + line;
    }
    return "";
}

// "" when `error` is the read error of damaged data in `format`.
std::string checkDamage(const brelmox::ReadError& error, const char* format) {
    const std::string what = error.what();
    if (what.rfind("Read error on line ", 0) != 0 || what.find('\n') != std::string::npos ||
        what.find(std::string(": ") + format + ": ") == std::string::npos) {
        return std::string("expected a read error of the ") + format + " data; got: " + what;
    }
    return "";
}

// Damaged compressed data, or bytes that only begin like compressed data:
// anything goes but a crash, a leak, a hang or an open descriptor -- and a
// file cut short must be a read error.
std::string checkUncertain(const char* path, const fuzzcompressed::Packed& packed) {
    try {
        brelmox::Cnf cnf(path);
        if (packed.mustFail) return "a compressed file cut short was read without an error";
    } catch (const brelmox::ReadError& error) {
        if (packed.mustFail) return checkDamage(error, packed.format);
        if (std::string(error.what()).find('\n') != std::string::npos) {
            return std::string("a message of more than one line: ") + error.what();
        }
    } catch (const brelmox::OutOfMemory&) {
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzcompressed::Packed packed;
    std::string text;
    if (fuzzcompressed::isMarked(data, size)) {
        text = expand(data + 2, size - 2);
        packed = fuzzcompressed::pack(data, size, text);
    } else {
        text = expand(data, size);
        packed.file = packed.text = text;
    }
    const char* path = fuzzinput::asFile(reinterpret_cast<const std::uint8_t*>(packed.file.data()),
                                         packed.file.size());
    auto failWith = [&](const std::string& what) { fuzzinput::fail(what, data, size); };

    const int descriptors = fuzzinput::openDescriptors();
    std::string mismatch;
    if (packed.damaged || (packed.format[0] == '\0' && fuzzcompressed::looksCompressed(text))) {
        mismatch = checkUncertain(path, packed);
        if (!mismatch.empty()) failWith(mismatch);
        if (fuzzinput::openDescriptors() != descriptors)
            failWith("a file descriptor was left open");
        return 0;
    }
    if (packed.format[0] != '\0' && fuzzcompressed::looksCompressed(packed.text)) {
        // Compressed data inside compressed data is no formula.
        try {
            brelmox::Cnf cnf(path);
            mismatch = "compressed data inside compressed data was read as a formula";
        } catch (const brelmox::ReadError& error) {
            if (std::string(error.what()).find(": compressed twice (") == std::string::npos) {
                mismatch = std::string("expected \"compressed twice\"; got: ") + error.what();
            }
        }
        if (!mismatch.empty()) failWith(mismatch);
        if (fuzzinput::openDescriptors() != descriptors)
            failWith("a file descriptor was left open");
        return 0;
    }
    const reference::Reading expected = reference::read(packed.text);
    try {
        brelmox::Cnf cnf(path);
        if (expected.result != reference::Reading::kAccepted) {
            mismatch = std::string("accepted, but the reference rejects it (") +
                       problemWords(expected.problem) + ", line " + std::to_string(expected.line) +
                       ")";
        } else {
            mismatch = compare(cnf, expected);
        }
    } catch (const brelmox::ReadError& error) {
        mismatch = expected.result == reference::Reading::kAccepted
                       ? std::string("rejected accepted input: ") + error.what()
                       : checkRejection(error, expected);
    } catch (const brelmox::OutOfMemory&) {
        // A header may declare more variables than there is memory for marks.
    }
    if (!mismatch.empty()) failWith(mismatch);
    if (fuzzinput::openDescriptors() != descriptors) failWith("a file descriptor was left open");
    return 0;
}
