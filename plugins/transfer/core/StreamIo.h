#pragma once
// Checked access to the caller's TransferStream: each failure of a callback
// becomes an ETransferError with a stream error text.
#include <cstddef>
#include <cstdint>

#include "plugins/transfer/TransferPlugin.h"

namespace mirro::transfer {

// The stream a call was given; throws "Stream is not assigned" for NULL or a
// stream that lacks one of its callbacks.
TransferStream& RequireStream(TransferStream* stream);

// Seeks to 0 and returns the size: the number of bytes a send takes.
// Throws "Stream seek error" or "Stream size error".
int64_t RewindStream(TransferStream& stream);

// Reads up to Count bytes; 0 at the end. Throws "Stream read error".
size_t ReadStream(TransferStream& stream, void* buffer, size_t count);

// Writes Count bytes. Throws "Stream write error" unless all were written.
void WriteStream(TransferStream& stream, const void* buffer, size_t count);

}  // namespace mirro::transfer
