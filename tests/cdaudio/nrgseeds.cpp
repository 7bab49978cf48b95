// Writes the seed corpus of the Nero fuzz target into the folder given.
#include "nrgsamples.h"

#include <cstdio>
#include <fstream>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: nrgseeds FOLDER\n");
        return 2;
    }
    for (const auto &[name, bytes] : nrgsamples::seedImages()) {
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return 1;
    }
    return 0;
}
