// Variables of the replicator without a server: the order of the sources,
// context variables, expansion through the replicator, parameter texts with
// scrambled values, trigger names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"

namespace mirro {
namespace {

// Sets a process environment variable for one test and removes it afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
        setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() { unsetenv(name_.c_str()); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
};

TEST(GetVariable, SourcesInOrder) {
    TMirrovan m;
    // Each name is known to the sources from its letter on: V in all four,
    // E in the environment list and the process, P as MIRRO_P and P, Q as Q only.
    m.Variables.SetValue("CFGT_V", "variables");
    m.Environment.SetValue("CFGT_V", "environment");
    m.Environment.SetValue("CFGT_E", "environment");
    ScopedEnv v1("MIRRO_CFGT_V", "prefixed"), v2("CFGT_V", "plain");
    ScopedEnv e1("MIRRO_CFGT_E", "prefixed"), e2("CFGT_E", "plain");
    ScopedEnv p1("MIRRO_CFGT_P", "prefixed"), p2("CFGT_P", "plain");
    ScopedEnv q("CFGT_Q", "plain");
    ScopedEnv emptyPrefixed("MIRRO_CFGT_Q", "");

    EXPECT_EQ(m.GetVariable("CFGT_V", "default", "", nullptr), "variables");
    EXPECT_EQ(m.GetVariable("CFGT_E", "default", "", nullptr), "environment");
    EXPECT_EQ(m.GetVariable("CFGT_P", "default", "", nullptr), "prefixed");
    EXPECT_EQ(m.GetVariable("CFGT_Q", "default", "", nullptr), "plain");  // an empty MIRRO_ value is skipped
    EXPECT_EQ(m.GetVariable("CFGT_NONE", "default", "", nullptr), "default");
    // Names in the lists match without regard to case.
    EXPECT_EQ(m.GetVariable("cfgt_v", "default", "", nullptr), "variables");
}

TEST(GetVariable, BuiltInsAndContextVariables) {
    TMirrovan m;
    EXPECT_EQ(m.GetVariable("_VER_", "", "", nullptr), "2.0.03");
    std::string dir = m.GetVariable("_DIR_", "", "", nullptr);
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    m.SetContextVariables({"DBID"}, true, {"3"});
    EXPECT_EQ(m.ExpandVariables("/db/$(DBID).fdb", nullptr, ""), "/db/3.fdb");
    EXPECT_EQ(m.ExpandVariables("$(_VER_)", nullptr, ""), "2.0.03");
    m.SetContextVariables({"SCHEMAID", "GROUPID", "DBID"}, true, {"1", "2", "7"});
    EXPECT_EQ(m.ExpandVariables("$(SCHEMAID)/$(GROUPID)/$(DBID)$(CFGT_UNKNOWN)", nullptr, ""), "1/2/7");
}

TEST(GetEnvVar, AnswersWhetherSetAndNotEmpty) {
    ScopedEnv set("CFGT_SET", "x"), empty("CFGT_EMPTY", "");
    std::string value = "?";
    EXPECT_TRUE(TMirrovan::GetEnvVar("CFGT_SET", value));
    EXPECT_EQ(value, "x");
    EXPECT_FALSE(TMirrovan::GetEnvVar("CFGT_EMPTY", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(TMirrovan::GetEnvVar("CFGT_NEVER_SET", value));
}

TEST(ExpandParams, UnscramblesValuesAndEndsEveryLine) {
    TMirrovan m;
    const std::string scrambled = TMirrovan::ScramblePassword("s3cr$t", true);
    m.Environment.SetValue("HOST", "ftp.example");
    m.Environment.SetValue("PW", scrambled);
    std::string params = "Host=$(HOST)\nPassword=" + scrambled + "\nViaVariable=$(PW)\nPlain\nEmpty=";
    EXPECT_EQ(m.ExpandParams(params, nullptr, ""),
              "Host=ftp.example\nPassword=s3cr$t\nViaVariable=s3cr$t\nPlain\nEmpty=\n");
    EXPECT_EQ(m.ExpandParams("", nullptr, ""), "");
}

TEST(ExpandParams, ErrorNamesThePlaceNotTheText) {
    TMirrovan m;
    try {
        m.ExpandParams("User=a\nPassword=hunter2$(", nullptr, "", "transfer parameters of schema 1");
        // "$(" at the very end is dropped, not an error
    } catch (const EMirrovanError& e) {
        FAIL() << e.what();
    }
    try {
        m.ExpandParams("User=a\nPassword=hunter2$(X", nullptr, "", "transfer parameters of schema 1");
        FAIL() << "no error";
    } catch (const EMirrovanError& e) {
        std::string message = e.what();
        EXPECT_NE(message.find("transfer parameters of schema 1"), std::string::npos) << message;
        EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
    }
    // The same inside a scrambled value.
    try {
        m.ExpandParams("Password=" + TMirrovan::ScramblePassword("hunter2$(X", true), nullptr, "");
        FAIL() << "no error";
    } catch (const EMirrovanError& e) {
        EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
    }
}

class PrefixedTriggers : public TMirrovan {
public:
    std::string GetTriggerName(int32_t schemaId, int32_t groupId, const std::string& objPrefix,
                               const std::string& action, const std::string& relationName,
                               int32_t relationId) override {
        return "X" + TMirrovan::GetTriggerName(schemaId, groupId, objPrefix, action, relationName, relationId);
    }
};

TEST(GetTriggerName, PatternAndOverride) {
    TMirrovan m;
    EXPECT_EQ(m.GetTriggerName(1, 2, "REPL$", "INSERT", "CUSTOMER_ADDRESSES", 7), "TG_I_REPL$CUSTOMER_A_1_2_7");
    PrefixedTriggers p;
    TMirrovan& base = p;
    EXPECT_EQ(base.GetTriggerName(1, 2, "REPL$", "UPDATE", "T", 3), "XTG_U_REPL$T_1_2_3");
}

TEST(ConfigLookups, NeedAConfigurationDatabase) {
    TMirrovan m;
    EXPECT_THROW(m.GetDBMask(1, 1, 1), EMirrovanError);
    // Without a configuration database the version cannot be read: needs upgrade.
    EXPECT_EQ(m.CheckConfigVersion(), 1);
}

}  // namespace
}  // namespace mirro
