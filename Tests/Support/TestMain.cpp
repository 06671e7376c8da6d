#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {
// Every test gets a crash report folder of its own, removed when the test
// ends, so fatal errors in death tests leave no reports behind. The child of
// a thread-safe death test gets no test events and keeps the inherited folder.
class CrashReportsPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        folder_.emplace();
        environment_.emplace("ENGINE_CRASH_DIR", folder_->path().string());
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        environment_.reset();
        folder_.reset();
    }
    std::optional<quarn::test::TemporaryFolder> folder_;
    std::optional<quarn::test::ScopedEnvironment> environment_;
};
} // namespace

int main(int argc, char** argv) {
    // Tests never need a sound card: a test that opens the default device
    // gets SDL's silent driver unless it names another.
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CrashReportsPerTest);
    return RUN_ALL_TESTS();
}
