// text_layout.cpp: greedy line breaking over the text module's measures.
#include "toolkit/text_layout.h"

namespace toolkit {
namespace {

using platform::text::Font;

// Breaks one paragraph [begin, end) into lines of at most wrapWidth pixels.
void WrapParagraph(const Font& font, std::string_view text, std::size_t begin, std::size_t end,
    int wrapWidth, std::vector<TextLine>& lines)
{
    auto width = [&](std::size_t a, std::size_t b) {
        return platform::text::MeasureText(font, text.substr(a, b - a));
    };
    std::size_t pos = begin;
    while (pos < end) {
        const std::size_t lineBegin = pos;
        std::size_t fit = lineBegin; // end of the last word that fits
        bool fits = false;
        int fitWidth = 0;
        std::size_t scan = pos;
        while (scan < end) {
            // A word with the spaces before it.
            std::size_t wordEnd = scan;
            while (wordEnd < end && text[wordEnd] == ' ')
                ++wordEnd;
            while (wordEnd < end && text[wordEnd] != ' ')
                ++wordEnd;
            // FitText stops at the first character past the width, so a long word costs
            // no more than one line's worth of measuring.
            std::size_t n = platform::text::FitText(
                font, text.substr(lineBegin, wordEnd - lineBegin), wrapWidth);
            if (n < wordEnd - lineBegin && fits)
                break;
            if (n < wordEnd - lineBegin) {
                // The line's first word is too wide: break it between characters, at least
                // one character a line so the loop always moves on.
                if (n == 0)
                    n = platform::text::NextChar(text, lineBegin) - lineBegin;
                fit = lineBegin + n;
                fitWidth = width(lineBegin, fit);
                break;
            }
            fit = wordEnd;
            fits = true;
            fitWidth = width(lineBegin, wordEnd);
            scan = wordEnd;
        }
        if (scan >= end && fit == end) {
            lines.push_back({ lineBegin, end, fitWidth });
            return;
        }
        // A soft break: the spaces after it belong to no line.
        std::size_t lineEnd = fit;
        while (lineEnd > lineBegin && text[lineEnd - 1] == ' ')
            --lineEnd;
        lines.push_back(
            { lineBegin, lineEnd, lineEnd == fit ? fitWidth : width(lineBegin, lineEnd) });
        pos = fit;
        while (pos < end && text[pos] == ' ')
            ++pos;
    }
}

} // namespace

std::vector<TextLine> LayoutLines(const Font& font, std::string_view text, int wrapWidth)
{
    std::vector<TextLine> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        if (wrapWidth > 0 && end > pos)
            WrapParagraph(font, text, pos, end, wrapWidth, lines);
        else
            lines.push_back(
                { pos, end, platform::text::MeasureText(font, text.substr(pos, end - pos)) });
        if (end >= text.size())
            break;
        // CR LF is one break; a lone CR or LF is one too.
        pos = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        if (pos == text.size())
            lines.push_back({ pos, pos, 0 }); // a break at the very end starts an empty line
    }
    return lines;
}

} // namespace toolkit
