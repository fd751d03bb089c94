/*
 * Turns a comma-separated list of names into cleared flags of an Ablation, and gives the known
 * names back as text. Both directions read one constant table that pairs a name with a function
 * reaching its flag, so they can't disagree. Flags are only ever cleared here, so repeating a name
 * changes nothing.
 */
#include "modern/Ablation.h"

#include <cstddef>

namespace brelmox {
namespace modern {

namespace {

struct Part {
    const char* name;
    // Returns a reference into the caller's object, so one signature also covers flags nested in
    // `steps`.
    bool& (*flag)(Ablation&);
};

// Names are matched exactly and may differ from the member: "vsids" clears `activity`, "adaptive"
// clears `focused`. A name must not contain a comma, or switchOff would split it.
const Part kParts[] = {
    {"reduce", [](Ablation& a) -> bool& { return a.reduce; }},
    {"tiers", [](Ablation& a) -> bool& { return a.tiers; }},
    {"glue-update", [](Ablation& a) -> bool& { return a.glueUpdate; }},
    {"vsids", [](Ablation& a) -> bool& { return a.activity; }},
    {"saved-phase", [](Ablation& a) -> bool& { return a.savedPhase; }},
    {"target-phase", [](Ablation& a) -> bool& { return a.targetPhase; }},
    {"walk", [](Ablation& a) -> bool& { return a.walk; }},
    {"reason-bump", [](Ablation& a) -> bool& { return a.reasonBump; }},
    {"adaptive", [](Ablation& a) -> bool& { return a.focused; }},
    {"stable", [](Ablation& a) -> bool& { return a.stable; }},
    {"trail-reuse", [](Ablation& a) -> bool& { return a.trailReuse; }},
    {"minimise", [](Ablation& a) -> bool& { return a.recursiveMinimise; }},
    {"shrink", [](Ablation& a) -> bool& { return a.shrink; }},
    {"blocker", [](Ablation& a) -> bool& { return a.blocker; }},
    {"binary-watch", [](Ablation& a) -> bool& { return a.binaryWatch; }},
    {"shared-watch", [](Ablation& a) -> bool& { return a.sharedWatch; }},
    {"probe", [](Ablation& a) -> bool& { return a.steps.probing; }},
    {"equiv", [](Ablation& a) -> bool& { return a.steps.equivalences; }},
    {"subsume", [](Ablation& a) -> bool& { return a.steps.subsumption; }},
    {"eliminate", [](Ablation& a) -> bool& { return a.steps.elimination; }},
    {"gates", [](Ablation& a) -> bool& { return a.steps.gates; }},
    {"inprocess", [](Ablation& a) -> bool& { return a.inprocess; }},
    {"vivify", [](Ablation& a) -> bool& { return a.vivify; }},
    {"ternary", [](Ablation& a) -> bool& { return a.ternary; }},
};

bool switchOffOne(Ablation& ablation, const std::string& name) {
    for (const Part& part : kParts) {
        if (name == part.name) {
            part.flag(ablation) = false;
            return true;
        }
    }
    return false;
}

}  // namespace

// Names are applied as they are read: when one is unknown, those before it stay off. An empty list
// or a trailing comma yields an empty name, which is reported as unknown.
std::string switchOff(Ablation& ablation, const std::string& list) {
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = list.find(',', begin);
        // For "walk,probe" the first comma is at 4, giving "walk"; the next search starts at 5 and
        // finds none, so the huge count is clipped to the end, giving "probe".
        const std::string name = list.substr(begin, comma - begin);
        if (!switchOffOne(ablation, name)) return "no part named '" + name + "'";
        if (comma == std::string::npos) return "";
        begin = comma + 1;
    }
}

std::string partNames() {
    std::string names;
    for (const Part& part : kParts) {
        if (!names.empty()) names += ",";
        names += part.name;
    }
    return names;
}

}  // namespace modern
}  // namespace brelmox
