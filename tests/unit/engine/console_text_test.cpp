// Text from outside on its way to the console: control bytes escaped, text kept.

#include <gtest/gtest.h>

#include "engine/console_text.h"
#include "engine/value.h"

namespace {

struct Case {
    const char *name;
    std::string in;
    std::string out;
};

// Some literals are split because a hex escape swallows every hex digit after it: "\x07c" would be
// one character. The text with a NUL needs its length, 9, or it would end there. Bytes 80 to 9F
// are escaped when they stand alone or form a C1 control, but kept inside a valid character such
// as the emoji. In the overlong case C0 stays, like other high Latin-1 bytes, and only 9B is
// escaped.
const Case kCases[] = {
    {"plain ASCII", "Artist - Title", "Artist - Title"},
    {"empty", "", ""},
    {"colour sequence", "\x1b[31mRed\x1b[0m", "\\x1B[31mRed\\x1B[0m"},
    {"window title sequence", "\x1b]0;pwned\x07", "\\x1B]0;pwned\\x07"},
    {"carriage return and newline", "safe\roverwritten\nnext", "safe\\x0Doverwritten\\x0Anext"},
    {"tab, bell, backspace, NUL", std::string("a\tb\x07" "c\x08" "d\0e", 9), "a\\x09b\\x07c\\x08d\\x00e"},
    {"DEL", "a\x7f" "b", "a\\x7Fb"},
    {"C1 as UTF-8 (CSI, NEL)", "a\xc2\x9b" "31m\xc2\x85" "b", "a\\xC2\\x9B31m\\xC2\\x85b"},
    {"C1 as lone bytes", "a\x9b" "31m\x9d" "0;x\x80" "b", "a\\x9B31m\\x9D0;x\\x80b"},
    {"accents and the euro kept", "Beyonc\xc3\xa9 \xe2\x82\xac\xc2\xa0", "Beyonc\xc3\xa9 \xe2\x82\xac\xc2\xa0"},
    {"CJK and emoji kept", "\xe5\xa4\xa9\xe7\xa9\xba \xf0\x9f\x8e\xb5", "\xe5\xa4\xa9\xe7\xa9\xba \xf0\x9f\x8e\xb5"},
    {"Latin-1 letters kept", "Caf\xe9 Cr\xe8me", "Caf\xe9 Cr\xe8me"},
    {"overlong ESC is no way round", "\xc0\x9b[31m", "\xc0\\x9B[31m"},
    {"truncated sequence before ESC", "\xe2\x82\x1b[0m", "\xe2\\x82\\x1B[0m"},
    {"backslash itself kept", "AC\\DC", "AC\\DC"},
};

TEST(ConsoleText, ControlBytesEscapedTextKept)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::consoleText(c.in), c.out);
    }
}

TEST(ConsoleText, QtTextTheSame)
{
    // U+0085 is one QChar but comes out as two escapes, because the escapes show its UTF-8 bytes,
    // C2 85.
    EXPECT_EQ(engine::consoleText(QStringLiteral("\x1b[2J\u0085Zo\u00eb \u4e2d\u6587 \U0001F3B5\r")),
              QStringLiteral("\\x1B[2J\\xC2\\x85Zo\u00eb \u4e2d\u6587 \U0001F3B5\\x0D"));
}

// The channel trace (KESTRUNE_TRACE_CHANNELS) writes values as JSON lines to standard error:
// the controls take JSON's own escapes there, so each line stays JSON.
TEST(ConsoleText, ChannelTraceTextIsJsonWithTheControlsEscaped)
{
    const engine::Value title = engine::Map{{"title", "\x1b[31mRed\x7f\xc2\x9b" "2J \xe2\x82\xac\xe2\x80\x9c\xc2\xa0\r"}};
    EXPECT_EQ(title.debugString(),
              R"({"title":"\u001b[31mRed\u007f\u009b2J )" "\xe2\x82\xac\xe2\x80\x9c\xc2\xa0" R"(\r"})");
}

} // namespace
