// The player as the desktop's media controls see it: what plays, where, and the two moves
// those controls make that no button makes (a seek to a point, a shuffle or loop switch).
// Everything else they do is a transport command or a play-mode change like a button's.
#include <algorithm>
#include <cmath>

#include "common/Text.h"
#include "playback/Player.h"

namespace tavr {

MediaState Player::GetMediaState() {
    MediaState m;
    const DiscRecord& disc = state_.CurrentDisc;
    const std::int32_t mode = device_.Mode();
    // A pause stops the drive at once, but Paused is set only when its Done arrives: until
    // then the drive stopped by "pause" is paused already, or the desktop would be told
    // "Stopped" and then "Paused" of one press.
    const bool pausing = (mode == kModeStop || mode == kModePause) && device_.Command() == "pause";
    if (mode == kModePlay)
        m.status = MediaStatus::Playing;
    else if (state_.Paused != kFalse || pausing)
        m.status = MediaStatus::Paused;
    m.hasDisc = state_.DiscPresent != kFalse && disc.SafeTrackCount() > 0;
    m.track = m.hasDisc ? std::clamp(state_.CurrentTrack, 0, disc.SafeTrackCount()) : 0;
    if (m.track > 0) {
        m.title = disc.TrackTitle(m.track);
        m.album = TrimText(disc.CDTitle);
        m.artist = disc.TrackArtist(m.track);
        if (m.artist.empty()) m.artist = TrimText(disc.CDArtist);
        m.lengthMs = disc.TrackLength(m.track);
        if (mode == kModePlay || mode == kModeStop) {
            m.discPositionMs = device_.Position();
            m.positionMs = std::max<std::int64_t>(0, m.discPositionMs - disc.TrackStart(m.track));
        }
    }
    const PlayModeTraits* traits = StoredTraits(disc.PlayMode);
    m.shuffle = traits && traits->random;
    m.loop = disc.PlayCycle != 0;
    if (const auto gain = TryReadVolume(kCdGainDevice))
        m.volume = std::max(LeftOf(*gain), RightOf(*gain)) / 65535.0;
    return m;
}

void Player::MediaVolume(double volume) {
    if (!(volume >= 0.0)) volume = 0.0;  // NaN as well
    volume = std::min(volume, 1.0);
    const auto gain = TryReadVolume(kCdGainDevice);
    if (!gain) return;
    // The louder channel takes the volume and the other follows by its share, so the balance
    // stays as the Mixer set it.
    const double left = LeftOf(*gain), right = RightOf(*gain);
    const double louder = std::max(left, right);
    const double target = volume * 65535.0;
    const auto channel = [&](double now) {
        const double value = louder > 0 ? now / louder * target : target;
        return static_cast<std::uint16_t>(std::clamp(std::lround(value), 0L, 65535L));
    };
    aux_->SetVolume(kCdGainDevice, VolumeWord(channel(left), channel(right)));
    // Every bar of the CD's gain shows it; the main bar first, when it is one of them.
    for (int line = kMainVolumeLine; line >= 0; --line) {
        if (state_.DisplayLine[static_cast<std::size_t>(line)] == kCdGainDevice) {
            RefreshVolume(line);
            break;
        }
    }
}

void Player::MediaSeekTo(std::int64_t msInTrack) {
    // As the skip buttons: only a playing disc moves, and only as far as the play mode lets it.
    if (device_.Mode() != kModePlay || state_.CurrentTrack <= 0) return;
    const DiscRecord& disc = state_.CurrentDisc;
    // A point right at the track's start counts as inside the track.
    const std::int64_t target =
        disc.TrackStart(state_.CurrentTrack) + std::max<std::int64_t>(msInTrack, 1);
    Log("  Media: Seek: To " +
        LogNumber(static_cast<std::int32_t>(std::clamp<std::int64_t>(target, 0, INT32_MAX))) +
        " PlayMode: " + LogNumber(disc.PlayMode));
    if (!SkipAllowed(target)) return;
    device_.SetFrom(static_cast<std::int32_t>(target));
    RestartPlay();
}

void Player::MediaSeekBy(std::int64_t offsetMs) {
    if (device_.Mode() != kModePlay || state_.CurrentTrack <= 0) return;
    const std::int64_t position = device_.Position();
    MediaSeekTo(position + offsetMs - state_.CurrentDisc.TrackStart(state_.CurrentTrack));
}

void Player::MediaShuffle(bool on) {
    // The random twin of each ordered mode, and back; Single shuffles as All Random.
    const auto mode = PlayModeOf(state_.CurrentDisc.PlayMode);
    if (on == (mode && TraitsOf(*mode).random)) return;
    PlayMode target = PlayMode::kAllRandom;
    if (mode) {
        switch (*mode) {
            case PlayMode::kSingle:
            case PlayMode::kAllInOrder:
                target = PlayMode::kAllRandom;
                break;
            case PlayMode::kAllRandom:
                target = PlayMode::kAllInOrder;
                break;
            case PlayMode::kSelectedInOrder:
                target = PlayMode::kSelectedRandom;
                break;
            case PlayMode::kSelectedRandom:
                target = PlayMode::kSelectedInOrder;
                break;
        }
    }
    SetPlayMode(target);
}

void Player::MediaLoop(bool on) {
    if (on != (state_.CurrentDisc.PlayCycle != 0)) ToggleCycle();
}

std::int16_t Player::OpenDiscImage(const std::string& path) {
    // The path comes from another program: a line end in it must not forge a log line.
    std::string shown = path;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    Log("Media: Open: " + shown);
    const std::int16_t error = device_.LoadDiscImage(path);
    if (error != 0) {
        Log("  Media: Open: Not loaded; Error " + LogNumber(error));
        return error;
    }
    if (state_.DiscPresent != kFalse) {
        Log("  Media: Open: Disc changed, so clear display (EmptyCD)");
        EmptyCD();
    }
    Log("  Media: Open: New Disc Present, so ReadNewCD");
    ReadNewCD();
    return 0;
}

}  // namespace tavr
