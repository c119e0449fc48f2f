// The look-up client against a web server of the test's own on 127.0.0.1, which answers in the
// title service's JSON shape, or fails in the ways a server on the Internet fails: not found,
// busy, malformed, huge, slow, cut off.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "LoopbackServer.h"
#include "disc/DiscId.h"
#include "editor/LookUpAnswer.h"
#include "editor/LookUpClient.h"

namespace tavr {
namespace {

// Ids() returns four strings: the disc ID that the look-ups ask for, a second ID, the table of
// contents and an attach link. The table of contents holds the same 50000 and offsets 150, 15000
// and 31234 as kOneRelease, and it reappears as "toc=1+3+50000+150+15000+31234" in the fallback
// request.
disc::DiscIds Ids() {
    return {"xYz8uV0DbvyK1Eq5ntJ6OrMnbn4-", "9b0a5c0c", "1 3 50000 150 15000 31234",
            "https://musicbrainz.org/cdtoc/attach?id=xYz8uV0DbvyK1Eq5ntJ6OrMnbn4-"};
}

// Ask() runs a nested event loop until the client calls back or 60 seconds pass, so a test can
// await the asynchronous LookUp as if it were a plain call.
LookUpResult Ask(LookUpClient& client, const disc::DiscIds& ids = Ids()) {
    std::optional<LookUpResult> result;
    QEventLoop loop;
    client.LookUp(ids, [&](const LookUpResult& r) {
        result = r;
        loop.quit();
    });
    // Without this guard a client that never answers would hang the whole test run.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(result) << "no answer within a minute";
    // With no answer, the failed expectation is recorded and a default LookUpResult comes back.
    // The caller's checks of kind then fail instead of reading an empty optional.
    return result.value_or(LookUpResult{});
}

// clang-format off
const QByteArray kOneRelease = R"js({"id":"xYz8uV0DbvyK1Eq5ntJ6OrMnbn4-","sectors":50000,
 "offset-count":3,"offsets":[150,15000,31234],"releases":[{"id":"r1","title":"Blue Rooms",
 "date":"1998-05-12","country":"GB","barcode":"5012345678900","status":"Official",
 "artist-credit":[{"name":"The Lamps","joinphrase":"","artist":{"id":"a1","name":"The Lamps"}}],
 "label-info":[{"catalog-number":"LMP 1","label":{"id":"l1","name":"Quiet Records"}}],
 "release-group":{"id":"g1","primary-type":"Album","secondary-types":[]},
 "media":[{"position":1,"format":"CD","track-count":3,"discs":[{"id":"xYz8uV0DbvyK1Eq5ntJ6OrMnbn4-",
 "sectors":50000}],"tracks":[{"position":1,"number":"1","title":"Dawn","length":197000},
 {"position":2,"number":"2","title":"Noon","length":217000},
 {"position":3,"number":"3","title":"Dusk","length":250000}]}]}]})js";

// The first release has no barcode and a bare year, and the second has a year and month. The test
// checks that the year is "1999" either way.
const QByteArray kTwoReleases = R"js({"releases":[{"id":"r1","title":"Blue Rooms","date":"1998",
 "country":"GB","media":[{"position":1,"tracks":[{"title":"a"},{"title":"b"},{"title":"c"}]}]},
 {"id":"r2","title":"Blue Rooms (US)","date":"1999-01","country":"US","barcode":"0123",
 "media":[{"position":1,"tracks":[{"title":"a"},{"title":"b"},{"title":"c"}]}]}]})js";

// The first track names two credits joined by " & ". The second has no credit of its own, only one
// on its recording.
const QByteArray kVarious = R"js({"releases":[{"id":"r3","title":"Summer Hits",
 "artist-credit":[{"name":"Various Artists"}],"release-group":{"secondary-types":["Compilation"]},
 "media":[{"position":1,"tracks":[{"title":"One","artist-credit":[{"name":"Ann","joinphrase":" & "},
 {"name":"Bo"}]},{"title":"Two","recording":{"title":"Two","artist-credit":[{"name":"Cy"}]}}]}]}]})js";

// Medium 1 lists another disc ID. Only medium 2, with three tracks, lists the test disc, so
// MediumFor must pick by ID and not by position.
const QByteArray kMultiDisc = R"js({"releases":[{"id":"r4","title":"Complete Works",
 "artist-credit":[{"name":"Orchestra"}],"media":[
 {"position":1,"discs":[{"id":"other-disc-id"}],"tracks":[{"title":"I"},{"title":"II"}]},
 {"position":2,"discs":[{"id":"xYz8uV0DbvyK1Eq5ntJ6OrMnbn4-"}],
  "tracks":[{"title":"III"},{"title":"IV"},{"title":"V"}]}]}]})js";

