// The panel's artwork at the screen's device pixel ratio: drawn at that ratio, not blown up
// from 1x, with edges on whole device pixels and no blended colours at any ratio.
#include <gtest/gtest.h>

#include <set>

#include "display/ButtonFaces.h"
#include "display/Drawing.h"
#include "display/Scale.h"
#include "display/Strips.h"

namespace tavr {
namespace {

const qreal kScales[] = {1, 1.25, 1.5, 2, 3};

std::set<QRgb> ColoursOf(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    }
    return colours;
}

// The art pixel a device position lies in: the last x with DevicePixel(x) <= position.
int ArtPixel(int device, qreal scale) {
    int x = 0;
    while (DevicePixel(x + 1, scale) <= device)
        ++x;
    return x;
}

// What is lit (bright green) at the scale, art pixel for art pixel, must be what is lit at 1x.
void ExpectSameLitShape(const QImage& scaled, const QImage& unscaled, qreal scale) {
    for (int y = 0; y < scaled.height(); ++y) {
        for (int x = 0; x < scaled.width(); ++x) {
            const bool lit = scaled.pixel(x, y) == led::kGreen;
            const bool litAt1x =
                unscaled.pixel(ArtPixel(x, scale), ArtPixel(y, scale)) == led::kGreen;
            ASSERT_EQ(lit, litAt1x) << "device " << x << "," << y;
        }
    }
}

TEST(ScaledStrips, HaveTheDeviceSizeOfTheirScaleTheirShapesAndNoBlendedColours) {
    const StripSet& one = PanelStrips();
    for (qreal scale : kScales) {
        SCOPED_TRACE(scale);
        const StripSet& set = PanelStrips(scale);
        EXPECT_EQ(set.Scale, scale);
        const QImage* strips[] = {&set.Number[0], &set.Number[1], &set.Number[2],
                                  &set.Number[3], &set.Number[4], &set.LEDBar};
        const QImage* unscaled[] = {&one.Number[0], &one.Number[1], &one.Number[2],
                                    &one.Number[3], &one.Number[4], &one.LEDBar};
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(strips[i]->devicePixelRatio(), scale);
            EXPECT_EQ(strips[i]->size(), DeviceSize(unscaled[i]->size(), scale));
            EXPECT_EQ(LogicalSize(*strips[i]), unscaled[i]->size());
            // Smooth scaling would bring colours in between; the palette is all there is.
            EXPECT_EQ(ColoursOf(*strips[i]), ColoursOf(*unscaled[i]));
            ExpectSameLitShape(*strips[i], *unscaled[i], scale);
        }
    }
}

TEST(ScaledStrips, AreDrawnAtTheScaleNotBlownUpFrom1x) {
    // The ghost of an unlit segment is dotted on the device grid, one device pixel fine: at 2x
    // no two neighbouring device pixels are both dark green, where a 1x strip blown up would
    // show 2x2 blocks of them.
    const QImage& large = PanelStrips(2).Number[0];
    const QImage blownUp = PanelStrips().Number[0].scaled(large.size());
    EXPECT_NE(large, blownUp);
    int dots = 0;
    for (int y = 0; y + 1 < large.height(); ++y) {
        for (int x = 0; x + 1 < large.width(); ++x) {
            if (large.pixel(x, y) != led::kDarkGreen) continue;
            ++dots;
            EXPECT_NE(large.pixel(x + 1, y), led::kDarkGreen) << x << "," << y;
            EXPECT_NE(large.pixel(x, y + 1), led::kDarkGreen) << x << "," << y;
        }
    }
    EXPECT_GT(dots, 0);
    // A lit art pixel is a whole 2x2 block: the middle of the top segment of the 7.
    for (int y : {4, 5})
        for (int x : {2 * (13 * 7 + 6), 2 * (13 * 7 + 6) + 1})
            EXPECT_EQ(large.pixel(x, y), led::kGreen);
}

// A box drawn at a scale, from the strips drawn at that scale.
BoxImage Drawn(QSize size, qreal scale, const char* tag,
               void (*draw)(BoxImage&, int, const DrawSource&)) {
    BoxImage box(size, scale);
    box.Tag = tag;
    draw(box, 1, {&PanelStrips(scale), 0, nullptr});
    return box;
}

