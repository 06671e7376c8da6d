/*
 * Checks reading a file or an open descriptor to its end, with and without a size cap.
 * readWholeFile takes a path and accepts regular files only, while readToEnd continues from a
 * descriptor's current position and works on pipes too. In the pipe tests a second thread writes
 * while the test reads, and the end is reached only once the write side is closed.
 */
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileDescriptor.h"
#include "EngineCore/Files/FileRead.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quarn;

TEST(FileRead, ReadsEverythingFromThePositionToTheEnd) {
    test::TemporaryFolder temp;
    // Sizes around the piece size of a read, and an empty file.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65536), std::size_t(65537), std::size_t(300001)}) {
        std::vector<uint8_t> bytes(size);
        // i * 7 alone repeats every 256 bytes, so 65536-byte pieces would all look alike. Adding i
        // / 251 breaks that: byte 0 is 0, while byte 65536 is 5.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
        const std::filesystem::path file = temp.path() / ("f" + std::to_string(size));
        writeFileAtomically(file, bytes);
        EXPECT_EQ(readWholeFile(file), bytes) << size;

        // A descriptor already part-way in reads only the rest.
        FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        // For 300001 bytes this skips 100000 and leaves 200001; for sizes 0 and 1 nothing is
        // skipped.
        const off_t skip = off_t(size / 3);
        ASSERT_EQ(::lseek(fd.get(), skip, SEEK_SET), skip);
        EXPECT_EQ(readToEnd(fd.get(), file), std::vector<uint8_t>(bytes.begin() + skip, bytes.end())) << size;
    }
}

TEST(FileRead, PipesAreReadToTheirEndAndRefusedAsFiles) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    FileDescriptor readEnd(ends[0]);
    // More than a pipe usually buffers, so the writer needs its own thread: writing it all before
    // reading would block for good.
    std::vector<uint8_t> sent(200000);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = uint8_t(i % 253);
    std::thread writer([&] {
        // Closed when the thread's function returns, which is what lets the reader see the end.
        FileDescriptor writeEnd(ends[1]);
        for (std::size_t done = 0; done < sent.size();) {
            // A write may take only part of what it is given, so the loop goes on from the count
            // it returns.
            ssize_t n = ::write(writeEnd.get(), sent.data() + done, sent.size() - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
    });
    EXPECT_EQ(readToEnd(readEnd.get(), "pipe"), sent);
    writer.join();

    test::TemporaryFolder temp;
    const std::filesystem::path fifo = temp.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A pipe nobody writes to must be refused at once, not waited on.
    EXPECT_THROW(readWholeFile(fifo), FileError);
    EXPECT_THROW(readWholeFile(temp.path()), FileError);
}

TEST(FileRead, ACapRefusesMoreWithoutAllocatingIt) {
    test::TemporaryFolder temp;
    // A sparse file far larger than memory is refused from its size alone.
    const std::filesystem::path huge = temp.path() / "huge";
    writeFileAtomically(huge, std::vector<uint8_t>{});
    // 1 << 40 bytes is 1 TiB, against a cap of 16 << 20 bytes, or 16 MiB.
    std::filesystem::resize_file(huge, uint64_t(1) << 40);
    try {
        readWholeFile(huge, std::size_t(16) << 20);
        ADD_FAILURE() << "a file past the cap was read";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code, EFBIG);
        EXPECT_EQ(e.reason, "larger than 16 MiB");
        EXPECT_EQ(std::string(e.what()), "couldn't read " + huge.string() + ": larger than 16 MiB");
    }
    std::filesystem::resize_file(huge, 3000);
    // A file of exactly the cap's size is still read; one byte less of cap refuses it.
    EXPECT_EQ(readWholeFile(huge, 3000).size(), 3000u);
    EXPECT_THROW(readWholeFile(huge, 2999), FileError);

    // What has no size to look at is stopped as it passes the cap.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    FileDescriptor readEnd(ends[0]);
    std::thread writer([&] {
        FileDescriptor writeEnd(ends[1]);
        std::vector<uint8_t> piece(4096, 1);
        // 64 pieces of 4096 bytes make 262144, well past the cap of 100000.
        for (int i = 0; i < 64; ++i)
            if (::write(writeEnd.get(), piece.data(), piece.size()) <= 0) break;
    });
    try {
        readToEnd(readEnd.get(), "pipe", 100000);
        ADD_FAILURE() << "a pipe past the cap was read";
    } catch (const FileError& e) {
        EXPECT_EQ(e.reason, "larger than 100000 bytes");
    }
    // Drained, so the writer finishes rather than meeting a closed pipe.
    uint8_t sink[4096];
    while (::read(readEnd.get(), sink, sizeof sink) > 0) {
    }
    writer.join();
}
