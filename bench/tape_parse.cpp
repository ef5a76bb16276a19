// The time to parse a file into a tape, by the fast front ends and by
// libyaml: the best of the runs of each, in seconds, and the events, or
// when no fast front end takes the text, which one declined it and why.
//
//     ombrix_tape_parse FILE [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "yaml/front_end.hpp"
#include "yaml/tape.hpp"

namespace {

// The best time of `runs` calls of `parse`, and the events of the last tape
// (-1 when it declined).
template <class Parse>
double best_of(int runs, Parse parse, long& events) {
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        events = parse();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() < best)
            best = took.count();
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    using ombrix::yaml::Tape;
    long fast_events = 0;
    ombrix::yaml::Decline decline;
    const double fast = best_of(
        runs,
        [&] {
            auto tape = ombrix::yaml::parse_fast(text, &decline);
            return tape ? static_cast<long>(tape->size()) : -1L;
        },
        fast_events);
    long libyaml_events = 0;
    const double libyaml = best_of(
        runs, [&] { return static_cast<long>(Tape::parse(text).size()); }, libyaml_events);
    if (fast_events < 0)
        std::printf("fast: %s\n", ombrix::yaml::describe(decline, text).c_str());
    else
        std::printf("fast: %.6f s, %ld events\n", fast, fast_events);
    std::printf("libyaml: %.6f s, %ld events\n", libyaml, libyaml_events);
    return 0;
}
