// The client of the title service's web interface: asks for the releases that hold a disc by
// its disc ID, and by its table of contents when the ID is unknown. Everything runs on Qt's
// asynchronous network, so neither the window nor playback ever waits for the service.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <vector>

#include "disc/DiscId.h"
#include "editor/LookUpAnswer.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace tavr {

class Settings;

struct LookUpOptions {
    QUrl base{QStringLiteral("https://musicbrainz.org")};
    std::chrono::milliseconds timeout{20000};  // for the whole of one answer
    QByteArray userAgent;                      // names the program, its version and a contact
};

// The options tavr.ini gives: [LookUp] Server= (a mirror, or a test's own server) and
// Timeout= in seconds.
LookUpOptions LookUpOptionsFrom(const Settings& settings);
// Why this base URL is not asked, or empty when it may be: the service is reached over HTTPS,
// plain HTTP only on this machine's own loopback address.
QString LookUpServerProblem(const QUrl& base);

struct LookUpResult {
    enum class Kind { kFound, kNothing, kFailed } kind = Kind::kFailed;
    std::vector<LookUpRelease> releases;
    QString message;     // for the user when failed: what went wrong
    bool byToc = false;  // the releases came from the fuzzy search by table of contents
};

class LookUpClient : public QObject {
    Q_OBJECT
  public:
    explicit LookUpClient(LookUpOptions options, QObject* parent = nullptr);
    ~LookUpClient() override;

    // Asks for the disc; done is called once, later, from the event loop. A look-up still
    // running is abandoned first (its done is never called).
    void LookUp(const disc::DiscIds& ids, std::function<void(const LookUpResult&)> done);
    void Cancel();
    bool Busy() const { return busy_; }

    // The service allows one request a second from a program; Retry-After pushes it back.
    static constexpr std::chrono::milliseconds kRequestSpacing{1000};

  private:
    enum class Stage { kId, kToc };
    void Schedule();
    void Send();
    void Finish(QNetworkReply* reply);
    void Fail(const QString& message);
    void Done(LookUpResult result);

    LookUpOptions options_;
    QNetworkAccessManager* network_;
    QPointer<QNetworkReply> reply_;
    QTimer wait_, deadline_;
    disc::DiscIds ids_;
    Stage stage_ = Stage::kId;
    QByteArray body_;
    QString abortReason_;
    bool busy_ = false;
    std::function<void(const LookUpResult&)> done_;
};

}  // namespace tavr
