/*
 * EncoderPlugin.h - the encoder plug-in interface (plain C, usable from C++).
 *
 * An encoder is a shared library "enc_" + name + ".so" (name: letters, digits
 * and "_", at most 10 characters) with the one export EncProcess. The
 * replicator loads it by its bare file name, and only when its name is listed
 * in the OFFENCODER text of the target the package belongs to. Streams are the
 * TransferStream callbacks of plugins/transfer/TransferPlugin.h.
 *
 * EncProcess(Encode, Params, Input, Output, TransferParams, ErrorText,
 *            ErrorTextSize) returns non-zero for success, 0 for failure.
 *   Encode 1: Input is positioned at its start and holds a whole package;
 *     Output (empty) must receive the 29-byte encoder wrapper header (magic
 *     "MVPK", 2 version bytes, wrapper flag 1, the encoder's name and Params
 *     as 1 length byte + 10 zero-filled characters each) followed by the
 *     encoder's own data. TransferParams is the target's expanded transfer
 *     parameter text.
 *   Encode 0: Input is positioned just after the wrapper header; Output
 *     receives the inner package (which may be wrapped again). TransferParams
 *     is empty.
 *   On failure ErrorText receives a zero-terminated message of at most
 *   ErrorTextSize characters (the buffer holds ErrorTextSize + 1 bytes).
 * The export lets no exception escape and keeps neither stream.
 */
#ifndef MIRRO_ENGINE_ENCODERPLUGIN_H
#define MIRRO_ENGINE_ENCODERPLUGIN_H

#include <stdint.h>

#include "plugins/transfer/TransferPlugin.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ENCODER_LIBRARY_PREFIX "enc_"
#define ENCODER_LIBRARY_SUFFIX ".so"
#define ENCODER_EXPORT_PROCESS "EncProcess"
#define ENCODER_ERROR_BUFFER_SIZE 255

typedef int32_t(TRANSFER_CALL* EncProcessFunc)(int32_t Encode, const char* Params, TransferStream* Input,
                                               TransferStream* Output, const char* TransferParams, char* ErrorText,
                                               int32_t ErrorTextSize);

#ifdef __cplusplus
}
#endif

#endif /* MIRRO_ENGINE_ENCODERPLUGIN_H */
