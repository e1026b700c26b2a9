// enc_testxor.so: an encoder for the replicator's tests. Encoding writes the
// wrapper header (name "testxor", the parameters) and the package with every
// byte XOR 0x5A; decoding undoes it. Parameters script failures:
//   "fail"    encoding answers false with "scripted encoder failure"
//   "nowrap"  encoding writes the data without the wrapper header
//   "faildec" decoding answers false with "scripted decoder failure"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#define TRANSFER_EXPORT __attribute__((visibility("default")))
#include "engine/offline/EncoderPlugin.h"

namespace {

std::string ReadRest(TransferStream* in) {
    std::string data;
    char buffer[4096];
    for (;;) {
        const int64_t n = in->Read(in->Context, buffer, sizeof buffer);
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

bool Fail(const char* text, char* error, int32_t size) {
    const size_t n = std::min<size_t>(std::strlen(text), static_cast<size_t>(size));
    std::memcpy(error, text, n);
    error[n] = '\0';
    return false;
}

void PutShort(std::string& out, const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), 10);
    out += static_cast<char>(n);
    out += text.substr(0, n);
    out.append(10 - n, '\0');
}

}  // namespace

extern "C" TRANSFER_EXPORT int32_t EncProcess(int32_t encode, const char* params, TransferStream* input,
                                              TransferStream* output, const char*, char* error, int32_t size) {
    const std::string p = params == nullptr ? "" : params;
    std::string data = ReadRest(input);
    for (char& c : data) c = static_cast<char>(c ^ 0x5A);
    std::string out;
    if (encode != 0) {
        if (p == "fail") return Fail("scripted encoder failure", error, size);
        if (p != "nowrap") {
            out = std::string("MVPK\x01\x01\x01", 7);
            PutShort(out, "testxor");
            PutShort(out, p);
        }
    } else if (p == "faildec") {
        return Fail("scripted decoder failure", error, size);
    }
    out += data;
    const int64_t n = static_cast<int64_t>(out.size());
    return output->Write(output->Context, out.data(), n) == n ? 1 : 0;
}
