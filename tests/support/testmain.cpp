// The main of every test program. Before any test runs it gives the program a
// home, a settings store and scratch folders of its own under the build tree,
// whatever the environment or the test runner passed, so that no test can
// read, change or remove the user's own settings or music. A test whose
// home, settings store or scratch folder points outside the build tree fails
// at once instead of running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

const fs::path &buildTree()
{
    static const fs::path tree = fs::weakly_canonical(fs::path(TAVREL_BUILD_DIR));
    return tree;
}

bool insideBuildTree(const char *value)
{
    if (!value || !*value)
        return false;
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::path(value), ec);
    if (ec || !p.is_absolute())
        return false;
    auto [treeEnd, pathEnd] = std::mismatch(buildTree().begin(), buildTree().end(), p.begin(), p.end());
    return treeEnd == buildTree().end();
}

// Checked before every test, because a test may change the environment and a
// later one would then inherit it.
class BuildTreeGuard : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override
    {
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            if (!insideBuildTree(std::getenv(name))) {
                const char *value = std::getenv(name);
                FAIL() << name << " is " << (value ? value : "(unset)")
                       << ", outside the build tree " << buildTree()
                       << ": the test would use the user's own files";
                return;
            }
        }
        if (!insideBuildTree(TAVREL_TEST_TMP))
            FAIL() << "the scratch folder " << TAVREL_TEST_TMP << " is outside the build tree " << buildTree();
    }
};

void setHome()
{
    const fs::path home = fs::path(TAVREL_TEST_HOME);
    const std::pair<const char *, fs::path> places[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home / ".config"},
        {"XDG_DATA_HOME", home / ".local/share"},
        {"XDG_CACHE_HOME", home / ".cache"},
    };
    for (const auto &[name, path] : places) {
        fs::create_directories(path);
        ::setenv(name, path.c_str(), 1);
    }
    // Only the images a test makes are drives; a test that wants some sets
    // the variable itself.
    ::setenv("TAVREL_CD_IMAGES", "", 1);
    // No test may reach a database on the internet: lookups are off, and
    // even a lookup turned on by mistake goes to a closed port of this
    // machine. A test that runs its own server on 127.0.0.1 gives the lookup
    // that server's address itself.
    ::setenv("TAVREL_LOOKUPS", "off", 1);
    ::setenv("TAVREL_ACCURATERIP_URL", "http://127.0.0.1:9/accuraterip", 1);
    ::setenv("TAVREL_MUSICBRAINZ_URL", "http://127.0.0.1:9", 1);
}

} // namespace

int main(int argc, char **argv)
{
    setHome();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new BuildTreeGuard);
    return RUN_ALL_TESTS();
}
