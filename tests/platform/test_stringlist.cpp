/*
 * Checks plat::StringList as a list of name=value lines. Lookup ignores case, takes the first
 * match and ends the name at the first '='; integers are read with a fallback, and setValue
 * replaces a value or appends a new line. Text is split at CR, LF or CR LF, and each saved line
 * ends in CR LF and reads back the same. Comma text with quotes is parsed into fields. Most tests
 * run a table of cases through the same calls and name each failing row.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <limits>

#include "platform/FileIo.h"
#include "platform/StringList.h"

using plat::StringList;

TEST(StringList, LookupRules) {
    // The lines cover a duplicate that differs only in case, a line with no '=', a value holding
    // '=', an empty name, a name with a trailing blank and a value with blanks around its digits.
    const StringList l(QStringList{"Alpha=1", "alpha=2", "Beta", "Gamma=a=b", "=x", "Delta =4", "Num= 12 "});
    EXPECT_EQ(l.value("ALPHA"), "1");               // case-insensitive, first match
    EXPECT_EQ(l.indexOfName("alpha"), 0);
    EXPECT_EQ(l.indexOfName("Beta"), 2);           // a line without '=' is named by itself
    EXPECT_EQ(l.value("Beta"), "");
    EXPECT_EQ(l.value("Gamma"), "a=b");             // the name ends at the first '='
    EXPECT_EQ(l.value(""), "x");
    EXPECT_EQ(l.indexOfName("Delta"), -1);          // blanks belong to the name
    EXPECT_EQ(l.value("Delta "), "4");
    EXPECT_EQ(l.value("Missing"), "");
    EXPECT_EQ(l.intValue("Alpha", 9), 1);
    EXPECT_EQ(l.intValue("Gamma", 9), 9);
    EXPECT_EQ(l.intValue("Missing", 9), 9);
    // The blanks around 12 do not stop intValue from reading it, while a value such as a=b gives
    // the default.
    EXPECT_EQ(l.intValue("Num", 9), 12);
}

// Keys come as UTF-16 text, as Latin-1 literals and as UTF-8 literals: each
// finds the same line.
TEST(StringList, EveryKindOfKeyFindsTheSameLine) {
    const StringList l(QStringList{"Alpha=1", "alpha=2", "Beta", "Gamma=a=b", "=x", "Delta =4", "Größe=7"});
    struct Case { const char* key; int index; };
    // Prefixes such as alph, Bet and Grö, and longer names such as Alphabet, find nothing, because
    // only the whole name before '=' matches.
    const Case cases[] = {
        {"ALPHA", 0},  {"alph", -1},   {"Alphabet", -1}, {"Beta", 2},    {"Bet", -1},
        {"Gamma", 3},  {"Gamma=a", -1}, {"", 4},          {"Delta", -1}, {"Delta ", 5},
        {"GRÖßE", 6},  {"Grö", -1},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromUtf8(c.key);
        // Latin-1 keeps Ö and ß as single bytes, so the QLatin1String overload sees the same
        // characters as the QString.
        const QByteArray latin1 = key.toLatin1();
        EXPECT_EQ(l.indexOfName(key), c.index) << c.key;
        EXPECT_EQ(l.indexOfName(QLatin1String(latin1)), c.index) << c.key;
        EXPECT_EQ(l.indexOfName(c.key), c.index) << c.key;
    }
}

TEST(StringList, SetValueReplacesFirstOrAdds) {
    StringList l(QStringList{"Key=1", "key=2"});
    // Only the first match is replaced, and its own spelling of the name is kept, so key=2 is left
    // alone.
    l.setValue("KEY", "3");
    EXPECT_EQ(l.lines(), (QStringList{"Key=3", "key=2"}));
    // An absent name is appended at the end as name=value.
    l.setValue("Other", "x");
    EXPECT_EQ(l[2], "Other=x");
}

// Integers are written in plain decimal, the extremes and the sign included,
// beside text values, each line whole.
TEST(StringList, AddValueWritesNameEqualsValue) {
    StringList l;
    l.addValue("Zero", 0);
    l.addValue("Neg", -42);
    l.addValue("Max", std::numeric_limits<int>::max());
    l.addValue("Min", std::numeric_limits<int>::min());
    l.addValue("Text", QStringLiteral("a=b"));
    l.addValue("Empty", QString());
    l.addValue("", 7);
    // INT_MIN is written in full as -2147483648 and read back at the end, so neither direction
    // loses the sign.
    EXPECT_EQ(l.lines(), (QStringList{"Zero=0", "Neg=-42", "Max=2147483647", "Min=-2147483648", "Text=a=b",
                                      "Empty=", "=7"}));
    // toText ends every line with CR LF, the last line included.
    EXPECT_EQ(l.toText(), QByteArray("Zero=0\r\nNeg=-42\r\nMax=2147483647\r\nMin=-2147483648\r\nText=a=b\r\n"
                                     "Empty=\r\n=7\r\n"));
    EXPECT_EQ(l.intValue("Min", 0), std::numeric_limits<int>::min());
}

TEST(StringList, TextSplitsAtEveryLineEnd) {
    struct Case { QByteArray text; QStringList lines; };
    // Empty text gives no lines, and a final line end adds no empty line. LF then CR counts as two
    // ends while CR LF counts as one: "\r\r\n" is CR then CR LF, which gives two empty lines.
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},   // LF then CR: two line ends
        {"\r\n", {""}},
        {"", {}},
        {"abc", {"abc"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},   // every kind in one text
        {"\r\r\n", {"", ""}},
        {"x\r\r", {"x", ""}},
        {"\n\n", {"", ""}},
        {"\r\n\n", {"", ""}},
        {"a\r\n\rb\n\r\nc", {"a", "", "b", "", "c"}},
    };
    for (const Case& c : cases) {
        StringList l;
        l.setText(c.text);
        EXPECT_EQ(l.lines(), c.lines) << c.text.toStdString();
    }
}

TEST(StringList, SavedWithCrLfAfterEveryLine) {
    QTemporaryDir dir;
    const QString path = dir.filePath("x.cfg");
    StringList l(QStringList{"A=1", "", "Comment="});
    // The empty middle line and the empty value both survive a save and a load.
    ASSERT_TRUE(l.saveToFile(path));
    QByteArray data;
    ASSERT_TRUE(plat::readWholeFile(path, data));
    EXPECT_EQ(data, QByteArray("A=1\r\n\r\nComment=\r\n"));
    StringList back;
    ASSERT_TRUE(back.loadFromFile(path));
    EXPECT_EQ(back.lines(), l.lines());
    EXPECT_FALSE(back.loadFromFile(dir.filePath("missing.cfg")));
}

TEST(StringList, CommaText) {
    EXPECT_EQ(StringList::parseCommaText("Circular,Square,\"Eight circular\",Other"),
              (QStringList{"Circular", "Square", "Eight circular", "Other"}));
    // Inside quotes a comma is kept and a doubled quote becomes one quote.
    EXPECT_EQ(StringList::parseCommaText("\"a,b\",\"say \"\"hi\"\"\""), (QStringList{"a,b", "say \"hi\""}));
    // Empty fields are kept, a trailing one included, while an empty string gives no fields at
    // all.
    EXPECT_EQ(StringList::parseCommaText("a,,b,"), (QStringList{"a", "", "b", ""}));
    EXPECT_EQ(StringList::parseCommaText(""), QStringList{});
}
