#include "tray/MediaControls.h"

#include <unistd.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include "playback/Player.h"
#include "ui/WindowDoor.h"

namespace tavr {

namespace {

const QString kPath = "/org/mpris/MediaPlayer2";

QString TrackId(std::int32_t track) {
    return track > 0 ? QString("/org/tavrine/track/%1").arg(track)
                     : QString("/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

}  // namespace

MediaControls::MediaControls(WindowDoor& door, Player& player) : door_(door), player_(player) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    new MprisRoot(this);
    adaptor_ = new MprisPlayer(this);
    // One name per player process, as the media-player naming allows for several instances.
    service_ = "org.mpris.MediaPlayer2.tavrine";
    if (!bus.registerService(service_)) {
        service_ += QString(".instance%1").arg(::getpid());
        if (!bus.registerService(service_)) return;
    }
    registered_ = bus.registerObject(kPath, this);
    const MediaState m = player_.GetMediaState();
    last_ = Properties(m);
    TellJumps(m);
}

MediaControls::~MediaControls() {
    if (!registered_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kPath);
    bus.unregisterService(service_);
}

MediaState MediaControls::State() {
    return player_.GetMediaState();
}

QString MediaControls::PlaybackStatus(const MediaState& m) {
    switch (m.status) {
        case MediaStatus::Playing:
            return "Playing";
        case MediaStatus::Paused:
            return "Paused";
        case MediaStatus::Stopped:
            break;
    }
    return "Stopped";
}

QVariantMap MediaControls::Metadata(const MediaState& m) {
    QVariantMap map;
    map["mpris:trackid"] = QVariant::fromValue(QDBusObjectPath(TrackId(m.track)));
    if (m.track <= 0) return map;
    map["mpris:length"] = static_cast<qlonglong>(m.lengthMs * 1000);
    map["xesam:trackNumber"] = m.track;
    if (!m.title.empty()) map["xesam:title"] = QString::fromStdString(m.title);
    if (!m.album.empty()) map["xesam:album"] = QString::fromStdString(m.album);
    if (!m.artist.empty()) map["xesam:artist"] = QStringList{QString::fromStdString(m.artist)};
    return map;
}

QVariantMap MediaControls::Properties(const MediaState& m) {
    const bool can = m.hasDisc;
    return {
        {"PlaybackStatus", PlaybackStatus(m)},
        {"LoopStatus", m.loop ? "Playlist" : "None"},
        {"Shuffle", m.shuffle},
        {"Metadata", Metadata(m)},
        {"CanGoNext", can},
        {"CanGoPrevious", can},
        {"CanPlay", can},
        {"CanPause", can},
        {"CanSeek", can},
        {"Volume", m.volume.value_or(1.0)},
    };
}

void MediaControls::PanelChanged() {
    if (!registered_) return;
    const MediaState m = player_.GetMediaState();
    const QVariantMap now = Properties(m);
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it)
        if (last_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    last_ = now;
    if (!changed.isEmpty()) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, "org.freedesktop.DBus.Properties",
                                                         "PropertiesChanged");
        signal << QString("org.mpris.MediaPlayer2.Player") << changed << QStringList();
        QDBusConnection::sessionBus().send(signal);
    }
    TellJumps(m);
}

void MediaControls::TellJumps(const MediaState& m) {
    // The panel changes at least at every status tick, so the play has gone on for a moment
    // since the last look; the slack covers the time a reply from the device takes on a busy
    // machine, and is far below the smallest skip (10 seconds) or a track change.
    constexpr std::int64_t kSlackMs = 1500;
    const bool playing = m.status == MediaStatus::Playing;
    const std::int64_t ran = sinceLast_.isValid() && wasPlaying_ ? sinceLast_.elapsed() : 0;
    sinceLast_.start();
    bool jumped = seekAsked_;
    if (positionKnown_ && m.track > 0) {
        // Playing on, the position moves with the clock; paused or stopped, it stands; a play
        // that has just ended stands somewhere between.
        const std::int64_t earliest =
            (wasPlaying_ && playing ? lastDiscPosition_ + ran : lastDiscPosition_) - kSlackMs;
        const std::int64_t latest = lastDiscPosition_ + ran + kSlackMs;
        jumped = jumped || m.discPositionMs < earliest || m.discPositionMs > latest;
    }
    seekAsked_ = false;
    positionKnown_ = m.track > 0;
    wasPlaying_ = playing;
    lastDiscPosition_ = m.discPositionMs;
    if (jumped && m.track > 0 && adaptor_) emit adaptor_->Seeked(m.positionMs * 1000);
}

