// Measures the given folders with the engine's walker and prints their total allocated bytes.
#include <cstdio>
#include <cstdlib>

#include "ostrel/Walker.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: walk_measure FOLDER...\n");
        return 2;
    }
    long long total = 0;
    for (int i = 1; i < argc; ++i) {
        const auto bytes = ostrel::walk::measureTree(argv[i]);
        if (!bytes) {
            std::fprintf(stderr, "walk_measure: cannot read %s\n", argv[i]);
            return 1;
        }
        total += *bytes;
    }
    std::printf("%lld\n", total);
    return 0;
}
