/*
 * Exercises a list of text lines in three roles: an indexed list, a text split and joined at line
 * breaks, and a table of name=value lines. Unsorted, the caller decides the order and duplicates
 * stay; sorted, Add finds the place itself, and Insert and Put raise. Comparison ignores case
 * until SetCaseSensitive(true) is called. The sorted name lookup gets the closest attention, since
 * names that begin alike lie next to each other.
 */
#include "base/StringList.h"

#include <gtest/gtest.h>

#include "base/StrUtils.h"
#include "base/Streams.h"

using namespace mirro;

TEST(StringList, BasicOperations) {
    TStringList l;
    EXPECT_EQ(l.Add("b"), 0);
    EXPECT_EQ(l.Add("a"), 1);
    l.Insert(0, "c");
    EXPECT_EQ(l.Count(), 3);
    EXPECT_EQ(l[0], "c");
    EXPECT_EQ(l[2], "a");
    l.Delete(1);
    EXPECT_EQ(l.Text(), "c\na\n");
    l.Put(0, "C");
    EXPECT_EQ(l.IndexOf("c"), 0);  // without regard to case
    EXPECT_EQ(l.IndexOf("x"), -1);
    EXPECT_THROW(l[2], EStringListError);
    EXPECT_THROW(l[-1], EStringListError);
    EXPECT_THROW(l.Delete(5), EStringListError);
    // With two lines the valid places run from 0 to 2: inserting at 3 raises, while inserting at 2
    // appends.
    EXPECT_THROW(l.Insert(3, "x"), EStringListError);
    l.Insert(2, "end");
    EXPECT_EQ(l[2], "end");
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.Text(), "");
}

TEST(StringList, TextAndLineBreaks) {
    TStringList l;
    // CRLF, LF and a lone CR each end one line. The last line needs no break of its own, yet
    // Text() writes one after it until SetTrailingLineBreak(false).
    l.SetText("one\r\ntwo\nthree\rfour");
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(l[0], "one");
    EXPECT_EQ(l[1], "two");
    EXPECT_EQ(l[2], "three");
    EXPECT_EQ(l[3], "four");
    EXPECT_EQ(l.Text(), "one\ntwo\nthree\nfour\n");
    l.SetLineBreak("\r\n");
    EXPECT_EQ(l.Text(), "one\r\ntwo\r\nthree\r\nfour\r\n");
    l.SetTrailingLineBreak(false);
    EXPECT_EQ(l.Text(), "one\r\ntwo\r\nthree\r\nfour");

    // A break at the very end closes the last line and opens no new one, so an a followed by LF
    // counts 1. In the last case the first CR ends a, the CRLF after it ends an empty line, and b
    // is the third.
    struct Case {
        const char* text;
        int count;
    } cases[] = {{"", 0},      {"\n", 1},    {"a", 1},        {"a\n", 1},
                 {"a\r\n", 1}, {"a\n\n", 2}, {"\r\n\r\n", 2}, {"a\r\r\nb", 3}};
    for (const auto& c : cases) {
        TStringList m;
        m.SetText(c.text);
        EXPECT_EQ(m.Count(), c.count) << c.text;
    }
    // lines keep empty entries and round trip through Text
    TStringList r;
    r.Add("a");
    r.Add("");
    r.Add("");
    TStringList back;
    back.SetText(r.Text());
    EXPECT_EQ(back.Count(), 3);
    r.SetLineBreak("\r\n");
    back.SetText(r.Text());
    EXPECT_EQ(back.Count(), 3);
    EXPECT_EQ(back[0], "a");
}

TEST(StringList, NameValueCaseInsensitive) {
    TStringList l;
    l.SetText("Host=example.org\nPort=21\nftp.Proxy.Host=proxy\nnoseparator\nEmpty=\nA=b=c");
    EXPECT_EQ(l.Values("host"), "example.org");
    EXPECT_EQ(l.Values("HOST"), "example.org");
    EXPECT_EQ(l.Values("FTP.proxy.host"), "proxy");
    EXPECT_EQ(l.Values("missing"), "");
    EXPECT_EQ(l.Values("noseparator"), "");
    EXPECT_EQ(l.IndexOfName("noseparator"), -1);
    EXPECT_EQ(l.IndexOfName("EMPTY"), 4);
    EXPECT_EQ(l.Values("a"), "b=c");
    EXPECT_EQ(l.Names(0), "Host");
    EXPECT_EQ(l.Names(3), "");
    EXPECT_EQ(l.ValueFromIndex(1), "21");
    EXPECT_EQ(l.ValueFromIndex(3), "");
    l.SetValue("PORT", "2121");  // replaces in place, with the given name
    EXPECT_EQ(l[1], "PORT=2121");
    l.SetValue("New", "1");
    EXPECT_EQ(l[l.Count() - 1], "New=1");
    l.SetValue("host", "");  // an empty value deletes the line
    EXPECT_EQ(l.IndexOfName("Host"), -1);
    EXPECT_EQ(l[0], "PORT=2121");
    l.SetValue("nothere", "");  // nothing to delete
    l.SetValueFromIndex(0, "21");
    EXPECT_EQ(l[0], "PORT=21");
    l.SetNameValueSeparator(':');
    l.Add("Key:Value");
    EXPECT_EQ(l.Values("KEY"), "Value");
}