TEST(ScaledDrawing, BoxesHoldTheirDevicePixelsAndShowWhatTheyShowAt1x) {
    const struct {
        QSize size;
        const char* tag;
        void (*draw)(BoxImage&, int, const DrawSource&);
    } cases[] = {
        {kBigTimeBox, "205000", DrawBigTime},
        {kSmallTimeBox, "3599000", DrawSmallTime},
        {kBigNumberBox, "47", DrawBigNumber},
        {kSmallNumberBox, "8", DrawSmallNumber},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const BoxImage unscaled = Drawn(c.size, 1, c.tag, c.draw);
        for (qreal scale : kScales) {
            SCOPED_TRACE(scale);
            const BoxImage box = Drawn(c.size, scale, c.tag, c.draw);
            EXPECT_EQ(box.Image.devicePixelRatio(), scale);
            EXPECT_EQ(box.Image.size(), DeviceSize(c.size, scale));
            EXPECT_EQ(ColoursOf(box.Image), ColoursOf(unscaled.Image));
            ExpectSameLitShape(box.Image, unscaled.Image, scale);
        }
    }
}

TEST(ScaledDrawing, AtWholeScalesEachGlyphIsTheStripsGlyphAtThatScale) {
    // 3:25 on the big time box: minutes 03 (tens blank with flag 1), colon, seconds 25.
    const strip::DigitGeometry& g = strip::kLarge;
    const struct {
        int stripX, width, boxX;
    } glyphs[] = {{g.Blank, g.Width, 0},
                  {g.DigitX(3), g.Width, 15},
                  {g.Colon, g.ColonWidth, 28},
                  {g.DigitX(2), g.Width, 35},
                  {g.DigitX(5), g.Width, 50}};
    for (int scale : {2, 3}) {
        SCOPED_TRACE(scale);
        const BoxImage box = Drawn(kBigTimeBox, scale, "205000", DrawBigTime);
        const QImage& strip = PanelStrips(scale).Number[0];
        for (const auto& glyph : glyphs) {
            const QImage inBox =
                box.Image.copy(scale * glyph.boxX, 0, scale * glyph.width, scale * g.Height);
            const QImage inStrip =
                strip.copy(scale * glyph.stripX, 0, scale * glyph.width, scale * g.Height);
            EXPECT_EQ(inBox.convertToFormat(QImage::Format_RGB32),
                      inStrip.convertToFormat(QImage::Format_RGB32))
                << "glyph at " << glyph.boxX;
        }
    }
}

TEST(ScaledDrawing, TheGridAndTheVolumeBarKeepTheirShapeAtEveryScale) {
    const std::array<std::int32_t, 8> bookmarks{1, 0, 5, 0, 0, 0, 0, 0};
    std::array<std::int16_t, 40> selected{};
    selected[4] = -1;
    selected[30] = -1;
    BoxImage grid1(kJumpGridBox), bar1(kVolumeBarBox);
    DrawJumpGrid(grid1, 12, 5, bookmarks, selected);
    bar1.Tag = std::to_string(0x80004000);
    DrawVolumeBar(bar1);
    for (qreal scale : kScales) {
        SCOPED_TRACE(scale);
        BoxImage grid(kJumpGridBox, scale), bar(kVolumeBarBox, scale);
        DrawJumpGrid(grid, 12, 5, bookmarks, selected, {&PanelStrips(scale), 0, nullptr});
        bar.Tag = bar1.Tag;
        DrawVolumeBar(bar, {&PanelStrips(scale), 0, nullptr});
        EXPECT_EQ(ColoursOf(grid.Image), ColoursOf(grid1.Image));
        ExpectSameLitShape(grid.Image, grid1.Image, scale);
        EXPECT_EQ(ColoursOf(bar.Image), ColoursOf(bar1.Image));
        ExpectSameLitShape(bar.Image, bar1.Image, scale);
    }
}

TEST(ScaledFaces, AreDrawnAtTheScaleWithTheirLogicalSize) {
    for (qreal scale : kScales) {
        SCOPED_TRACE(scale);
        for (FaceSet set : {FaceSet::Main, FaceSet::Mini}) {
            for (int index : {0, 2, 3, 90}) {
                const QImage& face = ZControlActive(index, set, scale);
                EXPECT_EQ(face.devicePixelRatio(), scale);
                EXPECT_EQ(face.size(), DeviceSize(ControlFaceSize(index, set), scale));
                EXPECT_EQ(LogicalSize(face), ControlFaceSize(index, set));
                // A face copied into a box of its size at the same scale is the face itself.
                BoxImage box(ControlFaceSize(index, set), scale);
                DrawPicture(box, face);
                EXPECT_EQ(box.Image, face);
            }
        }
    }
    // The symbols are shapes drawn at the scale, not a 1x face blown up.
    const QImage& play2 = ZControlActive(2, FaceSet::Main, 2);
    EXPECT_NE(play2, ZControlActive(2).scaled(play2.size()));
}

}  // namespace
}  // namespace tavr
