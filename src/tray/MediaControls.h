// The player on the desktop's media controls: the MPRIS interfaces on the session bus, so
// media keys, desktop widgets and playerctl drive it. Every call is one action through the
// window door on the engine entry the buttons use (CDControl, SetPlayMode), so the session log
// shows what a click would show.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <string>

#include "playback/Player.h"
#include "playback/Transport.h"
#include "ui/PlayerShell.h"

namespace tavr {

class Player;
class WindowDoor;
class MprisPlayer;

// The adaptors' calls run in the context of this object, which answers for them.
class MediaControls : public QObject, public PanelFollower, protected QDBusContext {
    Q_OBJECT
  public:
    MediaControls(WindowDoor& door, Player& player);
    ~MediaControls() override;

    // False when there is no session bus or the name is taken: the player runs on without.
    bool Registered() const { return registered_; }

    void PanelChanged() override;
    // A seek was asked for: Seeked follows the action, however short the move.
    void SeekAsked() { seekAsked_ = true; }
    // The call being served is answered with an error, when it came over the bus.
    void RefuseCall(const QString& why);

    // What the adaptors read and do.
    WindowDoor& door() { return door_; }
    static QVariantMap Metadata(const MediaState& m);
    static QString PlaybackStatus(const MediaState& m);
    MediaState State();

  private:
    static QVariantMap Properties(const MediaState& m);
    // Tells the desktop's controls, with Seeked, of every move of the position that is not
    // the play going on: a track chosen (Next, Previous, the grid, the end of a play), a skip,
    // a seek, a new disc. They keep counting the position on their own between signals.
    void TellJumps(const MediaState& m);

    WindowDoor& door_;
    Player& player_;
    MprisPlayer* adaptor_ = nullptr;
    bool registered_ = false;
    QVariantMap last_;
    QString service_;
    bool seekAsked_ = false;
    bool positionKnown_ = false;
    bool wasPlaying_ = false;
    std::int64_t lastDiscPosition_ = 0;
    QElapsedTimer sinceLast_;
};

// org.mpris.MediaPlayer2
class MprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
  public:
    explicit MprisRoot(MediaControls* controls);
    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return "Tavrine"; }
    QString DesktopEntry() const { return "org.tavrine.Tavrine"; }  // the .desktop file's name
    // Disc images on this machine: cue sheets, cdrdao tables of contents (and Nero images,
    // which have no type of their own).
    QStringList SupportedUriSchemes() const { return {"file"}; }
    QStringList SupportedMimeTypes() const {
        return {"application/x-cue", "application/x-cdrdao-toc"};
    }

  public slots:
    void Raise();
    void Quit();

  private:
    MediaControls* controls_;
};

// The local disc image a URI names: a file:// URI of this machine whose path is a regular
// file with the name of an image the drive takes (.cue, .toc, .nrg). Anything else, a remote
// URI, a directory or device, a name with control characters, gives nothing.
std::optional<std::string> DiscImagePath(const QString& uri);

// org.mpris.MediaPlayer2.Player
class MprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
    Q_PROPERTY(bool Shuffle READ Shuffle WRITE SetShuffle)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(bool CanGoNext READ CanPlay)
    Q_PROPERTY(bool CanGoPrevious READ CanPlay)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPlay)
    Q_PROPERTY(bool CanSeek READ CanPlay)
    Q_PROPERTY(bool CanControl READ CanControl)
  public:
    explicit MprisPlayer(MediaControls* controls);
    QString PlaybackStatus() { return MediaControls::PlaybackStatus(controls_->State()); }
    QString LoopStatus();
    void SetLoopStatus(const QString& status);
    bool Shuffle();
    void SetShuffle(bool on);
    QVariantMap Metadata() { return MediaControls::Metadata(controls_->State()); }
    qlonglong Position();
    double Rate() const { return 1.0; }
    void SetRate(double) {}
    // The CD output's gain, as the volume bars of device 0 set it.
    double Volume();
    void SetVolume(double volume);
    bool CanPlay();
    bool CanControl() const { return true; }

  public slots:
    void PlayPause();
    void Play();
    void Pause();
    void Stop();
    void Next();
    void Previous();
    void Seek(qlonglong offsetUs);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs);
    void OpenUri(const QString& uri);

  signals:
    void Seeked(qlonglong positionUs);

  private:
    void Control(Transport code);
    MediaControls* controls_;
};

}  // namespace tavr
