// What the player writes into the title database: only records the database tool accepts,
// and always into the disc's own record, also after another program rewrote the file.
#include <gtest/gtest.h>

#include "Scenario.h"
#include "titledb/TitleDatabase.h"

namespace tavr::testing {
namespace {

// A mode from the settings that no lamp can show is stored as Single.
TEST(DatabaseWrites, ANewDiscGetsAModeTheRecordCanHold) {
    for (const char* mode : {"PlayMode=9", "PlayMode=-1", "PlayMode=4"}) {
        SCOPED_TRACE(mode);
        std::string ini = kIni;
        ini.replace(ini.find("PlayMode=1"), 10, mode);
        Scenario s(ini);
        for (const char* step : {"startup", "insert ten", "tick"})
            s.Step(step);
        EXPECT_EQ(s.RecordValue("2.PlayMode"), std::string(mode) == "PlayMode=4" ? "4" : "0");
    }
}

TEST(DatabaseWrites, AStoredModeOutOfRangeIsWrittenBackAsSingle) {
    Scenario s(kIni, {TestRecord("ten", 7, 0)});
    for (const char* step : {"startup", "insert ten", "tick", "updatedisc"})
        s.Step(step);
    EXPECT_EQ(s.RecordValue("2.PlayMode"), "0");
    EXPECT_EQ(s.RecordValue("2.PlayCount"), "1");
}

// Another program removes the disc before this one while it plays: the write-back goes to
// the disc's own record, now one place up, and adds no second record of it.
TEST(DatabaseWrites, WriteBackAfterAnotherProgramRemovedADiscLandsOnTheDisc) {
    DiscRecord other = TestRecord("ten", 1, 0);
    other.DiscLength += 1000;
    other.CDTitle = "Other";
    Scenario s(kIni, {other, TestRecord("ten", 1, 0)});
    for (const char* step : {"startup", "insert ten", "tick"})
        s.Step(step);
    TitleDatabase(s.dir() / "TAVR.DAT").RemoveDisc(other.DiscLength);
    s.Step("updatedisc");
    EXPECT_EQ(s.RecordValue("records"), "2");
    EXPECT_EQ(s.RecordValue("2.PlayCount"), "1");
    EXPECT_EQ(s.RecordValue("2.DiscLength"), std::to_string(TestRecord("ten", 1, 0).DiscLength));
}

}  // namespace
}  // namespace tavr::testing
