// The damage list: which rectangles it keeps for a table of additions, and, over seeded
// random additions, that it covers every added pixel, stays inside their bounding box and
// never holds more than its capacity.
#include "platform/damage.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::DamageList;
using win32::RECT;

// Compares all four edges, so two empty rectangles at different places are different here; the
// Bounds() checks below rely on that when they ask for RECT {}.
bool Same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Writes the list in its own iteration order, for example (0,0 80,200), and serves only the
// failure messages; no test compares this text.
std::string Text(const DamageList& list)
{
    std::string text;
    for (const RECT& r : list)
        text += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + " "
            + std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
    return text;
}

struct Case {
    const char* what;
    std::vector<RECT> added;
    std::vector<RECT> kept; // in any order
};

TEST(DamageList, KeepsOrJoinsRectangles)
{
    // Waste is the area of the joined rectangle that neither part covers. Two 16 x 16 corners join
    // into 32 x 32: 1024 - 512 = 512 wasted, accepted. Two 32 x 32 corners waste 4096 - 2048 =
    // 2048, refused. In the last case the outer strips alone would waste 19000, but the middle one
    // joins the first for nothing, and the result then touches the second.
    const Case cases[] = {
        { "empty and inverted rectangles are ignored", { { 5, 5, 5, 9 }, { 9, 9, 3, 3 } }, {} },
        { "one rectangle", { { 1, 2, 30, 40 } }, { { 1, 2, 30, 40 } } },
        { "one inside another is absorbed", { { 0, 0, 100, 100 }, { 10, 10, 20, 20 } },
            { { 0, 0, 100, 100 } } },
        { "one around another replaces it", { { 10, 10, 20, 20 }, { 0, 0, 100, 100 } },
            { { 0, 0, 100, 100 } } },
        { "side by side, same rows: joined", { { 0, 0, 40, 200 }, { 40, 0, 80, 200 } },
            { { 0, 0, 80, 200 } } },
        { "funnel strips far apart stay apart", { { 100, 0, 140, 200 }, { 900, 200, 940, 400 } },
            { { 100, 0, 140, 200 }, { 900, 200, 940, 400 } } },
        { "a little waste (two 16 x 16 corners) is joined",
            { { 0, 0, 16, 16 }, { 16, 16, 32, 32 } }, { { 0, 0, 32, 32 } } },
        { "more (two 32 x 32 corners) is not", { { 0, 0, 32, 32 }, { 32, 32, 64, 64 } },
            { { 0, 0, 32, 32 }, { 32, 32, 64, 64 } } },
        { "a join that makes another one cheap joins that too",
            { { 0, 0, 10, 100 }, { 200, 0, 210, 100 }, { 10, 0, 200, 100 } },
            { { 0, 0, 210, 100 } } },
    };
    for (const Case& c : cases) {
        DamageList list;
        for (const RECT& r : c.added)
            list.Add(r);
        // The count is checked first: as the wanted rectangles of a case are all different, an
        // equal count with each one found leaves no room for an extra.
        ASSERT_EQ(list.Count(), int(c.kept.size())) << c.what << ": " << Text(list);
        for (const RECT& want : c.kept) {
            bool found = false;
            for (const RECT& r : list)
                found = found || Same(r, want);
            EXPECT_TRUE(found) << c.what << ": " << Text(list);
        }
    }
}

TEST(DamageList, WhenFullTheNewRectangleJoinsTheOneItWastesLeastWith)
{
    DamageList list;
    // Neighbours must not join while the list fills: two of them would cover 210 x 10 = 2100
    // pixels for 200 added, 1900 wasted.
    for (int i = 0; i < DamageList::kCapacity; ++i)
        list.Add(RECT { 200 * i, 0, 200 * i + 10, 10 });
    ASSERT_EQ(list.Count(), DamageList::kCapacity);
    // Joining the one at 600 wastes 300 - 200 = 100 pixels; the next nearest, at 800, would waste
    // 1900 - 200 = 1700.
    list.Add(RECT { 620, 0, 630, 10 }); // nearest the one at 600
    EXPECT_EQ(list.Count(), DamageList::kCapacity);
    bool joined = false;
    for (const RECT& r : list)
        joined = joined || Same(r, RECT { 600, 0, 630, 10 });
    EXPECT_TRUE(joined) << Text(list);
    // The 7 is the last index of a list of eight, so this line has to follow any change of
    // kCapacity.
    EXPECT_TRUE(Same(list.Bounds(), RECT { 0, 0, 200 * 7 + 10, 10 }));
    list.Clear();
    EXPECT_TRUE(list.Empty());
    EXPECT_TRUE(Same(list.Bounds(), RECT {}));
}

TEST(DamageList, SeededRandomAdditionsAreCoveredAndBounded)
{
    constexpr int kSide = 96;
    std::mt19937 rng(77031);
    for (int round = 0; round < 400; ++round) {
        DamageList list;
        // One byte a pixel, a plain model to hold the list against. Rectangles can reach past the
        // 96 x 96 grid (95 + 29 = 124): the marks are clipped to it, the bounds are not.
        std::vector<unsigned char> added(kSide * kSide, 0);
        RECT bounds {};
        bool any = false;
        const int count = 1 + int(rng() % 24);
        for (int n = 0; n < count; ++n) {
            const int l = int(rng() % kSide), t = int(rng() % kSide);
            const RECT r { l, t, l + int(rng() % 30), t + int(rng() % 30) };
            list.Add(r);
            // A side of 0 is drawn now and then. Add still gets that rectangle, but the model
            // leaves it out, since it must change neither coverage nor bounds.
            if (r.right <= r.left || r.bottom <= r.top)
                continue;
            for (int y = r.top; y < std::min<int>(r.bottom, kSide); ++y)
                for (int x = r.left; x < std::min<int>(r.right, kSide); ++x)
                    added[y * kSide + x] = 1;
            bounds = any ? RECT { std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom) }
                         : r;
            any = true;
        }
        ASSERT_LE(list.Count(), DamageList::kCapacity);
        ASSERT_TRUE(Same(list.Bounds(), bounds)) << round << ": " << Text(list);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // Only added pixels are checked: a join may cover others too.
                if (!added[y * kSide + x])
                    continue;
                bool covered = false;
                for (const RECT& r : list)
                    covered = covered || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
                ASSERT_TRUE(covered) << round << ": " << x << "," << y << " in " << Text(list);
            }
    }
}

} // namespace
