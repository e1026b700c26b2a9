// shuttle_ftp's settings and login schemes, linked directly.
#include <gtest/gtest.h>

#include "plugins/transfer/core/TransferError.h"
#include "plugins/transfer/ftp/FtpSettings.h"

namespace mirro::transfer {
namespace {

// Goes through the same line splitting as real parameter text; direction 0 is the source side.
TFtpSettings Read(const char* text, int direction = 0) { return ReadFtpSettings(SplitParamLines(text), direction); }

// Empty text splits into no lines, so every field checked here comes from its default.
TEST(FtpSettingsTest, DefaultsWithoutParameters) {
    const TFtpSettings s = Read("");
    EXPECT_EQ(s.Host, "");
    EXPECT_EQ(s.Port, 21);
    EXPECT_FALSE(s.Passive);
    EXPECT_EQ(s.UserName, "");
    EXPECT_EQ(s.Password, "");
    EXPECT_EQ(s.ReadTimeout, 20000);
    EXPECT_EQ(s.ProxyHost, "");
    EXPECT_EQ(s.ProxyPort, 0);
    EXPECT_EQ(s.ProxyType, FtpProxyNone);
    EXPECT_EQ(s.DropOffDir, "");
}

// One text is read for both directions. Host and DropOffDir are overridden for direction 1 and
// Password for direction 0, so each side shows both an override and a fall back to the plain key.
TEST(FtpSettingsTest, EveryKeyWithItsDirectionOverride) {
    const char* text =
        "ftp.Host=h\nftp.Host.1=h1\nftp.Port=2121\nftp.Passive=1\nftp.UserName=u\nftp.Password=p\n"
        "ftp.Password.0=p0\nftp.ReadTimeout=500\nftp.Proxy.Host=ph\nftp.Proxy.Port=8080\n"
        "ftp.Proxy.UserName=pu\nftp.Proxy.Password=pp\nftp.Proxy.Type=6\nftp.DropOffDir=in\nftp.DropOffDir.1=out";
    const TFtpSettings source = Read(text, 0);
    EXPECT_EQ(source.Host, "h");
    EXPECT_EQ(source.Password, "p0");
    EXPECT_EQ(source.DropOffDir, "in");
    const TFtpSettings target = Read(text, 1);
    EXPECT_EQ(target.Host, "h1");
    // "ftp.Password.0" does not apply to direction 1, which falls back to the plain "p".
    EXPECT_EQ(target.Password, "p");
    EXPECT_EQ(target.DropOffDir, "out");
    EXPECT_EQ(target.Port, 2121);
    EXPECT_TRUE(target.Passive);
    EXPECT_EQ(target.UserName, "u");
    EXPECT_EQ(target.ReadTimeout, 500);
    EXPECT_EQ(target.ProxyHost, "ph");
    EXPECT_EQ(target.ProxyPort, 8080);
    EXPECT_EQ(target.ProxyUserName, "pu");
    EXPECT_EQ(target.ProxyPassword, "pp");
    EXPECT_EQ(target.ProxyType, FtpProxyHttpProxyWithFtp);
}

// A number counts only if the whole value parses and fits: a leading blank, a trailing x or an
// overflow gives the default 21. A plus sign is accepted, and -5 passes without a range check.
// Passive is on for a nonzero number, so -1 and 2 switch it on while "yes" and "true" do not.
TEST(FtpSettingsTest, NumbersAndSwitches) {
    const struct {
        const char* Text;
        int32_t Port;
        bool Passive;
    } cases[] = {
        {"ftp.Port=abc\nftp.Passive=yes", 21, false},   {"ftp.Port= 2121\nftp.Passive=true", 21, false},
        {"ftp.Port=2121x\nftp.Passive=0", 21, false},   {"ftp.Port=99999999999\nftp.Passive=2", 21, true},
        {"ftp.Port=+2121\nftp.Passive=-1", 2121, true}, {"ftp.Port=-5\nftp.Passive=", -5, false},
    };
    for (const auto& c : cases) {
        const TFtpSettings s = Read(c.Text);
        EXPECT_EQ(s.Port, c.Port) << c.Text;
        EXPECT_EQ(s.Passive, c.Passive) << c.Text;
    }
}

// One settings object is changed step by step, so each scheme also carries the values set for the
// schemes before it.
TEST(FtpSettingsTest, LoginSchemes) {
    TFtpSettings s;
    s.Host = "site";
    s.UserName = "alice";
    s.Password = "pw";
    s.ProxyHost = "proxy";
    s.ProxyUserName = "fw";
    s.ProxyPassword = "fwpw";

    s.ProxyType = FtpProxyNone;
    TFtpLogin login = ResolveFtpLogin(s);
    EXPECT_EQ(login.Host, "site");
    EXPECT_EQ(login.Port, 21);
    EXPECT_EQ(login.User, "alice");
    EXPECT_EQ(login.HttpProxy, "");

    s.ProxyType = FtpProxyUserSite;
    login = ResolveFtpLogin(s);
    EXPECT_EQ(login.Host, "proxy");
    // ProxyPort is still 0 here, and the login falls back to port 21.
    EXPECT_EQ(login.Port, 21);
    EXPECT_EQ(login.User, "alice@site");
    EXPECT_EQ(login.Password, "pw");

    s.ProxyType = FtpProxyUserPass;
    s.ProxyPort = 2100;
    login = ResolveFtpLogin(s);
    EXPECT_EQ(login.Port, 2100);
    // User and password are joined in the same order, own part first and proxy part second, with
    // the site last in the user name.
    EXPECT_EQ(login.User, "alice@fw@site");
    EXPECT_EQ(login.Password, "pw@fwpw");

    s.ProxyType = FtpProxyHttpProxyWithFtp;
    s.ProxyPort = 3128;
    login = ResolveFtpLogin(s);
    // With an HTTP proxy the login itself stays that of the site; the proxy's address and user
    // travel in fields of their own.
    EXPECT_EQ(login.Host, "site");
    EXPECT_EQ(login.User, "alice");
    EXPECT_EQ(login.HttpProxy, "http://proxy:3128");
    EXPECT_EQ(login.HttpProxyUser, "fw");

    // The casts give the braced list a single element type, which the loop needs to deduce it from
    // enumerators and plain integers together.
    for (const int32_t type : {int32_t{FtpProxySite}, int32_t{FtpProxyOpen}, int32_t{FtpProxyTransparent}, 7, -1}) {
        s.ProxyType = type;
        try {
            ResolveFtpLogin(s);
            ADD_FAILURE() << type;
        } catch (const ETransferError& error) {
            EXPECT_EQ(std::string(error.what()), "FTP proxy type " + std::to_string(type) + " is not supported");
        }
    }

    s.ProxyType = FtpProxySite;
    s.ProxyHost.clear();
    // The type is the one refused in the loop above; with the proxy host cleared it no longer
    // matters.
    EXPECT_EQ(ResolveFtpLogin(s).Host, "site") << "no proxy host: direct";
}

}  // namespace
}  // namespace mirro::transfer
