#include <QTextDocument>

#include <gtest/gtest.h>

#include "ui/HelpWindow.h"

namespace tavr {
namespace {

// The help names the program directory the player really uses, as plain text a user can
// copy, also when the path holds characters that mean something in HTML.
TEST(HelpText, SaysWhereTheFilesAre) {
    for (const char* dir : {"/home/ann/.local/share/tavrine", "/home/a&b/<music>"}) {
        QTextDocument document;
        document.setHtml(HelpText(dir));
        const QString text = document.toPlainText();
        EXPECT_TRUE(text.contains(QString("All in %1:").arg(dir))) << dir;
        for (const char* file : {"tavr.ini", "TAVR.DAT", "TAVR.DBG", ".TAVR.DAT.XXXXXX"})
            EXPECT_TRUE(text.contains(file)) << file;
        // The fixed temporary name of old is gone: a rewrite's copy has a name of its own.
        EXPECT_FALSE(text.contains("TAVR.TMP"));
    }
}

// The key map names the O key, and the help every way a disc image gets in.
TEST(HelpText, NamesEveryWayToOpenADiscImage) {
    QTextDocument document;
    document.setHtml(HelpText("/tmp"));
    const QString text = document.toPlainText();
    for (const char* words :
         {"open a disc image (.cue, .toc, .nrg) in a file dialog", "Open Disc Image\u2026",
          "drop an image file on\neither player window", "tavr album.cue"})
        EXPECT_TRUE(text.simplified().contains(QString::fromUtf8(words).simplified())) << words;
}

// The Find dialog has no title bar and no close button: the help says how to leave it.
TEST(HelpText, SaysHowToLeaveFind) {
    QTextDocument document;
    document.setHtml(HelpText("/tmp"));
    const QString text = document.toPlainText();
    EXPECT_TRUE(text.contains("Esc leaves Find")) << text.toStdString();
}

// The help says what a look-up sends, to whom, and that nothing goes without the user's say.
TEST(HelpText, SaysWhatALookUpSends) {
    QTextDocument document;
    document.setHtml(HelpText("/tmp"));
    const QString text = document.toPlainText().simplified();
    for (const char* words : {"Nothing leaves this computer unless you press Look Up",
                              "the disc's ID and its table of contents", "musicbrainz.org"})
        EXPECT_TRUE(text.contains(words)) << words;
}

// What a Wayland compositor keeps from the program, and what the user does instead.
TEST(HelpText, SaysWhatWaylandDoesNotAllow) {
    QTextDocument document;
    document.setHtml(HelpText("/tmp"));
    const QString text = document.toPlainText().simplified();
    for (const char* words : {"On a Wayland desktop",
                              "a program may neither place its windows nor learn where they are",
                              "the places kept in tavr.ini are left as they are",
                              "Dragging the grey frame still moves a window",
                              "CDPlayerOnTop, TitleEditOnTop and MixerOnTop have no effect",
                              "the small player hides the main window instead of minimising it",
                              "some compositors only mark it as wanting attention"})
        EXPECT_TRUE(text.contains(words)) << words;
}

// The help names both entries of a rip and what its window offers.
TEST(HelpText, NamesTheRipToFlacEntries) {
    QTextDocument document;
    document.setHtml(HelpText("/tmp"));
    const QString text = document.toPlainText().simplified();
    for (const char* words :
         {"Rip to FLAC\u2026 in the notification-area menu, or in the Title Editor", "tavr-rip",
          "Cancel", "Open Folder"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words;
}

}  // namespace
}  // namespace tavr
