// text_face.cpp: the FreeType faces behind the text module, regular and bold: found once
// through fontconfig, their glyphs fully hinted, rendered in one bit below 12 pixels and
// grey-scale from there on, and cached per pixel size; and the switch to the built-in font
// (with one line on stderr) when there is no usable face.
#include "platform/text_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <map>
#include <string>
#include <utility>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_DRIVER_H

namespace platform::text::detail {
namespace {

// Enough sizes for any sane program; beyond it the cache starts again (references handed
// out earlier are only used within one call).
constexpr std::size_t kMaxSizes = 16;

// One weight of the face: its FreeType face and the size it is set to.
struct Weight {
    FT_Face face = nullptr;
    int currentSize = 0; // 1/64 pixel
};

struct FaceState {
    bool searched = false;
    bool forceMissing = false;
    bool reported = false;
    FT_Library library = nullptr;
    Weight weights[2]; // regular, bold (bold is the regular face when there is no bold one)
    // By (pixel size in 1/64 pixel, bold).
    std::map<std::pair<int, bool>, std::unique_ptr<SizedFont>> sizes;

    ~FaceState() { Forget(); }
    bool HasFace() const { return weights[0].face != nullptr; }
    void Forget()
    {
        sizes.clear();
        for (Weight& weight : weights) {
            if (weight.face)
                FT_Done_Face(weight.face);
            weight = Weight {};
        }
        if (library)
            FT_Done_FreeType(library);
        library = nullptr;
        searched = false;
    }
};

FaceState& State()
{
    static FaceState state;
    return state;
}

// The file and face index fontconfig gives for DejaVu Sans Condensed in the weight asked for
// (its best sans-serif match when that face is not installed); empty when it gives nothing.
std::string FindFaceFile(bool bold, int* index)
{
    std::string file;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return file;
    FcPattern* pattern
        = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans Condensed,sans-serif"));
    if (pattern) {
        FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* path = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
                file = reinterpret_cast<const char*>(path);
                if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch)
                    *index = 0;
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return file;
}

void Report(FaceState& state, const std::string& why)
{
    if (state.reported)
        return;
    state.reported = true;
    std::fprintf(stderr, "vortel: %s; text is drawn with the built-in bitmap font\n", why.c_str());
}

// A scalable face from `file`; null when FreeType cannot open it as one.
FT_Face OpenFace(FT_Library library, const std::string& file, int index)
{
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), index, &face) != 0)
        return nullptr;
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

void Search(FaceState& state)
{
    state.searched = true;
    if (state.forceMissing) {
        Report(state, "no font found by fontconfig");
        return;
    }
    int index = 0;
    const std::string file = FindFaceFile(false, &index);
    if (file.empty()) {
        Report(state, "no font found by fontconfig");
        return;
    }
    if (FT_Init_FreeType(&state.library) != 0) {
        state.library = nullptr;
        Report(state, "FreeType could not start");
        return;
    }
    // The hinting that fits outlines to the pixel grid in both directions, so that stems
    // are whole pixels (the newer default fits them only vertically).
    FT_UInt interpreter = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(state.library, "truetype", "interpreter-version", &interpreter);
    state.weights[0].face = OpenFace(state.library, file, index);
    if (!state.weights[0].face) {
        FT_Done_FreeType(state.library);
        state.library = nullptr;
        Report(state, "the font " + file + " could not be opened");
        return;
    }
    // Bold is a nicety: without a bold face of its own, bold text is regular.
    int boldIndex = 0;
    const std::string boldFile = FindFaceFile(true, &boldIndex);
    if (!boldFile.empty() && (boldFile != file || boldIndex != index))
        state.weights[1].face = OpenFace(state.library, boldFile, boldIndex);
}

// 26.6 values rounded up / to nearest, as whole pixels.
int Ceil64(FT_Pos v) { return int((v + 63) >> 6); }
int Round64(FT_Pos v) { return int((v + 32) >> 6); }

