/*
 * Tests the gzip helpers of QNDataCompressor and QNDataDecompressor on whole buffers, on chunked
 * streams and on device files, and checks that their output and the system gzip program's output
 * can each be read by the other side. A fixture maps device paths such as "/source" into a
 * temporary root on the host, so the tests can write inputs and read outputs with plain file
 * streams. Other tests cover corrupt, truncated and missing input, which must fail with an error,
 * and an inflation bound, which either fails or cuts the output at the bound.
 */
#include "http/QNDataCompressor.h"
#include "http/QNDataDecompressor.h"
#include "http/QNGzipFiles.h"
#include "http/QNHTTPRequest.h"

#include "testing/Process.h"
#include "testing/TemporaryDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace qv;
using qv::testing::runProcess;

namespace {

// Bytes that compress somewhat, like a real body: words with noise.
std::string sampleBytes(size_t length, unsigned seed = 7)
{
    // The seed is fixed per call, so a given size always yields the same bytes and a failure can
    // be reproduced.
    std::mt19937 random(seed);
    std::string bytes;
    bytes.reserve(length);
    static const char* words[] = { "layout ", "icon ", "origin ", "grid\n", "QV ", "x=", "y=" };
    while (bytes.size() < length) {
        // About one draw in four appends a random byte, and the rest append a whole word, so the
        // output compresses only partly.
        if (random() % 4 == 0)
            bytes += static_cast<char>(random() % 256);
        else
            bytes += words[random() % 7];
    }
    // The last word can run past the requested length, so the string is trimmed back to exactly
    // that length.
    bytes.resize(length);
    return bytes;
}

std::string readHostFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeHostFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class QNGzipTest : public ::testing::Test {
protected:
    qv::testing::TemporaryDeviceRoot m_root;
    // Drops the device path's leading "/" and joins the rest under the root, so "/source" maps to
    // root/source.
    std::filesystem::path host(const std::string& devicePath) const { return m_root.path() / devicePath.substr(1); }
};

} // namespace

TEST_F(QNGzipTest, BuffersAndFilesRoundTripAroundEveryBoundaryAndMatchTheGzipProgram)
{
    const size_t chunk = gzipFileChunkSize;
    // The sizes sit on each side of 1024 and of one, two and three file chunks, so that a chunk
    // split at or next to a boundary is exercised. For example, chunk + 1 leaves a single byte for
    // the second chunk.
    const size_t sizes[] = { 1, 2, 1023, 1024, 1025, chunk - 1, chunk, chunk + 1, 2 * chunk, 3 * chunk + 7 };
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string original = sampleBytes(size, static_cast<unsigned>(size));

        // Whole buffers, both ways, and the gzip program reads ours.
        RefPtr<NSError> error;
        auto compressed = QNDataCompressor::compressData(original, &error);
        ASSERT_TRUE(compressed) << (error ? error->localizedDescription() : "");
        EXPECT_EQ(QNDataDecompressor::uncompressData(*compressed, nullptr), original);
        EXPECT_EQ(runProcess({ "gzip", "-dc" }, *compressed).output, original);
        // The direction is reversed here: the gzip program compresses, and the library inflates
        // its output.
        EXPECT_EQ(QNDataDecompressor::uncompressData(runProcess({ "gzip", "-6c" }, original).output, nullptr), original);

        // Files: the same through the chunked file operations.
        writeHostFile(host("/source"), original);
        // The paths are device paths, resolved under m_root, and the same files are then read
        // through host().
        ASSERT_TRUE(QNDataCompressor::compressDataFromFile("/source", "/compressed.gz", &error)) << error->localizedDescription();
        EXPECT_EQ(runProcess({ "gzip", "-dc", host("/compressed.gz").string() }).output, original);
        ASSERT_TRUE(QNDataDecompressor::uncompressDataFromFile("/compressed.gz", "/inflated", &error)) << error->localizedDescription();
        EXPECT_EQ(readHostFile(host("/inflated")), original);
    }
}