TEST(StringList, SortedNameLookupX1VersusX10) {
    TStringList l;
    // The order goes by name, not by whole line. As whole lines, X_10=ten would come before
    // X_1=one, because 0 (48) is less than = (61), and a binary search by name needs the names
    // themselves in order.
    l.SetSorted(true);
    l.Add("X_10=ten");
    l.Add("X_1=one");
    l.Add("x_100=hundred");
    l.Add("X_2=two");
    l.Add("X_=none");
    l.Add("X_1");  // no separator: not a name
    // by name: X_, X_1, X_10, x_100, X_2 (X_1 without separator before X_1=one)
    EXPECT_EQ(l.Text(), "X_=none\nX_1\nX_1=one\nX_10=ten\nx_100=hundred\nX_2=two\n");
    EXPECT_EQ(l.Values("x_1"), "one");
    EXPECT_EQ(l.Values("X_10"), "ten");
    EXPECT_EQ(l.Values("X_100"), "hundred");
    EXPECT_EQ(l.Values("X_2"), "two");
    EXPECT_EQ(l.Values("X_"), "none");
    EXPECT_EQ(l.Values("X"), "");
    EXPECT_EQ(l.Values("X_3"), "");
    // Index 1 holds the bare X_1, which has the right text but no separator, so the lookup must
    // pass over it and answer 2.
    EXPECT_EQ(l.IndexOfName("X_1"), 2);
    // setting a value keeps the order and replaces the one line
    l.SetValue("X_1", "uno");
    EXPECT_EQ(l.Values("X_1"), "uno");
    EXPECT_EQ(l.Values("X_10"), "ten");
    EXPECT_EQ(l.Count(), 6);
    l.SetValue("X_10", "");
    EXPECT_EQ(l.Values("X_10"), "");
    EXPECT_EQ(l.Values("X_100"), "hundred");
    EXPECT_EQ(l.Count(), 5);

    // the sorted lookup agrees with a linear one over many keys
    TStringList s, u;
    s.SetSorted(true);
    for (int i = 0; i < 300; ++i) {
        // i * 7 % 301 repeats after 43 steps, as 301 is 7 * 43, so the same 43 names are written
        // several times. Since 43 is odd, the prefix changes case at each repeat: i = 0 writes
        // K_0, and i = 43 replaces that line through k_0.
        std::string key = (i % 2 ? "k_" : "K_") + std::to_string(i * 7 % 301);
        s.SetValue(key, std::to_string(i));
        u.SetValue(key, std::to_string(i));
    }
    // Numbers such as 1 were not stored, so this compares misses as well as hits.
    for (int i = 0; i < 320; ++i) {
        std::string key = "k_" + std::to_string(i);
        EXPECT_EQ(s.Values(key), u.Values(key)) << key;
    }
    // Strictly less: equal neighbours would mean that SetValue had added a second line for a name
    // instead of replacing the first.
    for (int i = 1; i < s.Count(); ++i) EXPECT_LT(CompareText(s.Names(i - 1), s.Names(i)), 0);
}

TEST(StringList, SortedModeAndDuplicates) {
    TStringList l;
    l.Add("b");
    l.Add("C");
    l.Add("a");
    l.SetSorted(true);
    EXPECT_EQ(l.Text(), "a\nb\nC\n");
    int index = -1;
    EXPECT_TRUE(l.Find("c", index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(l.Find("bb", index));
    EXPECT_EQ(index, 2);  // insertion place
    EXPECT_EQ(l.IndexOf("B"), 1);
    EXPECT_THROW(l.Insert(0, "x"), EStringListError);
    EXPECT_THROW(l.Put(0, "x"), EStringListError);

    EXPECT_EQ(l.Add("A"), 0);  // Ignore: the present line's index
    EXPECT_EQ(l.Count(), 3);
    l.SetDuplicates(TDuplicates::Error);
    EXPECT_THROW(l.Add("b"), EStringListError);
    EXPECT_EQ(l.Count(), 3);
    l.SetDuplicates(TDuplicates::Accept);
    l.Add("b");
    EXPECT_EQ(l.Count(), 4);
    EXPECT_EQ(l.Text(), "a\nb\nb\nC\n");
    EXPECT_EQ(l.Add("aa"), 1);

    TStringList u;
    EXPECT_THROW(u.Find("a", index), EStringListError);
    u.Add("x");
    u.Add("x");  // duplicates apply to sorted lists only
    EXPECT_EQ(u.Count(), 2);

    TStringList cs;
    cs.SetCaseSensitive(true);
    cs.SetSorted(true);
    cs.Add("b");
    cs.Add("B");
    cs.Add("a");
    // By byte value B (66) comes before a (97), so the capital leads, and A does not match a.
    EXPECT_EQ(cs.Text(), "B\na\nb\n");
    EXPECT_EQ(cs.IndexOf("A"), -1);
}

TEST(StringList, StreamsAndFiles) {
    TStringList l;
    l.SetText("a=1\r\nb=2\r\n");
    TMemoryStream m;
    l.SaveToStream(m);
    // The CRLF of the loaded text is not remembered; saving uses the list's own line break, which
    // is LF unless set otherwise.
    EXPECT_EQ(m.DataString(), "a=1\nb=2\n");
    m.SetPosition(0);
    TStringList back;
    back.LoadFromStream(m);
    EXPECT_EQ(back.Values("B"), "2");
    EXPECT_THROW(back.LoadFromFile("/nonexistent/dir/file"), EStreamError);
}
