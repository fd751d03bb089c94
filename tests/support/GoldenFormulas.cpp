/*
 * Builds, on the first call, one table from a name to a function that generates the formula, and
 * hands out the same table afterwards. A formula is made only when its entry is called, and
 * entries that draw numbers start a new Rng from constants, so calling one again gives an equal
 * formula.
 */
#include "support/GoldenFormulas.h"

const std::map<std::string, std::function<Formula()>>& generatedFormulas() {
    static const std::map<std::string, std::function<Formula()>> formulas = [] {
        std::map<std::string, std::function<Formula()>> all;
        for (int seed = 1; seed <= 6; ++seed) {
            // The seed is captured by value because the closure outlives the loop; "3sat-60-2"
            // draws from formulaSeed(101, 2).
            all["3sat-60-" + std::to_string(seed)] = [seed] {
                Rng rng(formulaSeed(101, seed));
                return randomKSat(rng, 60, 256, 3);
            };
            all["3sat-120-" + std::to_string(seed)] = [seed] {
                Rng rng(formulaSeed(102, seed));
                return randomKSat(rng, 120, 511, 3);
            };
        }
        all["5sat-40"] = [] {
            Rng rng(formulaSeed(103, 1));
            return randomKSat(rng, 40, 840, 5);
        };
        all["4sat-70"] = [] {
            Rng rng(formulaSeed(104, 1));
            return randomKSat(rng, 70, 690, 4);
        };
        all["pure-80"] = [] {
            Rng rng(formulaSeed(105, 1));
            return randomWithPureLiterals(rng, 80, 330, 3, 8);
        };
        all["chains-300"] = [] {
            Rng rng(formulaSeed(106, 1));
            return implicationChains(rng, 300, 420, 3, 60);
        };
        all["pigeonhole-7-6"] = [] { return pigeonhole(7, 6); };
        all["pigeonhole-8-8"] = [] { return pigeonhole(8, 8); };
        all["parity-24-sat"] = [] {
            Rng rng(formulaSeed(107, 1));
            return parityChains(rng, 24, 2, true, true);
        };
        all["parity-24-unsat"] = [] {
            // Index 2 under the same base seed 107 keeps these draws apart from those of the
            // satisfiable entry.
            Rng rng(formulaSeed(107, 2));
            return parityChains(rng, 24, 2, false, true);
        };
        all["colouring-40-3"] = [] {
            Rng rng(formulaSeed(108, 1));
            return graphColouring(rng, 40, 90, 3, true);
        };
        return all;
    }();
    return formulas;
}
