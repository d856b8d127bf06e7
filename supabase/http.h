#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace supabase {

// The deadline of one call. Every call of the client takes its own; an empty one waits as long as
// the transport does.
using Timeout = std::optional<std::chrono::milliseconds>;

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    Headers headers;
    QByteArray body;
    bool hasBody = false;

    QByteArray header(const QByteArray& name) const;
    void setHeader(const QByteArray& name, const QByteArray& value);
};

struct HttpResponse {
    int status = 0;
    Headers headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
    bool ok() const { return status >= 200 && status < 300; }
};

// The request could not be carried out at all (no connection, TLS refused, aborted).
class NetworkError : public orvanta::Error {
public:
    using Error::Error;
};

// Raised by abort(); a transport stops its request when it fires.
class AbortSignal {
public:
    void abort();
    bool aborted() const { return m_aborted; }
    // Called at once when already aborted.
    void onAbort(std::function<void()> handler);

private:
    bool m_aborted = false;
    std::vector<std::function<void()>> m_handlers;
};

// One HTTP exchange. Implementations answer every status as a response and throw NetworkError only
// when no answer arrived; an aborted request ends with NetworkError("Request aborted").
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual QCoro::Task<HttpResponse> send(HttpRequest request, std::shared_ptr<AbortSignal> abort) = 0;
};

// Authorities trusted in addition to the system's (development builds: the local stand-in's CA). The
// source is read on a thread of its own from the moment this is made: parsing a certificate starts the
// TLS library, which would otherwise load on the user-interface thread on the way to the first page.
class ExtraCaCertificates {
public:
    using Source = std::function<QList<QSslCertificate>()>;
    explicit ExtraCaCertificates(QList<QSslCertificate> certificates = {}, Source source = {});
    ~ExtraCaCertificates();
    // The given certificates and the source's, waiting for the source the first time; a source that
    // fails adds none. Called on the owner's thread.
    const QList<QSslCertificate>& get();
    // True once get() no longer waits.
    bool ready() const;

private:
    struct Reading;
    QList<QSslCertificate> m_certificates;
    std::unique_ptr<Reading> m_reading;
};

// The real transport over Qt Network. Certificate verification always stays on; extra authorities
// (the local stand-in's development CA) are trusted in addition to the system's.
class NetworkTransport : public HttpTransport {
public:
    explicit NetworkTransport(QList<QSslCertificate> extraCaCertificates = {});
    explicit NetworkTransport(std::shared_ptr<ExtraCaCertificates> extraCaCertificates);
    ~NetworkTransport() override;

    QCoro::Task<HttpResponse> send(HttpRequest request, std::shared_ptr<AbortSignal> abort) override;
    // The authorities this transport trusts besides the system's, for downloads of the backend's
    // signed links that go through a network manager of their own.
    std::shared_ptr<ExtraCaCertificates> extraCaCertificates() const { return m_extraCa; }

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::shared_ptr<ExtraCaCertificates> m_extraCa;
};

// Reads PEM certificates from a file; an unreadable or empty file gives an empty list.
QList<QSslCertificate> loadCaCertificates(const QString& path);

// Runs `work` under `timeout` of `clock`: on expiry the caller gets TimeoutError at once and the
// signal handed to `work` fires, so the request underneath stops.
template <typename T>
QCoro::Task<T> withDeadline(
    std::function<QCoro::Task<T>(std::shared_ptr<AbortSignal>)> work, Timeout timeout, orvanta::Clock& clock)
{
    auto signal = std::make_shared<AbortSignal>();
    QCoro::Task<T> task = work(signal);
    if (!timeout)
        co_return co_await std::move(task);
    // Named, not a temporary inside the co_await expression: GCC 12 destroys such temporaries twice.
    std::function<void()> abort = [signal] { signal->abort(); };
    co_return co_await orvanta::withTimeout<T>(std::move(task), timeout->count(), std::move(abort), clock);
}

} // namespace supabase
