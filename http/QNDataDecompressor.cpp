/*
 * Wraps one zlib inflate stream in a reference-counted object. decompressor() creates the object
 * with the stream already set up. uncompressBytes feeds chunks of input through QNZlibPump and
 * sets m_streamEnded once zlib reports the end of the compressed data. closeStream releases zlib's
 * state and is also called from the destructor. uncompressData and uncompressDataFromFile each use
 * a fresh decompressor for one buffer or one file, and report a stream that never reached its end
 * as truncatedDataError.
 */
#include "QNDataDecompressor.h"

#include "http/QNGzipFiles.h"
#include "http/QNHTTPRequest.h"
#include "http/QNZlibPump.h"

#include "platform/Foundation/StringFormat.h"

#include <cerrno>

namespace qv {

Ref<QNDataDecompressor> QNDataDecompressor::decompressor()
{
    auto decompressor = makeRef<QNDataDecompressor>();
    // The error from setupStream is dropped here. A failed setup leaves m_streamReady false, so
    // the first uncompressBytes call then fails with Z_STREAM_ERROR.
    decompressor->setupStream();
    return decompressor;
}

QNDataDecompressor::~QNDataDecompressor()
{
    // closeStream does nothing once the stream is closed, so an explicit close followed by
    // destruction calls inflateEnd only once.
    closeStream();
}

Ref<NSError> QNDataDecompressor::inflateErrorWithCode(int code)
{
    return NSError::create(NetworkRequestErrorDomain, QNCompressionError, stringWithFormat("Decompression of data failed with code %d", code));
}

Ref<NSError> QNDataDecompressor::truncatedDataError()
{
    // Truncation is reported with zlib's Z_BUF_ERROR code, so it shares the domain and code space
    // of the other inflate failures.
    return inflateErrorWithCode(Z_BUF_ERROR);
}

Ref<NSError> QNDataDecompressor::inflatedTooLargeError(size_t maximumLength)
{
    return NSError::create(NSPOSIXErrorDomain, EFBIG, stringWithFormat("Decompression of data stopped: it inflates to more than %zu bytes", maximumLength));
}

bool QNDataDecompressor::isInflatedTooLargeError(const NSError& error)
{
    // Only the domain and code are compared, so any POSIX EFBIG error counts as this one.
    return error.domain() == NSPOSIXErrorDomain && error.code() == EFBIG;
}

RefPtr<NSError> QNDataDecompressor::setupStream()
{
    // A second setup of a stream that is already ready is a no-op and succeeds.
    if (m_streamReady)
        return nullptr;
    m_zStream = {}; // zlib's own allocator, no input yet
    // Window bits 15 + 32: a gzip or zlib header, recognised by itself.
    const int status = inflateInit2(&m_zStream, 15 + 32);
    if (status != Z_OK)
        return inflateErrorWithCode(status);
    m_streamReady = true;
    m_streamEnded = false;
    return nullptr;
}

RefPtr<NSError> QNDataDecompressor::closeStream()
{
    if (!m_streamReady)
        return nullptr;
    // The ready flag is cleared before inflateEnd runs. A failing end is therefore reported once
    // and never attempted again.
    m_streamReady = false;
    const int status = inflateEnd(&m_zStream);
    if (status != Z_OK)
        return inflateErrorWithCode(status);
    return nullptr;
}

std::optional<std::string> QNDataDecompressor::uncompressBytes(const char* bytes, size_t length, RefPtr<NSError>* error, size_t maximumLength,
    bool* cutAtMaximum)
{
    // An empty chunk gives nothing and leaves *error untouched.
    if (length == 0)
        return std::nullopt;
    if (!m_streamReady) {
        if (error)
            *error = inflateErrorWithCode(Z_STREAM_ERROR);
        return std::nullopt;
    }
    // Bytes after the end of the compressed data are ignored.
    if (m_streamEnded)
        return std::string();
    const QNZlibPump pump {
        [&](bool) { return inflate(&m_zStream, Z_NO_FLUSH); },
        [&](int status, bool lastPiece) {
            if (status == Z_STREAM_END) {
                m_streamEnded = true;
                return true;
            }
            // All input taken and nothing more waiting inside zlib: a full
            // output buffer may hide more, so only room left over ends this.
            return m_zStream.avail_in == 0 && lastPiece && m_zStream.avail_out != 0;
        },
        inflateErrorWithCode,
        length + QNZlibPump::growthFor(length),
        maximumLength,
        inflatedTooLargeError,
        cutAtMaximum,
    };
    return pump.run(m_zStream, std::string_view(bytes, length), error);
}

std::optional<std::string> QNDataDecompressor::uncompressData(const std::string& data, RefPtr<NSError>* error, size_t maximumLength)
{
    if (data.empty())
        return std::nullopt;
    auto decompressor = QNDataDecompressor::decompressor();
    RefPtr<NSError> failure;
    auto result = decompressor->uncompressBytes(data.data(), data.size(), &failure, maximumLength);
    // Data that ends before the end of its compressed stream is cut short.
    if (result && !decompressor->streamEnded())
        failure = truncatedDataError();
    if (failure) {
        if (error)
            *error = failure;
        return std::nullopt;
    }
    return result;
}

bool QNDataDecompressor::uncompressDataFromFile(const std::string& sourcePath, const std::string& destinationPath, RefPtr<NSError>* error)
{
    auto decompressor = QNDataDecompressor::decompressor();
    GzipFileTransform transform {
        "Decompression",
        [&](const std::string& chunk, bool, RefPtr<NSError>* failure) -> std::optional<std::string> {
            // An empty chunk is answered with an empty string here, because uncompressBytes would
            // return nothing for it.
            if (chunk.empty())
                return std::string();
            return decompressor->uncompressBytes(chunk.data(), chunk.size(), failure);
        },
        [&]() -> RefPtr<NSError> {
            // The ended state is read first and the stream is then closed. A failure to close is
            // reported ahead of truncation.
            const bool ended = decompressor->streamEnded();
            if (auto failure = decompressor->closeStream())
                return failure;
            return ended ? nullptr : RefPtr<NSError>(truncatedDataError());
        },
    };
    return transformGzipFile(sourcePath, destinationPath, transform, error);
}

} // namespace qv
