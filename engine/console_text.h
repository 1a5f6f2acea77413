#pragma once

// Text from outside (a station's title, a link or message from the service) on its way to a
// terminal or the journal. A control byte there is not text but a command to the terminal: ESC
// starts a sequence that can recolour, move the cursor, set the window title or rewrite what a
// line seemed to say; CR overwrites it; BEL rings. Every console and log line that quotes such
// text passes it through consoleText first.
//
// C0 controls (0x00-0x1F, tab and newline included), DEL (0x7F) and C1 controls (U+0080-U+009F
// encoded as UTF-8, or a lone byte 0x80-0x9F, which an 8-bit terminal reads as a C1 control)
// become "\xHH", one escape per byte, upper-case hex. Everything else is kept byte for byte:
// valid UTF-8 (accents, CJK, emoji) and the other bytes of text in an 8-bit character set,
// such as Latin-1 letters.
//
// Thread rules: pure functions, any thread.

#include <string>
#include <string_view>

#include <QString>

namespace engine {

std::string consoleText(std::string_view bytes);
QString consoleText(const QString &text);

} // namespace engine
