#pragma once

#include "util/win1251codepage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Text as a PostgreSQL server of velt stores it, Windows-1251, into UTF-8 by the code page's table
// of velt's own codec, which is the server's conversion too (0x98, which has no character there,
// the server refuses as well). The server is asked for its own encoding because it converts more
// slowly than it copies, and a client can convert on a thread of its own beside its other work.
class Win1251Text final
{
public:
    Win1251Text()
    {
        for (size_t i = 0; i < win1251::kHigh.size(); ++i) {
            const char16_t u = win1251::kHigh[i];
            Utf8& to = m_high[i];
            if (u == win1251::kUnassigned) {
                to.size = 0;
            } else if (u < 0x800) {
                to = {{char(0xC0 | (u >> 6)), char(0x80 | (u & 0x3F)), 0}, 2};
            } else {
                to = {{char(0xE0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))}, 3};
            }
        }
    }
    // The text in UTF-8: itself when it is ASCII, else in `into`; false at a byte of no character.
    bool toUtf8(std::string_view& text, std::string& into) const
    {
        size_t at = asciiPrefix(text);
        if (at == text.size())
            return true;
        into.assign(text.substr(0, at));
        while (at < text.size()) {
            const auto byte = static_cast<unsigned char>(text[at]);
            if (byte < 0x80) {
                const size_t run = asciiPrefix(text.substr(at));
                into.append(text.substr(at, run));
                at += run;
                continue;
            }
            const Utf8& to = m_high[byte - 0x80];
            if (to.size == 0)
                return false;
            into.append(to.bytes, to.size);
            ++at;
        }
        text = into;
        return true;
    }

private:
    struct Utf8
    {
        char bytes[3];
        size_t size;
    };
    static size_t asciiPrefix(std::string_view text)
    {
        size_t at = 0;
        for (; at + 8 <= text.size(); at += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            if (word & 0x8080808080808080u)
                break;
        }
        while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80)
            ++at;
        return at;
    }
    std::array<Utf8, 128> m_high{};
};
