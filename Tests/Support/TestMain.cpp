#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {
// Every test gets a crash report folder and a scratch folder of its own,
// removed when the test ends, so fatal errors in death tests leave no reports
// behind and a death test's child, which stops before its destructors run,
// leaves no folders. The child gets no test events and keeps the inherited
// folders.
class FoldersPerTest : public ::testing::EmptyTestEventListener {
    using TemporaryFolder = quarn::test::TemporaryFolder;
    using ScopedEnvironment = quarn::test::ScopedEnvironment;

    void OnTestStart(const ::testing::TestInfo&) override {
        scratch_.emplace();
        crashReports_.emplace();
        scratchEnvironment_.emplace(TemporaryFolder::testScratchVariable, scratch_->path().string());
        crashEnvironment_.emplace("ENGINE_CRASH_DIR", crashReports_->path().string());
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        crashEnvironment_.reset();
        scratchEnvironment_.reset();
        crashReports_.reset();
        scratch_.reset();
    }
    std::optional<TemporaryFolder> scratch_;
    std::optional<TemporaryFolder> crashReports_;
    std::optional<ScopedEnvironment> scratchEnvironment_;
    std::optional<ScopedEnvironment> crashEnvironment_;
};
} // namespace

int main(int argc, char** argv) {
    // Tests never need a sound card: a test that opens the default device
    // gets SDL's silent driver unless it names another.
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    // A forked child keeps only the forking thread; a lock another thread
    // held at the fork (a worker writing to the log) would hang it for good.
    // A child that runs the program afresh has no such locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FoldersPerTest);
    return RUN_ALL_TESTS();
}
