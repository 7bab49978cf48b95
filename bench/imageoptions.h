// The options of a benchmark that reads a disc image made by mkdisc:
//   [--mkdisc PATH] [--dir DIR] [--runs N] [--frames N]
// mkdisc is looked for next to the benchmark (../tools/mkdisc) unless given;
// DIR (default: bench-tmp beside the benchmark) holds the image.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

struct ImageBenchOptions {
    std::string mkdisc;
    std::string dir;
    int runs = 5;
    long frames = 45000;
};

// runs and frames hold the benchmark's defaults; frames is at least
// minFrames.
inline ImageBenchOptions parseImageBenchOptions(int argc, char **argv, ImageBenchOptions o, long minFrames)
{
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe").parent_path();
    o.mkdisc = (self.parent_path() / "tools" / "mkdisc").string();
    o.dir = (self / "bench-tmp").string();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--mkdisc")
            o.mkdisc = argv[i + 1];
        else if (a == "--dir")
            o.dir = argv[i + 1];
        else if (a == "--runs")
            o.runs = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--frames")
            o.frames = std::max(minFrames, std::atol(argv[i + 1]));
    }
    return o;
}
