#include "tray/MediaControls.h"

#include <unistd.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>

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
    new MprisPlayer(this);
    // One name per player process, as the media-player naming allows for several instances.
    service_ = "org.mpris.MediaPlayer2.tavrine";
    if (!bus.registerService(service_)) {
        service_ += QString(".instance%1").arg(::getpid());
        if (!bus.registerService(service_)) return;
    }
    registered_ = bus.registerObject(kPath, this);
    last_ = Properties();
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

QVariantMap MediaControls::Properties() {
    const MediaState m = player_.GetMediaState();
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
    };
}

void MediaControls::PanelChanged() {
    if (!registered_) return;
    const QVariantMap now = Properties();
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it)
        if (last_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    last_ = now;
    if (changed.isEmpty()) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    signal << QString("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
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
    controls_->door().Run([ms](Player& player) { player.MediaSeekBy(ms); });
    emit Seeked(Position());
}

void MprisPlayer::SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs) {
    // A position meant for a track that no longer plays is ignored.
    const MediaState m = controls_->State();
    if (trackId.path() != TrackId(m.track) || positionUs < 0 || positionUs > m.lengthMs * 1000)
        return;
    const std::int64_t ms = positionUs / 1000;
    controls_->door().Run([ms](Player& player) { player.MediaSeekTo(ms); });
    emit Seeked(Position());
}

void MprisPlayer::OpenUri(const QString&) {
    // No URI scheme is offered (SupportedUriSchemes is empty): the drive is the player's own
    // setting.
}

}  // namespace tavr