TEST_F(QNGzipTest, StreamsOfChunksAndZlibData)
{
    const std::string original = sampleBytes(300000);
    // Compressed in uneven chunks, the last one finishing.
    auto compressor = QNDataCompressor::compressor();
    std::string compressed;
    for (size_t at = 0; at < original.size(); at += 7777) {
        const size_t length = std::min<size_t>(7777, original.size() - at);
        // Only the call that passes the final piece is told to finish the stream, so every earlier
        // 7777-byte piece leaves the stream open.
        auto piece = compressor->compressBytes(original.data() + at, length, nullptr, at + length == original.size());
        ASSERT_TRUE(piece);
        compressed += *piece;
    }
    EXPECT_EQ(runProcess({ "gzip", "-dc" }, compressed).output, original);

    // Inflated a few bytes at a time, the same as in one call; the end is
    // seen.
    auto decompressor = QNDataDecompressor::decompressor();
    std::string inflated;
    // Feeding 13 bytes at a time splits the header, the deflate blocks and the trailer across
    // calls. The decompressor therefore has to carry its state from one call to the next.
    for (size_t at = 0; at < compressed.size(); at += 13) {
        auto piece = decompressor->uncompressBytes(compressed.data() + at, std::min<size_t>(13, compressed.size() - at), nullptr);
        ASSERT_TRUE(piece);
        inflated += *piece;
    }
    EXPECT_EQ(inflated, original);
    EXPECT_TRUE(decompressor->streamEnded());

    // zlib-wrapped data, made by Python's zlib, inflates too.
    auto zlibData = qv::testing::runPython("import sys, zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read()))", {}, original);
    EXPECT_EQ(QNDataDecompressor::uncompressData(zlibData.output, nullptr), original);

    // Empty input: nothing, and no error.
    RefPtr<NSError> error;
    // For empty input, the expectations are an empty result from both calls and an error pointer
    // that stays null.
    EXPECT_FALSE(QNDataCompressor::compressData("", &error));
    EXPECT_FALSE(QNDataDecompressor::uncompressData("", &error));
    EXPECT_FALSE(error);
}

