// text_face.cpp: the FreeType face behind the text module: found once through fontconfig,
// its glyphs rendered with grey-scale anti-aliasing and cached per pixel size; and the
// switch to the built-in font (with one line on stderr) when there is no usable face.
#include "platform/text_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <map>
#include <string>
#include FT_FREETYPE_H

namespace platform::text::detail {
namespace {

// Enough sizes for any sane program; beyond it the cache starts again (references handed
// out earlier are only used within one call).
constexpr std::size_t kMaxSizes = 16;

struct FaceState {
    bool searched = false;
    bool forceMissing = false;
    bool reported = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int currentSize = 0; // the size the face is set to, 1/64 pixel
    std::map<int, std::unique_ptr<SizedFont>> sizes;

    ~FaceState() { Forget(); }
    void Forget()
    {
        sizes.clear();
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
        face = nullptr;
        library = nullptr;
        currentSize = 0;
        searched = false;
    }
};

FaceState& State()
{
    static FaceState state;
    return state;
}

// The file and face index fontconfig gives for DejaVu Sans (its best sans-serif match when
// DejaVu is not installed); empty when it gives nothing.
std::string FindFaceFile(int* index)
{
    std::string file;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans,sans-serif"));
    if (pattern) {
        FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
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

void Search(FaceState& state)
{
    state.searched = true;
    if (state.forceMissing) {
        Report(state, "no font found by fontconfig");
        return;
    }
    int index = 0;
    const std::string file = FindFaceFile(&index);
    if (file.empty()) {
        Report(state, "no font found by fontconfig");
        return;
    }
    if (FT_Init_FreeType(&state.library) != 0) {
        state.library = nullptr;
        Report(state, "FreeType could not start");
        return;
    }
    if (FT_New_Face(state.library, file.c_str(), index, &state.face) != 0
        || !FT_IS_SCALABLE(state.face)) {
        if (state.face)
            FT_Done_Face(state.face);
        state.face = nullptr;
        FT_Done_FreeType(state.library);
        state.library = nullptr;
        Report(state, "the font " + file + " could not be opened");
    }
}

// 26.6 values rounded up / to nearest, as whole pixels.
int Ceil64(FT_Pos v) { return int((v + 63) >> 6); }
int Round64(FT_Pos v) { return int((v + 32) >> 6); }

class FaceSize final : public SizedFont {
public:
    FaceSize(FaceState& state, int size64)
        : m_state(state)
        , m_size64(size64)
    {
        Select();
        const FT_Size_Metrics& m = m_state.face->size->metrics;
        m_metrics.ascent = Ceil64(m.ascender);
        m_metrics.descent = Ceil64(-m.descender);
        m_metrics.lineHeight = std::max(Round64(m.height), m_metrics.ascent + m_metrics.descent);
        const FT_Face face = m_state.face;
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
        if (FT_Get_Kerning(m_state.face, left.index, right.index, FT_KERNING_DEFAULT, &delta) != 0)
            return 0;
        return int(delta.x);
    }

protected:
    void Make(char32_t c, Glyph& glyph) override
    {
        Select();
        const FT_Face face = m_state.face;
        glyph.index = FT_Get_Char_Index(face, c);
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            glyph.index = 0; // control characters take no room
            return;
        }
        // Light hinting: crisp horizontal stems and baselines, shapes kept.
        if (FT_Load_Glyph(face, glyph.index, FT_LOAD_TARGET_LIGHT) != 0
            || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LIGHT) != 0)
            return;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        glyph.advance = int(slot->advance.x);
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.num_grays != 256)
            return; // not a grey-scale bitmap: only the advance is kept
        glyph.width = int(bitmap.width);
        glyph.height = int(bitmap.rows);
        glyph.coverage.resize(std::size_t(glyph.width) * glyph.height);
        for (int y = 0; y < glyph.height; ++y) {
            const unsigned char* row = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
            std::copy(
                row, row + glyph.width, glyph.coverage.begin() + std::ptrdiff_t(y) * glyph.width);
        }
    }

private:
    void Select()
    {
        if (m_state.currentSize == m_size64)
            return;
        FT_Set_Char_Size(m_state.face, 0, m_size64, 72, 72);
        m_state.currentSize = m_size64;
    }

    FaceState& m_state;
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
    auto found = state.sizes.find(size64);
    if (found != state.sizes.end())
        return *found->second;
    if (state.sizes.size() >= kMaxSizes)
        state.sizes.clear();
    std::unique_ptr<SizedFont> sized;
    if (state.face)
        sized = std::make_unique<FaceSize>(state, size64);
    else
        sized = MakeBuiltInFont(size64);
    return *state.sizes.emplace(size64, std::move(sized)).first->second;
}

} // namespace platform::text::detail

namespace platform::text {

bool UsingFallback()
{
    detail::FaceState& state = detail::State();
    if (!state.searched)
        detail::Search(state);
    return state.face == nullptr;
}

void ForceMissingFace(bool missing)
{
    detail::FaceState& state = detail::State();
    state.Forget();
    state.forceMissing = missing;
    state.reported = false;
}

} // namespace platform::text