// A flat stub shape with "title", "artist" and "tracks" at the top level and no "releases" array.
const QByteArray kStub = R"js({"id":"xYz8uV0DbvyK1Eq5ntJ6OrMnbn4-","title":"Home Tape",
 "artist":"Dee","barcode":"","track-count":2,"tracks":[{"title":"Side A","artist":"Dee",
 "length":60000},{"title":"Side B","artist":"Guest","length":70000}]})js";

const QByteArray kNotFound = R"js({"error":"Not Found","help":"For usage, please see: x"})js";
// clang-format on

Served Huge(bool chunked) {
    Served s;
    // 50 << 20 is 52,428,800 bytes. LoopbackServer streams them in 64 KiB pieces as the client
    // takes them, and announces the full length only when not chunked.
    s.hugeBytes = 50LL << 20;
    s.chunked = chunked;
    return s;
}
Served Slow() {
    Served s = Reply(200, kOneRelease);
    // One byte a second, so the answer of several hundred bytes takes minutes, far beyond the
    // 3-second timeout of its case.
    s.msPerByte = 1000;
    return s;
}
Served Cut(bool chunked) {
    Served s = Reply(200, kOneRelease);
    // Only the first 200 bytes of the body are sent. Unchunked, the server still announces the
    // full Content-Length. Chunked, it sends one 200-byte chunk and no closing zero chunk.
    s.cutAfter = 200;
    s.chunked = chunked;
    return s;
}

class LookUpTest : public testing::Test {
  protected:
    LoopbackServer server;
};

TEST_F(LookUpTest, AReleaseIsReadWithEveryField) {
    server.answer = [](const QByteArray&) { return Reply(200, kOneRelease); };
    // The third field is the User-Agent, which the request check below expects verbatim.
    LookUpClient client({server.Base(), std::chrono::seconds(10), "Tavrine/2.10 ( x )"});
    const LookUpResult result = Ask(client);
    ASSERT_EQ(result.kind, LookUpResult::Kind::kFound) << result.message.toStdString();
    ASSERT_EQ(result.releases.size(), 1u);
    const LookUpRelease& r = result.releases[0];
    EXPECT_EQ(r.title, "Blue Rooms");
    EXPECT_EQ(r.artist, "The Lamps");
    // The date "1998-05-12" yields only its year.
    EXPECT_EQ(r.year, "1998");
    EXPECT_EQ(r.country, "GB");
    EXPECT_EQ(r.label, "Quiet Records");
    EXPECT_EQ(r.barcode, "5012345678900");
    EXPECT_FALSE(r.compilation);
    // The medium is chosen by the disc ID together with the disc's 3 tracks.
    const LookUpMedium* m = r.MediumFor(Ids().musicBrainz, 3);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->tracks.size(), 3u);
    EXPECT_EQ(m->tracks[2].title, "Dusk");
    // The track has no credit of its own, so it takes the release's "The Lamps".
    EXPECT_EQ(m->tracks[2].artist, "The Lamps");
    EXPECT_EQ(m->tracks[2].lengthMs, 250000);
    // What went out: the disc ID and what to include, with the program named.
    ASSERT_EQ(server.requests.size(), 1);
    // The request head holds the request line and headers exactly as the client wrote them.
    const QByteArray& head = server.requests[0];
    EXPECT_TRUE(
        head.startsWith("GET /ws/2/discid/xYz8uV0DbvyK1Eq5ntJ6OrMnbn4-?inc=recordings"
                        "+artist-credits+labels+release-groups&fmt=json HTTP/1.1"))
        << head.toStdString();
    EXPECT_TRUE(head.contains("\r\nUser-Agent: Tavrine/2.10 ( x )\r\n")) << head.toStdString();
}

