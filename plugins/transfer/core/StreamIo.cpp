/*
 * Wraps the caller's stream callbacks so that their return codes turn into exceptions, which lets
 * the transfer code use a stream without checking each result.
 */
#include "plugins/transfer/core/StreamIo.h"

#include "plugins/transfer/core/TransferError.h"

namespace mirro::transfer {

TransferStream& RequireStream(TransferStream* stream) {
    if (stream == nullptr || stream->Read == nullptr || stream->Write == nullptr || stream->Seek == nullptr ||
        stream->Size == nullptr) {
        RaiseTransferError("Stream is not assigned");
    }
    return *stream;
}

int64_t RewindStream(TransferStream& stream) {
    // The seek comes first so that the transfer starts at the first byte, in line with the full
    // size returned.
    if (stream.Seek(stream.Context, 0) != 0) RaiseTransferError("Stream seek error");
    const int64_t size = stream.Size(stream.Context);
    if (size < 0) RaiseTransferError("Stream size error");
    return size;
}

size_t ReadStream(TransferStream& stream, void* buffer, size_t count) {
    const int64_t got = stream.Read(stream.Context, buffer, static_cast<int64_t>(count));
    // A count above the request is refused too, since callers use the result as the number of
    // valid bytes in the buffer.
    if (got < 0 || static_cast<uint64_t>(got) > count) RaiseTransferError("Stream read error");
    return static_cast<size_t>(got);
}

void WriteStream(TransferStream& stream, const void* buffer, size_t count) {
    if (count == 0) return;
    const int64_t put = stream.Write(stream.Context, buffer, static_cast<int64_t>(count));
    // A short write is a failure; the rest is not tried again.
    if (put != static_cast<int64_t>(count)) RaiseTransferError("Stream write error");
}

}  // namespace mirro::transfer