TEST_F(QNGzipTest, CorruptTruncatedAndMissingInputIsAnErrorNeverAShortSuccess)
{
    const std::string original = sampleBytes(100000);
    const std::string compressed = *QNDataCompressor::compressData(original, nullptr);

    RefPtr<NSError> error;
    std::string corrupt = compressed;
    // Flipping two bytes in the middle of the body is expected to fail with code 11. The message
    // must start with the zlib failure text, which ends in a negative code.
    corrupt[20] ^= 0x55;
    corrupt[21] ^= 0x55;
    EXPECT_FALSE(QNDataDecompressor::uncompressData(corrupt, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NetworkRequestErrorDomain);
    EXPECT_EQ(error->code(), 11);
    EXPECT_TRUE(error->localizedDescription().rfind("Decompression of data failed with code -", 0) == 0) << error->localizedDescription();

    error = nullptr;
    EXPECT_FALSE(QNDataDecompressor::uncompressData(compressed.substr(0, compressed.size() / 2), &error)) << "truncated";
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 11);

    // Dropping the last four bytes removes part of the gzip trailer while keeping all of the
    // deflate data. This checks that a stream missing its trailer is not taken as a success.
    writeHostFile(host("/cut.gz"), compressed.substr(0, compressed.size() - 4));
    error = nullptr;
    EXPECT_FALSE(QNDataDecompressor::uncompressDataFromFile("/cut.gz", "/out", &error)) << "a file without its trailer";
    ASSERT_TRUE(error);

    error = nullptr;
    EXPECT_FALSE(QNDataCompressor::compressDataFromFile("/missing", "/made.gz", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Compression of /missing failed the file does not exist");
    // The destination file is created before the source is found to be missing, so it exists even
    // though compression failed.
    EXPECT_TRUE(std::filesystem::exists(host("/made.gz"))) << "the destination is made first";

    error = nullptr;
    EXPECT_FALSE(QNDataDecompressor::uncompressDataFromFile("/missing", "/no/such/folder/out", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Decompression of /missing failed because we were to create a file at /no/such/folder/out");

    // A compressor whose stream is closed reports an error, not nothing.
    auto compressor = QNDataCompressor::compressor();
    // Closing the stream before any bytes are given must make compressBytes report an error rather
    // than return nothing silently.
    compressor->closeStream();
    error = nullptr;
    EXPECT_FALSE(compressor->compressBytes("abc", 3, &error, true));
    EXPECT_TRUE(error);
}

TEST_F(QNGzipTest, AnInflationPastItsBoundFailsOrIsCutThereAsAsked)
{
    // Text that inflates a hundredfold: far past any small bound in one call.
    const std::string original = std::string(200000, 'a') + sampleBytes(2000);
    const std::string compressed = *QNDataCompressor::compressData(original, nullptr);
    // The bounds are 0, 1, 64 KiB and the original size minus one, exactly, and plus one. Only the
    // last two let the whole 202000 bytes through.
    for (size_t bound : { size_t(0), size_t(1), size_t(65536), original.size() - 1, original.size(), original.size() + 1 }) {
        for (bool cutThere : { false, true }) {
            SCOPED_TRACE(std::to_string(bound) + (cutThere ? ", cut there" : ", failing"));
            auto decompressor = QNDataDecompressor::decompressor();
            RefPtr<NSError> error;
            bool cut = false;
            // Passing a pointer for cut asks for the output to be cut at the bound. With 65536,
            // for example, it yields the first 65536 bytes and cut is set. Passing null makes
            // exceeding the bound an error.
            auto inflated = decompressor->uncompressBytes(compressed.data(), compressed.size(), &error, bound, cutThere ? &cut : nullptr);
            if (bound >= original.size()) {
                EXPECT_FALSE(error);
                EXPECT_FALSE(cut);
                EXPECT_TRUE(inflated == original);
                EXPECT_TRUE(decompressor->streamEnded());
            } else if (cutThere) {
                EXPECT_FALSE(error);
                EXPECT_TRUE(cut);
                EXPECT_TRUE(inflated == original.substr(0, bound)) << "the first bytes, exactly as many as the bound";
            } else {
                EXPECT_FALSE(inflated);
                ASSERT_TRUE(error);
                EXPECT_TRUE(QNDataDecompressor::isInflatedTooLargeError(*error)) << error->description();
            }
        }
    }
}

TEST_F(QNGzipTest, AHundredMegabytesBothWays)
{
    // A megabyte of sample bytes, a hundred times over, each copy marked:
    // copies lie far beyond deflate's window, so they compress as fresh
    // text does, and the bytes are made quickly.
    const std::string block = sampleBytes(1u << 20);
    std::string original;
    // 100 MiB is reserved up front, so appending the hundred copies of the 1 MiB block does not
    // reallocate.
    original.reserve(100u << 20);
    for (int copy = 0; copy < 100; ++copy) {
        original += block;
        // Overwriting each copy's last byte with its index makes every copy differ, so a dropped
        // or repeated copy would show up in the comparison.
        original[original.size() - 1] = static_cast<char>(copy);
    }
    auto compressed = QNDataCompressor::compressData(original, nullptr);
    ASSERT_TRUE(compressed);
    // This is a longer timeout than the default, because gzip has to process 100 MiB in each
    // direction.
    auto unzipped = runProcess({ "gzip", "-dc" }, *compressed, std::chrono::seconds(120));
    EXPECT_TRUE(unzipped.output == original) << "gzip -d of the library's body differs";
    auto zipped = runProcess({ "gzip", "-1c" }, original, std::chrono::seconds(120));
    auto inflated = QNDataDecompressor::uncompressData(zipped.output, nullptr);
    EXPECT_TRUE(inflated && *inflated == original) << "the library's inflation of gzip's body differs";
}
