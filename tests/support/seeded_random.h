#pragma once
// Seeded random runs: which seeds a test runs (SCRIVLET_RANDOM_SEED=s reruns seed s alone),
// what a failure says to rerun it, and the picks and texts of one seed, drawn from a table
// of tokens: the same for a seed on every machine. Seeds start at 1.
#include <QByteArray>
#include <QRandomGenerator>
#include <cstdlib>
#include <string>
#include <vector>

namespace seeded {

// The seeds to run, first to last: 1 to `last`, or only the one SCRIVLET_RANDOM_SEED names.
struct Seeds {
    quint32 first, last;
};
inline Seeds toRun(quint32 last) {
    const char* only = std::getenv("SCRIVLET_RANDOM_SEED");
    if (!only) return {1, last};
    const quint32 seed = quint32(std::strtoul(only, nullptr, 10));
    return {seed, seed};
}

// For SCOPED_TRACE: the seed, and how to rerun it alone.
inline std::string trace(quint32 seed) {
    return "seed " + std::to_string(seed) + " (rerun: SCRIVLET_RANDOM_SEED=" + std::to_string(seed) + ")";
}

// One seed's draws.
struct Draw {
    Draw(quint32 seed, std::vector<QByteArray> table) : rng(seed), tokens(std::move(table)) {}
    // 0 to n - 1.
    int pick(int n) { return int(rng.bounded(n)); }
    // One of the tokens.
    const QByteArray& token() { return tokens[size_t(pick(int(tokens.size())))]; }
    // 0 to `maxTokens` tokens, one after another.
    QByteArray text(int maxTokens) {
        QByteArray t;
        for (int k = pick(maxTokens + 1); k > 0; --k) t += token();
        return t;
    }

    QRandomGenerator rng;
    std::vector<QByteArray> tokens;
};

}  // namespace seeded
