/*
 * Runs one look-up at a time as a small state machine on Qt's event loop. LookUp resets the state
 * and calls Schedule, and the wait_ timer holds the request until the program-wide next allowed
 * time. Send issues a GET by disc ID, and Finish turns the reply into a LookUpResult; on a 404 by
 * ID, Finish switches stage_ to the table-of-contents search and schedules again. Results reach
 * the caller only through Fail and Done, which clear busy_ and call the stored done_ at most once,
 * while Cancel stops both timers and detaches the reply. NextAllowed is shared by every client,
 * and deadline_ aborts a reply that runs past the timeout.
 */
#include "editor/LookUpClient.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <algorithm>

#include "shell/Settings.h"

#ifndef TAVR_VERSION
// Used when the build gives no version, so the User-Agent still has a program token.
#define TAVR_VERSION "0"
#endif
#ifndef TAVR_CONTACT_URL
// An empty contact leaves the part in parentheses out of the User-Agent, as LookUpOptionsFrom
// shows.
#define TAVR_CONTACT_URL ""
#endif

namespace tavr {

namespace {

using Clock = std::chrono::steady_clock;

// One schedule for the whole program: the service counts requests per program, not per window.
Clock::time_point& NextAllowed() {
    // A default time_point is the clock's epoch, so the first request of the program is sent at
    // once.
    static Clock::time_point next{};
    return next;
}

// Asks the service to include recordings, artist credits, labels and release groups in its answer,
// which is where the track titles, artists, label and release-group type come from.
constexpr const char* kIncludes = "recordings+artist-credits+labels+release-groups";

// Retry-After as seconds (the service sends seconds), at most a minute; 0 when absent.
int RetryAfterSeconds(const QNetworkReply& reply) {
    bool ok = false;
    // A Retry-After given as a date fails toInt and counts as absent, as do 0 and negative values.
    // For example, 120 becomes 60 and 5 stays 5.
    const int s = reply.rawHeader("Retry-After").trimmed().toInt(&ok);
    return ok && s > 0 ? std::min(s, 60) : 0;
}

}  // namespace

LookUpOptions LookUpOptionsFrom(const Settings& settings) {
    LookUpOptions options;
    const std::string server = settings.ReadSetting("LookUp", "Server");
    // An empty Server keeps the default base. Any other value is taken as given, and
    // LookUpServerProblem judges it at each LookUp.
    if (!server.empty()) options.base = QUrl(QString::fromStdString(server));
    bool ok = false;
    const int seconds =
        QString::fromStdString(settings.ReadSetting("LookUp", "Timeout")).toInt(&ok);
    // A Timeout that is not a number, or outside 1 to 600 seconds, keeps the 20-second default.
    // For example, Timeout=30 gives 30000 ms.
    if (ok && seconds > 0 && seconds <= 600) options.timeout = std::chrono::seconds(seconds);
    // The service asks every program to name itself and where its makers can be reached.
    options.userAgent = QByteArray("Tavrine/") + TAVR_VERSION;
    const QByteArray contact = TAVR_CONTACT_URL;
    if (!contact.isEmpty()) options.userAgent += " ( " + contact + " )";
    return options;
}

QString LookUpServerProblem(const QUrl& base) {
    // A URL with no host, such as a bare word parsed as a relative path, is refused before its
    // scheme is looked at.
    if (!base.isValid() || base.host().isEmpty())
        return QStringLiteral("The look-up server \"%1\" is not a web address.")
            .arg(base.toString());
    if (base.scheme() == QLatin1String("https")) return {};
    const QHostAddress host(base.host());
    if (base.scheme() == QLatin1String("http") &&
        (host.isLoopback() || base.host() == QLatin1String("localhost")))
        return {};
    return QStringLiteral("The look-up server \"%1\" is not reached over HTTPS.")
        .arg(base.toString());
}

LookUpClient::LookUpClient(LookUpOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), network_(new QNetworkAccessManager(this)) {
    // Single-shot: each Schedule starts the timer anew for exactly one send.
    wait_.setSingleShot(true);
    // A coarse timer may fire up to 5 % early, which would send before the server's
    // Retry-After or the one-a-second spacing has passed.
    wait_.setTimerType(Qt::PreciseTimer);
    deadline_.setSingleShot(true);
    // Another client may have moved NextAllowed forward while this timer ran, so the timer then
    // waits again instead of sending early.
    connect(&wait_, &QTimer::timeout, this, [this] {
        if (Clock::now() < NextAllowed())
            Schedule();
        else
            Send();
    });
    // The abort makes the reply finish with an error, and Finish then shows this reason instead of
    // the network error. For example, a 20000 ms timeout reads as 20 seconds.
    connect(&deadline_, &QTimer::timeout, this, [this] {
        abortReason_ = QStringLiteral("The look-up server gave no answer within %1 seconds.")
                           .arg(options_.timeout.count() / 1000.0);
        if (reply_) reply_->abort();
    });
}

LookUpClient::~LookUpClient() {
    // done_ is cleared first, so nothing reaches the owner while this object is being destroyed.
    // Cancel then detaches and aborts any reply.
    done_ = nullptr;
    Cancel();
}

void LookUpClient::LookUp(const disc::DiscIds& ids, std::function<void(const LookUpResult&)> done) {
    // A look-up still running loses its reply, and its done is overwritten without being called.
    Cancel();
    ids_ = ids;
    done_ = std::move(done);
    stage_ = Stage::kId;
    busy_ = true;
    if (const QString problem = LookUpServerProblem(options_.base); !problem.isEmpty()) {
        // Reported from the event loop, as every other answer is.
        QTimer::singleShot(0, this, [this, problem] { Fail(problem); });
        return;
    }
    Schedule();
}

void LookUpClient::Cancel() {
    // Stopping wait_ keeps a scheduled send from firing later.
    wait_.stop();
    deadline_.stop();
    busy_ = false;
    // The reply is cleared and disconnected before abort, because aborting ends the reply, and
    // Finish must not turn an abandoned look-up into a Fail.
    if (reply_) {
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void LookUpClient::Schedule() {
    const auto now = Clock::now();
    // A NextAllowed already in the past gives zero, so wait_ fires on the next event-loop turn.
    // Rounding up to whole milliseconds keeps the wait from ending a fraction short.
    const auto wait = std::max(NextAllowed() - now, Clock::duration::zero());
    wait_.start(std::chrono::ceil<std::chrono::milliseconds>(wait));
}

void LookUpClient::Send() {
    QUrl url = options_.base;
    QString path = url.path();
    // Chopping the trailing '/' keeps a base path ending in '/' from giving a double slash before
    // ws.
    if (path.endsWith('/')) path.chop(1);
    QUrlQuery query;
    // stage_ chooses the request: the exact disc ID first, then, after a 404, the '-' path with
    // the table text as the toc query item.
    if (stage_ == Stage::kId) {
        url.setPath(path + "/ws/2/discid/" + QString::fromStdString(ids_.musicBrainz));
    } else {
        url.setPath(path + "/ws/2/discid/-");
        query.addQueryItem("toc", QString::fromStdString(ids_.toc).replace(' ', '+'));
    }
    query.addQueryItem("inc", kIncludes);
    query.addQueryItem("fmt", "json");
    url.setQuery(query);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, options_.userAgent);
    request.setRawHeader("Accept", "application/json");
    // Follows redirects, except from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // The spacing is reserved when a request is sent, not when its answer arrives, so the next
    // request from any client waits a full second after this one.
    NextAllowed() = Clock::now() + kRequestSpacing;
    // Both are cleared for each request, because the TOC stage reuses them after the ID stage.
    body_.clear();
    abortReason_.clear();
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    // An answer is refused as soon as it is known to be too large: by its length when it
    // gives one, else by what has come so far.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // A reply without Content-Length gives 0 here, so only the readyRead check below can catch
        // an oversized answer.
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (length > static_cast<qint64>(kMaxLookUpAnswerBytes)) {
            abortReason_ = QStringLiteral("The look-up server's answer is too large.");
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        body_ += reply->readAll();
        // The body is cleared as soon as it passes the limit, so the oversized bytes are not kept
        // while the abort finishes.
        if (body_.size() > static_cast<qsizetype>(kMaxLookUpAnswerBytes)) {
            abortReason_ = QStringLiteral("The look-up server's answer is too large.");
            body_.clear();
            reply->abort();
        }
    });
    // The reply is captured so that Finish can tell a stale reply from the current one.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { Finish(reply); });
    deadline_.start(options_.timeout);
}

void LookUpClient::Finish(QNetworkReply* reply) {
    // Every reply is deleted later, even one that is no longer current and gets no further
    // handling.
    reply->deleteLater();
    if (reply != reply_) return;
    reply_ = nullptr;
    deadline_.stop();
    // An abort for size or deadline reports its own reason instead of the error that the abort
    // caused.
    if (!abortReason_.isEmpty()) return Fail(abortReason_);
    body_ += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 404 for the ID, when a table is known, retries by table through Schedule, so the spacing
    // holds. For example, an ID request sent at 0 s is followed by the TOC request no earlier than
    // 1 s.
    if (status == 404) {
        if (stage_ == Stage::kId && !ids_.toc.empty()) {
            stage_ = Stage::kToc;
            return Schedule();
        }
        LookUpResult nothing;
        nothing.kind = LookUpResult::Kind::kNothing;
        // A 404 from the table search itself is the final nothing and is marked as byToc.
        nothing.byToc = stage_ == Stage::kToc;
        return Done(std::move(nothing));
    }
    if (status == 503 || status == 429) {
        const int seconds = RetryAfterSeconds(*reply);
        // Retry-After may push the shared schedule back but never pull it forward, and an absent
        // value leaves only the one-second spacing.
        NextAllowed() = std::max(NextAllowed(), Clock::now() + std::chrono::seconds(seconds));
        return Fail(seconds > 0 ? QStringLiteral("The look-up server is busy. Try again in %1 "
                                                 "seconds.")
                                      .arg(seconds)
                                : QStringLiteral("The look-up server is busy. Try again later."));
    }
    // An error with status 0 means no HTTP answer came at all, for example when no connection
    // could be made.
    if (reply->error() != QNetworkReply::NoError && status == 0)
        return Fail(
            QStringLiteral("The look-up server cannot be reached: %1").arg(reply->errorString()));
    if (status != 200)
        return Fail(QStringLiteral("The look-up server answered with error %1.").arg(status));
    // A 200 that still carries an error ended partway, so its partial body is not parsed.
    if (reply->error() != QNetworkReply::NoError)
        return Fail(QStringLiteral("The look-up server's answer was cut off."));
    // body_ holds what readyRead gathered plus the rest read just above.
    LookUpAnswer answer = ReadLookUpAnswer(std::string_view(body_.constData(), body_.size()));
    body_.clear();
    if (!answer.error.empty())
        return Fail(QStringLiteral("The look-up server's answer cannot be read: %1.")
                        .arg(QString::fromStdString(answer.error)));
    LookUpResult result;
    result.byToc = stage_ == Stage::kToc;
    // A 200 whose JSON holds no release counts as nothing, the same as a 404.
    result.kind =
        answer.releases.empty() ? LookUpResult::Kind::kNothing : LookUpResult::Kind::kFound;
    result.releases = std::move(answer.releases);
    Done(std::move(result));
}

void LookUpClient::Fail(const QString& message) {
    LookUpResult result;
    result.kind = LookUpResult::Kind::kFailed;
    result.message = message;
    Done(std::move(result));
}

void LookUpClient::Done(LookUpResult result) {
    // done_ is moved out and cleared before the call, so a callback that starts a new LookUp keeps
    // the done_ it installs.
    busy_ = false;
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(result);
}

}  // namespace tavr