class FaceSize final : public SizedFont {
public:
    FaceSize(Weight& weight, int size64)
        : m_weight(weight)
        , m_size64(size64)
    {
        Select();
        const FT_Size_Metrics& m = m_weight.face->size->metrics;
        m_metrics.ascent = Ceil64(m.ascender);
        m_metrics.descent = Ceil64(-m.descender);
        m_metrics.lineHeight = std::max(Round64(m.height), m_metrics.ascent + m_metrics.descent);
        const FT_Face face = m_weight.face;
        const FT_Pos position = FT_MulFix(face->underline_position, m.y_scale);
        const FT_Pos thickness = FT_MulFix(face->underline_thickness, m.y_scale);
        m_metrics.underlineThickness = std::max(1, Round64(thickness));
        m_metrics.underlineOffset
            = std::max(1, Round64(-position) - m_metrics.underlineThickness / 2);
        m_hasKerning = FT_HAS_KERNING(face);
    }

    int Kerning(const Glyph& left, const Glyph& right) override
    {
        if (!m_hasKerning || !left.index || !right.index)
            return 0;
        Select();
        FT_Vector delta {};
        if (FT_Get_Kerning(m_weight.face, left.index, right.index, FT_KERNING_DEFAULT, &delta) != 0)
            return 0;
        return int(delta.x);
    }

protected:
    void Make(char32_t c, Glyph& glyph) override
    {
        Select();
        const FT_Face face = m_weight.face;
        glyph.index = FT_Get_Char_Index(face, c);
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            glyph.index = 0; // control characters take no room
            return;
        }
        // Fully hinted: one bit below 12 pixels, grey-scale from there on.
        const bool oneBit = m_size64 < kOneBitBelowPixels * 64;
        const FT_Int32 load = oneBit ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
        const FT_Render_Mode render = oneBit ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
        if (FT_Load_Glyph(face, glyph.index, load) != 0
            || FT_Render_Glyph(face->glyph, render) != 0)
            return;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        glyph.advance = int(slot->advance.x);
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        const bool grey = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256;
        if (!grey && bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
            return; // a bitmap of another kind: only the advance is kept
        glyph.width = int(bitmap.width);
        glyph.height = int(bitmap.rows);
        glyph.coverage.resize(std::size_t(glyph.width) * glyph.height);
        for (int y = 0; y < glyph.height; ++y) {
            const unsigned char* row = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
            std::uint8_t* out = glyph.coverage.data() + std::ptrdiff_t(y) * glyph.width;
            if (grey) {
                std::copy(row, row + glyph.width, out);
                continue;
            }
            // One bit a pixel, the leftmost in the high bit: full coverage or none.
            for (int x = 0; x < glyph.width; ++x)
                out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        }
    }

private:
    void Select()
    {
        if (m_weight.currentSize == m_size64)
            return;
        FT_Set_Char_Size(m_weight.face, 0, m_size64, 72, 72);
        m_weight.currentSize = m_size64;
    }

    Weight& m_weight;
    int m_size64;
    bool m_hasKerning = false;
};

} // namespace

int PixelSize64(const Font& font)
{
    const double size = double(font.points) * font.dpi / 72.0 * 64.0;
    if (!(size >= 64.0)) // also NaN
        return 64;
    return size > 64.0 * 1024 ? 64 * 1024 : int(std::lround(size));
}

SizedFont& Sized(const Font& font)
{
    FaceState& state = State();
    if (!state.searched)
        Search(state);
    const int size64 = PixelSize64(font);
    const bool bold = font.bold && state.weights[1].face;
    const std::pair<int, bool> key { size64, bold };
    auto found = state.sizes.find(key);
    if (found != state.sizes.end())
        return *found->second;
    if (state.sizes.size() >= kMaxSizes)
        state.sizes.clear();
    std::unique_ptr<SizedFont> sized;
    if (state.HasFace())
        sized = std::make_unique<FaceSize>(state.weights[bold ? 1 : 0], size64);
    else
        sized = MakeBuiltInFont(size64);
    return *state.sizes.emplace(key, std::move(sized)).first->second;
}

} // namespace platform::text::detail

namespace platform::text {

bool UsingFallback()
{
    detail::FaceState& state = detail::State();
    if (!state.searched)
        detail::Search(state);
    return !state.HasFace();
}

void ForceMissingFace(bool missing)
{
    detail::FaceState& state = detail::State();
    state.Forget();
    state.forceMissing = missing;
    state.reported = false;
}

} // namespace platform::text
