/*
 * Reads and resets the kernel's memory figures for this process through /proc.
 */
#include "support/window.h"
#include <fstream>
#include <string>

long procStatusKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string k, rest;
    while (f >> k) {
        if (k == key) {
            long v = -1;
            f >> v;
            return v;
        }
        // Skips the value and unit, which would otherwise be read as keys.
        std::getline(f, rest);
    }
    return -1;
}

void resetPeak() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}
