// A web server of a test's own on 127.0.0.1 that answers as the test says: in the title
// service's JSON shape, or failing as servers on the Internet fail.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

namespace tavr {

// How the server answers one request.
struct Served {
    int status = 200;
    QByteArray body;
    QByteArray extraHeaders;  // "Name: value\r\n" lines
    bool chunked = false;     // Transfer-Encoding: chunked, no length
    qint64 hugeBytes = 0;     // instead of body: this many bytes of JSON-ish filler
    int msPerByte = 0;        // the body one byte at a time, this far apart
    int cutAfter = -1;        // the connection closes after this many bytes of the body
};

// A one-file HTTP/1.1 server: each request is answered by `answer`, then the connection closes.
class LoopbackServer : public QObject {
  public:
    std::function<Served(const QByteArray& target)> answer;
    QList<QByteArray> requests;  // the request heads, in order
    QList<qint64> requestTimes;  // ms since the server started

    LoopbackServer() {
        clock_.start();
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                Accept(socket);
        });
    }
    QUrl Base() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
    }

  private:
    void Accept(QTcpSocket* socket) {
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, head] {
            *head += socket->readAll();
            if (!head->contains("\r\n\r\n") || head->isEmpty() || head->front() == 0) return;
            const QByteArray target = head->split(' ').value(1);
            requests.push_back(*head);
            requestTimes.push_back(clock_.elapsed());
            head->front() = 0;  // answered
            Respond(socket, answer(target));
        });
    }

    void Respond(QTcpSocket* socket, Served s) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(s.status) + " X\r\n" +
                         "Content-Type: application/json\r\nConnection: close\r\n" + s.extraHeaders;
        const qint64 length = s.hugeBytes ? s.hugeBytes : s.body.size();
        out += s.chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                         : "Content-Length: " + QByteArray::number(length) + "\r\n";
        out += "\r\n";
        socket->write(out);
        if (s.hugeBytes) {
            // Written as the client takes it, so the test never holds the whole of it.
            auto sent = std::make_shared<qint64>(0);
            auto more = [socket, s, sent] {
                if (socket->bytesToWrite() > 1 << 20 || *sent >= s.hugeBytes) return;
                QByteArray piece(64 * 1024, ' ');
                *sent += piece.size();
                socket->write(s.chunked
                                  ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n"
                                  : piece);
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
            return;
        }
        QByteArray body = s.body;
        if (s.cutAfter >= 0) body.truncate(s.cutAfter);
        if (s.msPerByte > 0) {
            auto timer = new QTimer(socket);
            auto at = std::make_shared<int>(0);
            connect(timer, &QTimer::timeout, socket, [socket, body, at] {
                if (*at < body.size()) socket->write(body.mid((*at)++, 1));
            });
            timer->start(s.msPerByte);
            return;
        }
        if (s.chunked) {
            socket->write(QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n");
            if (s.cutAfter < 0) socket->write("0\r\n\r\n");
        } else {
            socket->write(body);
        }
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QElapsedTimer clock_;
};

inline Served Reply(int status, QByteArray body, QByteArray headers = {}) {
    Served s;
    s.status = status;
    s.body = std::move(body);
    s.extraHeaders = std::move(headers);
    return s;
}
}  // namespace tavr
