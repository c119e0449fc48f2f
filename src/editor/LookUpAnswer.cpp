/*
 * Turns the text of a lookup service's JSON answer into releases, media and tracks.
 * ReadLookUpAnswer checks the size and the nesting before parsing, then reads either a list of
 * releases or a single CD stub. The helpers Text, Number, Member and Credit read one field each
 * and give empty text, 0 or a null value when the key is missing or holds another type, so a
 * partial answer still yields what it has. MediumFor then picks, from a release, the medium that
 * belongs to the disc in the drive.
 */
#include "editor/LookUpAnswer.h"

#include <nlohmann/json.hpp>

namespace tavr {

namespace {

using nlohmann::json;

// The reader of JSON recurses once per level: a deep enough nest of brackets would use up the
// stack before any limit of ours is reached, so nesting is measured first.
constexpr int kMaxDepth = 32;

// Counts open brackets outside strings only: in ["[[[["] the depth reaches 1, not 5. Closers with
// no opener drive the depth below zero; such text is left for the parser to reject.
bool NestingWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // A backslash makes the next character plain, so an escaped quote does not end the
            // string and the brackets after it stay uncounted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// Texts are cut to what a person could have typed: a service gone wrong must not fill the
// window with megabytes.
constexpr std::size_t kMaxText = 1024;

// Anything but an object, or a key holding a number or null, gives empty text.
std::string Text(const json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    std::string text = it->get<std::string>();
    if (text.size() > kMaxText) text.resize(kMaxText);
    return text;
}

int Number(const json& object, const char* key) {
    if (!object.is_object()) return 0;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return 0;
    const auto value = it->get<std::int64_t>();
    // Only whole numbers from 0 to 2^31-1 are kept: -1, 3000000000 and 2.5 all read as 0.
    return value < 0 || value > 0x7fffffff ? 0 : static_cast<int>(value);
}

// The shared null lets lookups chain, as in Member(Member(t, "recording"), "artist-credit"),
// without a check at each step: a missing outer member returns null, and a null is not an object.
const json& Member(const json& object, const char* key) {
    static const json kNull;
    if (!object.is_object()) return kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

// "A & B feat. C": the names of a credit joined by their join phrases.
std::string Credit(const json& credit) {
    std::string text;
    if (!credit.is_array()) return text;
    for (const json& part : credit) {
        text += Text(part, "name");
        text += Text(part, "joinphrase");
        // Stops joining once past the limit, so a credit of many parts costs no more than a little
        // over 1024 bytes before the cut.
        if (text.size() > kMaxText) break;
    }
    if (text.size() > kMaxText) text.resize(kMaxText);
    return text;
}

LookUpRelease ReadRelease(const json& r) {
    LookUpRelease release;
    release.id = Text(r, "id");
    release.title = Text(r, "title");
    release.artist = Credit(Member(r, "artist-credit"));
    const std::string date = Text(r, "date");
    // The year is taken only when the first four characters are digits: "1999-05-01" gives "1999",
    // while "199" or "c.1999" give none.
    if (date.size() >= 4 && date.find_first_not_of("0123456789") >= 4)
        release.year = date.substr(0, 4);
    release.country = Text(r, "country");
    release.barcode = Text(r, "barcode");
    const json& labels = Member(r, "label-info");
    // The first label entry that has a non-empty name wins; later ones are read but not kept.
    if (labels.is_array())
        for (const json& info : labels)
            if (release.label.empty()) release.label = Text(Member(info, "label"), "name");
    const json& group = Member(r, "release-group");
    const json& secondary = Member(group, "secondary-types");
    if (secondary.is_array())
        for (const json& type : secondary)
            release.compilation =
                release.compilation || (type.is_string() && type == "Compilation");
    const json& media = Member(r, "media");
    if (!media.is_array()) return release;
    // True when any track's artist differs from the release's; together with a "Compilation"
    // secondary type it marks the release compiled.
    bool creditsDiffer = false;
    for (const json& m : media) {
        if (!m.is_object()) continue;
        LookUpMedium medium;
        medium.position = Number(m, "position");
        medium.format = Text(m, "format");
        const json& discs = Member(m, "discs");
        if (discs.is_array())
            for (const json& d : discs)
                if (const std::string id = Text(d, "id"); !id.empty()) medium.discIds.push_back(id);
        const json& tracks = Member(m, "tracks");
        if (tracks.is_array()) {
            for (const json& t : tracks) {
                if (!t.is_object()) continue;
                LookUpTrack track;
                track.position = Number(t, "position");
                track.title = Text(t, "title");
                // The track's own title comes first, then the recording's.
                if (track.title.empty()) track.title = Text(Member(t, "recording"), "title");
                track.artist = Credit(Member(t, "artist-credit"));
                if (track.artist.empty())
                    track.artist = Credit(Member(Member(t, "recording"), "artist-credit"));
                // A track with no credit of its own or of its recording takes the release artist,
                // so it never counts as differing.
                if (track.artist.empty()) track.artist = release.artist;
                creditsDiffer = creditsDiffer || track.artist != release.artist;
                track.lengthMs = Number(t, "length");
                medium.tracks.push_back(std::move(track));
            }
        }
        release.media.push_back(std::move(medium));
    }
    release.compilation = release.compilation || creditsDiffer;
    return release;
}

// A CD stub: a title, an artist and a list of tracks a user entered for an unknown disc.
LookUpRelease ReadStub(const json& s) {
    LookUpRelease release;
    release.stub = true;
    release.id = Text(s, "id");
    release.title = Text(s, "title");
    release.artist = Text(s, "artist");
    release.barcode = Text(s, "barcode");
    LookUpMedium medium;
    medium.position = 1;
    if (!release.id.empty()) medium.discIds.push_back(release.id);
    const json& tracks = Member(s, "tracks");
    if (tracks.is_array()) {
        // Positions follow the order of the track objects from 1; entries that are not objects are
        // skipped without using a number.
        int position = 0;
        for (const json& t : tracks) {
            if (!t.is_object()) continue;
            LookUpTrack track;
            track.position = ++position;
            track.title = Text(t, "title");
            track.artist = Text(t, "artist");
            if (track.artist.empty()) track.artist = release.artist;
            release.compilation = release.compilation || track.artist != release.artist;
            track.lengthMs = Number(t, "length");
            medium.tracks.push_back(std::move(track));
        }
    }
    release.media.push_back(std::move(medium));
    return release;
}

}  // namespace

// A disc id match wins; otherwise a release with one medium gives that medium; otherwise the first
// medium whose track count equals trackCount. With two media of 12 and 10 tracks and no ids,
// trackCount 10 picks the second, and 11 gives nullptr.
const LookUpMedium* LookUpRelease::MediumFor(std::string_view discId, int trackCount) const {
    for (const LookUpMedium& m : media)
        for (const std::string& id : m.discIds)
            if (id == discId) return &m;
    if (media.size() == 1) return &media.front();
    for (const LookUpMedium& m : media)
        if (static_cast<int>(m.tracks.size()) == trackCount) return &m;
    return nullptr;
}

LookUpAnswer ReadLookUpAnswer(std::string_view text) {
    LookUpAnswer answer;
    // The size is checked first, so neither the nesting scan nor the parser reads an oversized
    // answer.
    if (text.size() > kMaxLookUpAnswerBytes) {
        answer.error = "the answer is too large";
        return answer;
    }
    if (!NestingWithin(text, kMaxDepth)) {
        answer.error = "the answer is nested too deeply";
        return answer;
    }
    // With exceptions off, invalid text yields a discarded value instead of a throw.
    const json root = json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        answer.error = "the answer is not the service's JSON";
        return answer;
    }
    if (const std::string error = Text(root, "error"); !error.empty()) {
        answer.error = "the service says: " + error;
        return answer;
    }
    const json& releases = Member(root, "releases");
    if (releases.is_array()) {
        for (const json& r : releases)
            if (r.is_object()) answer.releases.push_back(ReadRelease(r));
    } else if (Member(root, "tracks").is_array() || root.contains("track-count")) {
        answer.releases.push_back(ReadStub(root));
    } else {
        answer.error = "the answer names no release";
    }
    return answer;
}

}  // namespace tavr
