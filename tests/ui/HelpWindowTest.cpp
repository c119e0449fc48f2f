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

}  // namespace
}  // namespace tavr
