/*
 * Turns the rip command's output lines into RipLine events and folds them into the RipProgress
 * state that the rip window shows, and formats the speed and time left for display. ParseRipLine
 * accepts a line only if its verb is known and every number is a whole, non-negative word. Take
 * then applies each event in the order the lines came, with no reset between them. SecondsLeft and
 * the two text helpers read that state only.
 */
#include "ui/RipProgress.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tavr {

namespace {

// Splits off the first blank-separated word; the rest starts after the one blank.
std::string_view NextWord(std::string_view& rest) {
    // With no blank the word is the whole rest and rest becomes empty. Two blanks in a row give an
    // empty word, which ReadNumber rejects.
    const std::size_t blank = rest.find(' ');
    const std::string_view word = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    return word;
}

// Serves int, int64 and double alike. The whole word must be consumed, so "12x" fails, and a
// negative or NaN value fails the final comparison.
template <typename Number>
bool ReadNumber(std::string_view word, Number& value) {
    if (word.empty()) return false;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size() && value >= 0;
}

}  // namespace

std::optional<RipLine> ParseRipLine(std::string_view line) {
    // A command writing CRLF line ends still parses.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view rest = line;
    const std::string_view verb = NextWord(rest);
    RipLine parsed;
    if (verb == "disc") {
        parsed.kind = RipLine::Kind::kDisc;
        // For example "disc 3 120 /music/A B" gives 3 tracks, 120 frames and the folder "/music/A
        // B".
        if (!ReadNumber(NextWord(rest), parsed.tracks) ||
            !ReadNumber(NextWord(rest), parsed.discFrames))
            return std::nullopt;
        parsed.text = rest;
        return parsed;
    }
    if (verb == "progress") {
        parsed.kind = RipLine::Kind::kProgress;
        // Exactly six numbers and nothing after them. An infinite speed passes ReadNumber, so
        // isfinite rejects it here.
        if (!ReadNumber(NextWord(rest), parsed.track) ||
            !ReadNumber(NextWord(rest), parsed.trackDone) ||
            !ReadNumber(NextWord(rest), parsed.trackFrames) ||
            !ReadNumber(NextWord(rest), parsed.discDone) ||
            !ReadNumber(NextWord(rest), parsed.discFrames) ||
            !ReadNumber(NextWord(rest), parsed.speed) || !rest.empty() ||
            !std::isfinite(parsed.speed))
            return std::nullopt;
        return parsed;
    }
    if (verb == "track") {
        parsed.kind = RipLine::Kind::kTrack;
        if (!ReadNumber(NextWord(rest), parsed.track)) return std::nullopt;
        parsed.text = rest;
        return parsed;
    }
    // Neither needs any text: "done" alone keeps the folder told by the disc line.
    if (verb == "done" || verb == "error") {
        parsed.kind = verb == "done" ? RipLine::Kind::kDone : RipLine::Kind::kError;
        parsed.text = rest;
        return parsed;
    }
    return std::nullopt;
}

void RipProgress::Take(const RipLine& line) {
    switch (line.kind) {
        case RipLine::Kind::kDisc:
            // A later disc line replaces the totals and folder, but not files_ or the track
            // figures.
            tracks_ = line.tracks;
            discFrames_ = line.discFrames;
            folder_ = line.text;
            break;
        case RipLine::Kind::kProgress:
            track_ = line.track;
            trackDone_ = line.trackDone;
            trackFrames_ = line.trackFrames;
            discDone_ = line.discDone;
            discFrames_ = line.discFrames;
            speed_ = line.speed;
            break;
        case RipLine::Kind::kTrack:
            // The track's file is written whole: its bar is full whatever the last progress said.
            if (line.track == track_) trackDone_ = trackFrames_;
            files_.push_back(line.text);
            break;
        case RipLine::Kind::kDone:
            done_ = true;
            if (!line.text.empty()) folder_ = line.text;
            // Fills the disc bar even if the last progress line fell short.
            discDone_ = discFrames_;
            break;
        case RipLine::Kind::kError:
            // Does not set done_: whether the rip failed is decided by the command's exit, not by
            // this line.
            error_ = line.text;
            break;
    }
}

std::optional<std::int64_t> RipProgress::SecondsLeft() const {
    if (!speed_ || *speed_ <= 0) return std::nullopt;
    // Done beyond the total counts as nothing left rather than a negative time.
    const std::int64_t frames = discFrames_ > discDone_ ? discFrames_ - discDone_ : 0;
    // For example 30000 frames, 7500 done, speed 4.0: 22500 / 75 = 300 s, / 4 = 75 s. With 22501
    // frames the result is 75.003, rounded up to 76.
    return static_cast<std::int64_t>(
        std::ceil(static_cast<double>(frames) / kFramesPerSecond / *speed_));
}

std::string SpeedText(double speed) {
    // The command's own notation, whatever the desktop's locale.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, speed, std::chars_format::fixed, 1);
    // Appends the multiplication sign in UTF-8 after the one decimal, e.g. 12.44 gives "12.4" and
    // the sign.
    return std::string(text, end.ptr) + "\u00D7";
}

std::string TimeLeftText(std::int64_t seconds) {
    char text[32];
    // 3725 gives "1:02:05", and 125 gives "2:05". Below an hour the minutes are not zero-padded.
    if (seconds >= 3600) {
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

}  // namespace tavr
