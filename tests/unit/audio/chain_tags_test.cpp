#include <string>

#include <gtest/gtest.h>

#include "audio/decoder/chain_tags.h"

using namespace audio;

TEST(ChainTags, LinkCommentsBecomeAStreamTitleBlock)
{
    struct Case {
        std::string artist;
        std::string title;
        std::string block;
    };
    const Case cases[] = {
        {"Irsa Moll", "Kettle Song", "StreamTitle='Irsa Moll - Kettle Song';"},
        {"", "Station Jingle", "StreamTitle='Station Jingle';"},
        {"Only Artist", "", "StreamTitle='Only Artist';"},
        {"", "", "StreamTitle='';"},
        // A title reader ends the value at "';": that pair inside loses its ';'.
        {"Rock'", "It's;Fine';x", "StreamTitle='Rock' - It's;Fine'x';"},
        {std::string("A\0B", 3), "Line\r\nTwo", "StreamTitle='AB - LineTwo';"},
        {"K\xC3\xA5ja", "\xE6\x97\xA5\xE6\x9C\xAC", "StreamTitle='K\xC3\xA5ja - \xE6\x97\xA5\xE6\x9C\xAC';"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(chainTitleBlock(c.artist, c.title), c.block);
    }
}

TEST(ChainTags, LongCommentsAreCutAtACharacterBoundary)
{
    // 2-byte characters from an odd offset: the cut at kMaxCommentBytes falls inside one.
    const std::string title = "x" + [] {
        std::string s;
        for (int i = 0; i < 2000; ++i)
            s += "\xC3\xA5";
        return s;
    }();
    const std::string block = chainTitleBlock("", title);
    const std::string value = block.substr(13, block.size() - 15);
    EXPECT_LE(value.size(), kMaxCommentBytes);
    EXPECT_EQ(value.size() % 2, 1u); // "x" and whole characters
    EXPECT_EQ(value, title.substr(0, value.size()));
}
