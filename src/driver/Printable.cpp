/*
 * Rewrites names so that control bytes show as escapes. withPrintableName gets the escaped form
 * from printable and puts it in place of each occurrence of the raw name in a message.
 */
#include "driver/Printable.h"

namespace {

bool isControl(unsigned char c) {
    return (c >= 0x01 && c <= 0x1f) || c == 0x7f;
}

}  // namespace

std::string printable(const std::string& name) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(name.size());
    for (const char byte : name) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (!isControl(c)) {
            out += byte;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += "\\x";
            // High hex digit first: for 0x1b the indexes are 1 and 11, which gives "\x1b".
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    return out;
}

std::string withPrintableName(const std::string& message, const std::string& name) {
    const std::string shown = printable(name);
    // An empty name must return here: find would match it at `from` again and again, and the loop
    // would never advance.
    if (name.empty() || shown == name) return message;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = message.find(name, from)) != std::string::npos;
         from = at + name.size()) {
        out.append(message, from, at - from);
        out += shown;
    }
    out.append(message, from, std::string::npos);
    return out;
}
