// text_layout.h: breaking a caption into lines for the painter: hard breaks at CR LF, CR
// or LF, soft breaks at spaces to fit a width, and a word too wide for a line broken
// between characters.
#pragma once

#include "platform/text.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace toolkit {

// One line: bytes [begin, end) of the text and its width in pixels.
struct TextLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    int width = 0;
};

// The lines of `text` (access-key marks already taken out). wrapWidth <= 0: no soft
// breaks. A soft break drops the spaces at it; an empty paragraph is an empty line; empty
// text is no line at all.
std::vector<TextLine> LayoutLines(
    const platform::text::Font& font, std::string_view text, int wrapWidth);

} // namespace toolkit
