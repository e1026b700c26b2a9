// Database-name splitting, identifier quoting and normalizing, trigger names.
#include <gtest/gtest.h>

#include <string>

#include "engine/DatabaseNameSplit.h"
#include "engine/Identifiers.h"
#include "engine/MirrovanError.h"

namespace mirro {
namespace {

struct SplitCase {
    const char* name;
    TServiceProtocol protocol;
    const char* server;
    const char* file;
};

TEST(SplitDatabaseName, RulesInOrder) {
    const SplitCase cases[] = {
        {"server:/data/a.fdb", TServiceProtocol::TCP, "server", "/data/a.fdb"},
        {"localhost:C:\\data\\a.gdb", TServiceProtocol::TCP, "localhost", "C:\\data\\a.gdb"},
        {"/data/a.fdb", TServiceProtocol::Local, "Local Server", "/data/a.fdb"},
        {"C:\\data\\a.gdb", TServiceProtocol::Local, "Local Server", "C:\\data\\a.gdb"},
        {"a:", TServiceProtocol::Local, "Local Server", "a:"},
        {"ab:x", TServiceProtocol::TCP, "ab", "x"},
        {"server@/data/a.fdb", TServiceProtocol::SPX, "server", "/data/a.fdb"},
        {"host:/data/a@b.fdb", TServiceProtocol::SPX, "host:/data/a", "b.fdb"},  // "@" wins over ":"
        {"\\\\server\\data\\a.fdb", TServiceProtocol::NamedPipe, "server", "data\\a.fdb"},
        {"\\\\server", TServiceProtocol::NamedPipe, "server", ""},
        {"", TServiceProtocol::Local, "Local Server", ""},
    };
    for (const SplitCase& c : cases) {
        std::string server = "?", file = "?";
        EXPECT_EQ(SplitDatabaseName(c.name, server, file), c.protocol) << c.name;
        EXPECT_EQ(server, c.server) << c.name;
        EXPECT_EQ(file, c.file) << c.name;
    }
}

struct NameCase {
    int dialect;
    const char* name;
    const char* quoted;  // nullptr: QuoteName refuses the name
    const char* normalized;
};

TEST(IdentifierNames, QuoteAndNormalizeByDialect) {
    const NameCase cases[] = {
        {1, "  customer  ", "CUSTOMER", "CUSTOMER"},
        {1, "repl$log", "REPL$LOG", "REPL$LOG"},
        {1, "Cfg_Databases", "CFG_DATABASES", "CFG_DATABASES"},
        {1, "T1", "T1", "T1"},
        {1, "1T", nullptr, "1T"},
        {1, "", nullptr, ""},
        {1, "   ", nullptr, ""},
        {1, "A B", nullptr, "A B"},
        {1, "X;DROP TABLE T", nullptr, "X;DROP TABLE T"},
        {1, "it's", nullptr, "IT'S"},
        {1, "A\"B", nullptr, "A\"B"},
        {1, "_X", nullptr, "_X"},
        {1, "A-B", nullptr, "A-B"},
        {3, "a\"b  ", "\"a\"\"b\"", "a\"b"},
        {3, "Abc   ", "\"Abc\"", "Abc"},
        {3, "  lead", "\"  lead\"", "  lead"},
        {3, "CFG_DATABASES", "\"CFG_DATABASES\"", "CFG_DATABASES"},
        {3, "x;y", "\"x;y\"", "x;y"},
        {2, "Mixed", "\"Mixed\"", "Mixed"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(NormalizeName(c.dialect, c.name), c.normalized) << c.dialect << " [" << c.name << "]";
        if (c.quoted) {
            EXPECT_EQ(QuoteName(c.dialect, c.name), c.quoted) << c.dialect << " [" << c.name << "]";
        } else {
            try {
                std::string q = QuoteName(c.dialect, c.name);
                ADD_FAILURE() << "accepted [" << c.name << "] as " << q;
            } catch (const EMirrovanError& e) {
                EXPECT_EQ(e.Code(), 1);
            }
        }
    }
}

TEST(TriggerNameText, Pattern) {
    EXPECT_EQ(TriggerNameText(1, 2, "REPL$", "INSERT", "CUSTOMER_ADDRESSES", 7), "TG_I_REPL$CUSTOMER_A_1_2_7");
    EXPECT_EQ(TriggerNameText(10, 0, "", "DELETE", "T", 123), "TG_D_T_10_0_123");
    EXPECT_EQ(TriggerNameText(3, 4, "R$", "UPDATE", "ORDERLINES", 5), "TG_U_R$ORDERLINES_3_4_5");
}

// Relation names are cut at whole UTF-8 characters: ten of them, fewer when
// the name would outgrow the server's 31 bytes; the ids always stay whole.
TEST(TriggerNameText, CutsAtWholeCharactersWithinTheServersLimit) {
    const std::string ae = "\xC3\x84";  // A umlaut, two bytes
    struct Case {
        std::string relation, prefix;
        int relationId;
        std::string expected;
    };
    const Case cases[] = {
        {"a" + ae + ae + ae + ae + ae + ae, "REPL$", 1, "TG_I_REPL$a" + ae + ae + ae + ae + ae + ae + "_1_2_1"},
        // ten two-byte letters: 36 bytes in full, cut to seven letters (31)
        {ae + ae + ae + ae + ae + ae + ae + ae + ae + ae + "X", "REPL$", 3,
         "TG_I_REPL$" + ae + ae + ae + ae + ae + ae + ae + "_1_2_3"},
        // a cut never splits a letter: 8 bytes left, three letters and the half
        // of the fourth do not fit
        {"ab" + ae + ae + ae + ae, "REPL$", 1234567, "TG_I_REPL$ab" + ae + ae + ae + "_1_2_1234567"},
        {"EXACTLY10C", "REPL$", 9, "TG_I_REPL$EXACTLY10C_1_2_9"},
        // 6-character prefix and long ids: only what fits of the name
        {"CUSTOMER_ADDRESSES", "ABCDE$", 1000, "TG_I_ABCDE$CUSTOMER_A_1_2_1000"},
        {"CUSTOMER_ADDRESSES", "ABCDE$", 100000, "TG_I_ABCDE$CUSTOMER__1_2_100000"},
        // a byte that starts no character counts as one
        {"\xFF\xFE" + ae, "P$", 1, "TG_I_P$\xFF\xFE" + ae + "_1_2_1"},
    };
    for (const Case& c : cases) {
        const std::string name = TriggerNameText(1, 2, c.prefix, "INSERT", c.relation, c.relationId);
        EXPECT_EQ(name, c.expected) << c.relation;
        EXPECT_LE(name.size(), kMaxIdentifierBytes) << c.relation;
    }
    // Relations whose cut names agree differ by their ids.
    EXPECT_NE(TriggerNameText(1, 1, "REPL$", "INSERT", "CUSTOMER_ADDRESSES", 4),
              TriggerNameText(1, 1, "REPL$", "INSERT", "CUSTOMER_ACCOUNTS", 5));
}

}  // namespace
}  // namespace mirro