TEST_F(LookUpTest, AnswersOfEveryShapeGiveTheirReleases) {
    struct Case {
        const char* name;
        QByteArray body;
        std::function<void(const std::vector<LookUpRelease>&)> check;
    } cases[] = {
        {"several releases", kTwoReleases,
         [](const auto& r) {
             ASSERT_EQ(r.size(), 2u);
             EXPECT_EQ(r[1].title, "Blue Rooms (US)");
             EXPECT_EQ(r[1].year, "1999");
             EXPECT_EQ(r[1].country, "US");
             EXPECT_EQ(r[1].barcode, "0123");
         }},
        {"various artists", kVarious,
         [](const auto& r) {
             ASSERT_EQ(r.size(), 1u);
             EXPECT_TRUE(r[0].compilation);
             ASSERT_EQ(r[0].media[0].tracks.size(), 2u);
             // Credits are joined by their joinphrases: "Ann" + " & " + "Bo".
             EXPECT_EQ(r[0].media[0].tracks[0].artist, "Ann & Bo");
             // The second track's artist comes from its recording's credit.
             EXPECT_EQ(r[0].media[0].tracks[1].artist, "Cy");
         }},
        {"a medium of a multi-disc release", kMultiDisc,
         [](const auto& r) {
             ASSERT_EQ(r.size(), 1u);
             const LookUpMedium* m = r[0].MediumFor(Ids().musicBrainz, 2);
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->position, 2);
             EXPECT_EQ(m->tracks.at(0).title, "III");
             // Not this disc: no medium lists it, and none has its track count.
             EXPECT_EQ(r[0].MediumFor("unknown", 7), nullptr);
         }},
        {"a CD stub", kStub,
         [](const auto& r) {
             ASSERT_EQ(r.size(), 1u);
             EXPECT_TRUE(r[0].stub);
             EXPECT_EQ(r[0].title, "Home Tape");
             // The test expects a stub to be marked as a compilation too.
             EXPECT_TRUE(r[0].compilation);
             ASSERT_EQ(r[0].media.at(0).tracks.size(), 2u);
             EXPECT_EQ(r[0].media[0].tracks[1].artist, "Guest");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The body is copied so that the answer lambda, which stays in the server after this
        // iteration, holds its own bytes.
        const QByteArray body = c.body;
        server.answer = [body](const QByteArray&) { return Reply(200, body); };
        // Each case gets its own client, starting with no requests behind it.
        LookUpClient client({server.Base(), std::chrono::seconds(10), "Tavrine/2.10"});
        const LookUpResult result = Ask(client);
        ASSERT_EQ(result.kind, LookUpResult::Kind::kFound) << result.message.toStdString();
        c.check(result.releases);
    }
}

// An unknown disc ID is asked for again by its table of contents, a second later at the
// earliest; when neither is known, nothing was found.
TEST_F(LookUpTest, AnUnknownIdIsLookedUpByItsTableOfContents) {
    // Captured by reference, so the second half can make the table of contents unknown without
    // replacing the answer.
    bool tocKnown = true;
    server.answer = [&tocKnown](const QByteArray& target) {
        // The request by ID always gets 404. Only a request with "toc=" in its target can find
        // releases.
        if (target.contains("toc=") && tocKnown) return Reply(200, kTwoReleases);
        return Reply(404, kNotFound);
    };
    LookUpClient client({server.Base(), std::chrono::seconds(10), "Tavrine/2.10"});
    LookUpResult result = Ask(client);
    EXPECT_EQ(result.kind, LookUpResult::Kind::kFound);
    EXPECT_TRUE(result.byToc);
    EXPECT_EQ(result.releases.size(), 2u);
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(
        server.requests[1].startsWith("GET /ws/2/discid/-?toc=1+3+50000+150+15000+31234&inc="))
        << server.requests[1].toStdString();
    // Times are milliseconds since the server started. 900 rather than 1000 leaves room for timer
    // slack.
    EXPECT_GE(server.requestTimes[1] - server.requestTimes[0], 900);

    tocKnown = false;
    result = Ask(client);
    // Both requests, by ID and by table, got 404. Nothing was found, and it is not reported as a
    // failure.
    EXPECT_EQ(result.kind, LookUpResult::Kind::kNothing);
    // Two more requests, one by ID and one by table, so a table that is not found is not asked for
    // again.
    EXPECT_EQ(server.requests.size(), 4);
}

TEST_F(LookUpTest, FailuresAreReportedInWords) {
    struct Case {
        const char* name;
        Served served;
        std::chrono::milliseconds timeout;
        const char* says;
    } cases[] = {
        {"malformed", Reply(200, R"({"releases":[{"title": )"), std::chrono::seconds(10),
         "cannot be read"},
        {"not JSON of the service", Reply(200, "<html>hello</html>"), std::chrono::seconds(10),
         "cannot be read"},
        {"a server error", Reply(500, "{}"), std::chrono::seconds(10), "error 500"},
        {"huge with its length", Huge(false), std::chrono::seconds(30), "too large"},
        {"huge, chunked without a length", Huge(true), std::chrono::seconds(30), "too large"},
        {"slow: a byte a second", Slow(), std::chrono::seconds(3), "no answer within 3 seconds"},
        {"cut off mid-answer", Cut(false), std::chrono::seconds(10), "cut off"},
        {"cut off mid-chunk", Cut(true), std::chrono::seconds(10), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy for the lambda, for the same reason as the body above.
        const Served served = c.served;
        server.answer = [served](const QByteArray&) { return served; };
        LookUpClient client({server.Base(), c.timeout, "Tavrine/2.10"});
        const LookUpResult result = Ask(client);
        EXPECT_EQ(result.kind, LookUpResult::Kind::kFailed);
        EXPECT_TRUE(result.message.contains(c.says)) << result.message.toStdString();
        EXPECT_TRUE(result.releases.empty());
    }
}

// A busy service names when to come back; the next request waits until then.
TEST_F(LookUpTest, BusyWithRetryAfterHoldsTheNextRequestBack) {
    server.answer = [](const QByteArray&) {
        // Retry-After gives the wait in seconds, here 3.
        return Reply(503, R"({"error":"busy"})", "Retry-After: 3\r\n");
    };
    LookUpClient client({server.Base(), std::chrono::seconds(10), "Tavrine/2.10"});
    LookUpResult result = Ask(client);
    EXPECT_EQ(result.kind, LookUpResult::Kind::kFailed);
    EXPECT_TRUE(result.message.contains("Try again in 3 seconds")) << result.message.toStdString();
    server.answer = [](const QByteArray&) { return Reply(200, kOneRelease); };
    // The same client is asked again, so the wait it learned from the 503 applies to this request.
    result = Ask(client);
    EXPECT_EQ(result.kind, LookUpResult::Kind::kFound);
    ASSERT_EQ(server.requests.size(), 2);
    // The second request waits the 3 seconds named by Retry-After, less 100 ms of slack.
    EXPECT_GE(server.requestTimes[1] - server.requestTimes[0], 2900);
}

TEST_F(LookUpTest, OnlyHttpsLeavesTheMachine) {
    EXPECT_TRUE(LookUpServerProblem(QUrl("https://musicbrainz.org")).isEmpty());
    EXPECT_TRUE(LookUpServerProblem(QUrl("http://127.0.0.1:8080")).isEmpty());
    EXPECT_TRUE(LookUpServerProblem(QUrl("http://localhost:8080")).isEmpty());
    EXPECT_FALSE(LookUpServerProblem(QUrl("http://musicbrainz.org")).isEmpty());
    EXPECT_FALSE(LookUpServerProblem(QUrl("ftp://mirror.example")).isEmpty());
    EXPECT_FALSE(LookUpServerProblem(QUrl("not a url")).isEmpty());
    // Refused before anything is sent.
    server.answer = [](const QByteArray&) { return Reply(200, kOneRelease); };
    // The base fails LookUpServerProblem, so LookUp reports a failure and the loopback server
    // receives nothing.
    LookUpClient client({QUrl("http://musicbrainz.org"), std::chrono::seconds(10), "x"});
    EXPECT_EQ(Ask(client).kind, LookUpResult::Kind::kFailed);
    EXPECT_TRUE(server.requests.isEmpty());
}

// The reader alone: anything that is not an answer is refused with a reason.
TEST(LookUpAnswer, RefusesWhatIsNoAnswer) {
    // 100000 unclosed brackets, nested deeper than the reader accepts.
    const std::string deep(100000, '[');
    // One byte over the size limit, made only of spaces.
    const std::string tooLarge(kMaxLookUpAnswerBytes + 1, ' ');
    const std::string cases[] = {"",
                                 "[]",
                                 "null",
                                 "{",
                                 R"({"error":"Not Found"})",
                                 deep,
                                 tooLarge,
                                 R"({"releases":"x"})",
                                 "{\"a\":1}"};
    for (const std::string& c : cases) {
        // Only the first 40 characters are traced, so the huge cases do not flood the output.
        SCOPED_TRACE(c.substr(0, 40));
        const LookUpAnswer a = ReadLookUpAnswer(c);
        EXPECT_FALSE(a.error.empty());
        EXPECT_TRUE(a.releases.empty());
    }
    // Members of the wrong type are taken as missing.
    const LookUpAnswer odd = ReadLookUpAnswer(
        R"({"releases":[1,{"title":5,"date":"19","media":[{"tracks":[{"length":-4},7]}]}]})");
    ASSERT_TRUE(odd.error.empty());
    ASSERT_EQ(odd.releases.size(), 1u);
    EXPECT_EQ(odd.releases[0].title, "");
    EXPECT_EQ(odd.releases[0].year, "");
    ASSERT_EQ(odd.releases[0].media.at(0).tracks.size(), 1u);
    EXPECT_EQ(odd.releases[0].media[0].tracks[0].lengthMs, 0);
}

}  // namespace
}  // namespace tavr

int main(int argc, char** argv) {
    // The QCoreApplication must exist before any test runs, because the sockets, timers and nested
    // event loops that the tests use rely on it.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
