/*
 * Checks the button-face images per index and face set: the size each face has, a null image where
 * a set has no face for an index, a green symbol on usable faces and a grey one on disabled faces,
 * that the faces within a set differ, and that the stored faces match what MakeControlFace draws
 * anew.
 */
#include "display/ButtonFaces.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavr {
namespace {

// Compares every pixel exactly, alpha included, so a symbol drawn with anti-aliased or blended
// edges only counts if at least one pixel is the exact colour.
bool HasPixel(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour) return true;
        }
    }
    return false;
}

TEST(ButtonFaces, HaveTheSizesOfTheirButtons) {
    const struct {
        int index;
        FaceSet set;
        QSize size;  // empty: the set has no such face
    } cases[] = {
        {0, FaceSet::Main, {34, 34}}, {1, FaceSet::Main, {34, 34}},  {5, FaceSet::Main, {34, 34}},
        {9, FaceSet::Main, {34, 34}}, {10, FaceSet::Main, {50, 26}}, {90, FaceSet::Main, {34, 34}},
        {11, FaceSet::Main, {}},      {-1, FaceSet::Main, {}},       {89, FaceSet::Main, {}},
        {0, FaceSet::Mini, {17, 15}}, {3, FaceSet::Mini, {17, 15}},  {90, FaceSet::Mini, {17, 15}},
        {4, FaceSet::Mini, {}},       {10, FaceSet::Mini, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(ControlFaceSize(c.index, c.set), c.size);
        if (c.size.isEmpty()) {
            // Where a set has no face, both the active and the disabled getter return a null image
            // rather than an empty sized one.
            EXPECT_TRUE(ZControlActive(c.index, c.set).isNull());
            EXPECT_TRUE(ZControlDisabled(c.index, c.set).isNull());
        } else {
            EXPECT_EQ(ZControlActive(c.index, c.set).size(), c.size);
            EXPECT_EQ(ZControlDisabled(c.index, c.set).size(), c.size);
        }
    }
}

TEST(ButtonFaces, UsableFacesShowAGreenSymbolAndGreyedFacesAGreyOne) {
    for (FaceSet set : {FaceSet::Main, FaceSet::Mini}) {
        for (int index : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 90}) {
            if (ControlFaceSize(index, set).isEmpty()) continue;
            SCOPED_TRACE(index);
            // 0xFF00FF00 is opaque pure green and 0xFF808080 is opaque mid grey, so a disabled
            // face must lose every green pixel.
            EXPECT_TRUE(HasPixel(ZControlActive(index, set), 0xFF00FF00));
            EXPECT_FALSE(HasPixel(ZControlDisabled(index, set), 0xFF00FF00));
            EXPECT_TRUE(HasPixel(ZControlDisabled(index, set), 0xFF808080));
        }
    }
}

TEST(ButtonFaces, EveryButtonHasItsOwnFace) {
    for (FaceSet set : {FaceSet::Main, FaceSet::Mini}) {
        std::vector<const QImage*> faces;
        for (int index : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 90}) {
            if (!ControlFaceSize(index, set).isEmpty())
                faces.push_back(&ZControlActive(index, set));
        }
        for (std::size_t i = 0; i < faces.size(); ++i) {
            for (std::size_t j = i + 1; j < faces.size(); ++j) {
                EXPECT_NE(*faces[i], *faces[j]) << i << " " << j;
            }
        }
    }
}

TEST(ButtonFaces, AreDrawnTheSameEveryTime) {
    for (int index : {0, 3, 6, 10, 90}) {
        // ZControlActive and ZControlDisabled called without a set must match the Main faces drawn
        // with the active flag true and false.
        EXPECT_EQ(MakeControlFace(index, FaceSet::Main, true), ZControlActive(index));
        EXPECT_EQ(MakeControlFace(index, FaceSet::Main, false), ZControlDisabled(index));
    }
}

}  // namespace
}  // namespace tavr