void MediaControls::RefuseCall(const QString& why) {
    if (calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, why);
}

MprisRoot::MprisRoot(MediaControls* controls)
    : QDBusAbstractAdaptor(controls), controls_(controls) {}

void MprisRoot::Raise() {
    controls_->door().SwitchPlayer(0);
}

void MprisRoot::Quit() {
    controls_->door().Run([](Player& player) { player.MenuRemoteExit(); });
}

MprisPlayer::MprisPlayer(MediaControls* controls)
    : QDBusAbstractAdaptor(controls), controls_(controls) {}

void MprisPlayer::Control(Transport code) {
    controls_->door().Run([code](Player& player) { player.CDControl(code); });
}

QString MprisPlayer::LoopStatus() {
    return controls_->State().loop ? "Playlist" : "None";
}

void MprisPlayer::SetLoopStatus(const QString& status) {
    // A track repeating on its own is no play mode of this player; it stays as it is.
    if (status != "Playlist" && status != "None") return;
    const bool on = status == "Playlist";
    controls_->door().Run([on](Player& player) { player.MediaLoop(on); });
}

bool MprisPlayer::Shuffle() {
    return controls_->State().shuffle;
}

void MprisPlayer::SetShuffle(bool on) {
    controls_->door().Run([on](Player& player) { player.MediaShuffle(on); });
}

double MprisPlayer::Volume() {
    return controls_->State().volume.value_or(1.0);
}

void MprisPlayer::SetVolume(double volume) {
    controls_->door().Run([volume](Player& player) { player.MediaVolume(volume); });
}

qlonglong MprisPlayer::Position() {
    return controls_->State().positionMs * 1000;
}

bool MprisPlayer::CanPlay() {
    return controls_->State().hasDisc;
}

void MprisPlayer::PlayPause() {
    // Pause pauses a playing disc and resumes a paused one; a stopped disc starts with Play.
    const MediaStatus status = controls_->State().status;
    Control(status == MediaStatus::Stopped ? Transport::kPlay : Transport::kPause);
}

void MprisPlayer::Play() {
    if (controls_->State().status != MediaStatus::Playing) Control(Transport::kPlay);
}

void MprisPlayer::Pause() {
    if (controls_->State().status == MediaStatus::Playing) Control(Transport::kPause);
}

void MprisPlayer::Stop() {
    Control(Transport::kStop);
}

void MprisPlayer::Next() {
    Control(Transport::kNext);
}

void MprisPlayer::Previous() {
    Control(Transport::kPrevious);
}

void MprisPlayer::Seek(qlonglong offsetUs) {
    const std::int64_t ms = offsetUs / 1000;
    controls_->SeekAsked();
    controls_->door().Run([ms](Player& player) { player.MediaSeekBy(ms); });
}

void MprisPlayer::SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs) {
    // A position meant for a track that no longer plays is ignored.
    const MediaState m = controls_->State();
    if (trackId.path() != TrackId(m.track) || positionUs < 0 || positionUs > m.lengthMs * 1000)
        return;
    const std::int64_t ms = positionUs / 1000;
    controls_->SeekAsked();
    controls_->door().Run([ms](Player& player) { player.MediaSeekTo(ms); });
}

std::optional<std::string> DiscImagePath(const QString& uri) {
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    // Another machine's file is no file of ours, whatever its path says.
    if (!url.host().isEmpty() && url.host() != "localhost") return std::nullopt;
    QUrl here = url;
    here.setHost(QString());
    const QString path = here.toLocalFile();
    if (!QDir::isAbsolutePath(path)) return std::nullopt;
    // A NUL or a line end decoded from %00 or %0A would cut the name short or put a false line
    // into the session log; no image is named like that.
    for (const QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;
    static const QStringList kImages = {"cue", "toc", "nrg"};
    const QFileInfo file(path);
    if (!kImages.contains(file.suffix().toLower())) return std::nullopt;
    // Followed through links to what is opened: a regular file, not a FIFO or a device.
    if (!file.isFile() || !file.isReadable()) return std::nullopt;
    // Handed on as it was checked: a lexical clean-up could name another file than the one
    // the system resolves through a link and "..".
    return path.toStdString();
}

void MprisPlayer::OpenUri(const QString& uri) {
    const std::optional<std::string> path = DiscImagePath(uri);
    if (!path) {
        controls_->RefuseCall(
            "Not a disc image on this machine (file:// URI of a .cue, .toc or "
            ".nrg file): " +
            uri);
        return;
    }
    controls_->door().Run([image = *path](Player& player) { player.OpenDiscImage(image); });
}

}  // namespace tavr
