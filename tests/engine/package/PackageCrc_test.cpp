#include "engine/package/PackageCrc.h"

#include <string>

#include <gtest/gtest.h>

#include "base/Streams.h"

namespace mirro {
namespace {

TEST(PackageCrc, CheckValues) {
    struct Case {
        std::string data;
        uint32_t crc;
    };
    const Case cases[] = {
        {"123456789", 0x2DFD2D88u}, {"abc", 0xCA6598D0u}, {"", 0u},
        {std::string(1, '\0'), 0u},  // the register starts at 0: zero bytes keep it 0
        {"a", 0x3AB551CEu},
    };
    for (const Case& c : cases) {
        uint32_t crc = 0xDEADBEEF;  // the function sets, it does not continue
        UpdateCrc32(c.data.data(), c.data.size(), crc);
        EXPECT_EQ(crc, c.crc) << '"' << c.data << '"';
        EXPECT_EQ(Crc32(c.data.data(), c.data.size()), c.crc);
    }
}

// The same bytes through a file stream and a memory stream, from an offset,
// with and without the 64 header bytes skipped.
TEST(PackageCrc, PackageCrcFromPositionKeepsPosition) {
    std::string header(64, 'h');
    std::string data = "123456789";
    std::string prefix = "xyz";
    TMemoryStream mem(prefix + header + data);
    std::string path = ::testing::TempDir() + "/package_crc.bin";
    {
        TFileStream f(path, TFileMode::Create);
        f.WriteString(prefix + header + data);
    }
    TFileStream file(path, TFileMode::OpenRead);
    for (TStream* s : {static_cast<TStream*>(&mem), static_cast<TStream*>(&file)}) {
        s->SetPosition(3);
        EXPECT_EQ(PackageCrc(*s, true), 0x2DFD2D88u);
        EXPECT_EQ(s->Position(), 3);
        s->SetPosition(3 + 64);
        EXPECT_EQ(PackageCrc(*s, false), 0x2DFD2D88u);
        EXPECT_EQ(s->Position(), 3 + 64);
        s->SetPosition(3 + 64 + 9);  // empty data part
        EXPECT_EQ(PackageCrc(*s, false), 0u);
        s->SetPosition(3 + 10);  // fewer bytes than a header
        EXPECT_EQ(PackageCrc(*s, true), 0u);
        EXPECT_EQ(s->Position(), 13);
    }
}

}  // namespace
}  // namespace mirro
