#include "supabase/http.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QFile>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace supabase {

namespace {

QByteArray findHeader(const Headers& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// The managers of the transports alive now. A transport the process keeps to its end (a finder's or a
// loader's shared one) would end its manager among the exit handlers, after the application object:
// Qt's network thread then closes the encrypted connections, starts the TLS layer again for that and
// warns of a connection to the application that is gone. So their connections and the thread that
// holds them end just before the application does; a later request would open them again.
std::vector<QPointer<QNetworkAccessManager>>& liveManagers()
{
    static std::vector<QPointer<QNetworkAccessManager>> managers;
    return managers;
}

void closeLiveConnections()
{
    for (const QPointer<QNetworkAccessManager>& manager : std::exchange(liveManagers(), {}))
        if (manager && manager->thread() == QThread::currentThread())
            manager->clearConnectionCache();
}

void keepTrackOf(QNetworkAccessManager* manager)
{
    if (!QCoreApplication::instance())
        return;
    std::vector<QPointer<QNetworkAccessManager>>& managers = liveManagers();
    if (managers.empty())
        qAddPostRoutine(closeLiveConnections);
    std::erase_if(managers, [](const QPointer<QNetworkAccessManager>& gone) { return gone.isNull(); });
    managers.emplace_back(manager);
}

} // namespace

QByteArray HttpRequest::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    headers.append({ name, value });
}

QByteArray HttpResponse::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

void AbortSignal::abort()
{
    if (m_aborted)
        return;
    m_aborted = true;
    auto handlers = std::move(m_handlers);
    m_handlers.clear();
    for (auto& handler : handlers)
        handler();
}

void AbortSignal::onAbort(std::function<void()> handler)
{
    if (m_aborted) {
        handler();
        return;
    }
    m_handlers.push_back(std::move(handler));
}

struct ExtraCaCertificates::Reading {
    QFuture<QList<QSslCertificate>> certificates;
};

ExtraCaCertificates::ExtraCaCertificates(QList<QSslCertificate> certificates, Source source)
    : m_certificates(std::move(certificates))
{
    if (!source)
        return;
    m_reading = std::make_unique<Reading>();
    m_reading->certificates = QtConcurrent::run([source = std::move(source)] {
        try {
            return source();
        } catch (const std::exception& failure) {
            qWarning("Extra certificate authorities unreadable: %s", failure.what());
        } catch (...) {
            qWarning("Extra certificate authorities unreadable");
        }
        return QList<QSslCertificate>();
    });
}

ExtraCaCertificates::~ExtraCaCertificates() = default;

bool ExtraCaCertificates::ready() const
{
    return !m_reading || m_reading->certificates.isFinished();
}

const QList<QSslCertificate>& ExtraCaCertificates::get()
{
    if (m_reading) {
        m_certificates.append(m_reading->certificates.result());
        m_reading.reset();
    }
    return m_certificates;
}

NetworkTransport::NetworkTransport(QList<QSslCertificate> extraCaCertificates)
    : NetworkTransport(std::make_shared<ExtraCaCertificates>(std::move(extraCaCertificates)))
{ }

NetworkTransport::NetworkTransport(std::shared_ptr<ExtraCaCertificates> extraCaCertificates)
    : m_manager(std::make_unique<QNetworkAccessManager>())
    , m_extraCa(
          extraCaCertificates ? std::move(extraCaCertificates) : std::make_shared<ExtraCaCertificates>())
{
    // Redirects are answers of their own in this protocol; never follow one to another host.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    keepTrackOf(m_manager.get());
}

NetworkTransport::~NetworkTransport() = default;

QCoro::Task<HttpResponse> NetworkTransport::send(HttpRequest request, std::shared_ptr<AbortSignal> abort)
{
    if (abort && abort->aborted())
        throw NetworkError(QStringLiteral("Request aborted"));

    // The authorities are still being read on their thread: wait without holding this thread, so a
    // request made on the way to the first page (the session refresh) does not hold the page.
    const std::shared_ptr<ExtraCaCertificates> extraCa = m_extraCa;
    co_await orvanta::pollUntil(
        [extraCa, abort] { return extraCa->ready() || (abort && abort->aborted()); }, 1);
    if (abort && abort->aborted())
        throw NetworkError(QStringLiteral("Request aborted"));
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    if (const QList<QSslCertificate>& extraCa = m_extraCa->get(); !extraCa.isEmpty()) {
        auto ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(extraCa);
        networkRequest.setSslConfiguration(ssl);
    }

    QNetworkReply* reply = nullptr;
    if (request.hasBody || !request.body.isEmpty())
        reply = m_manager->sendCustomRequest(networkRequest, request.method, request.body);
    else
        reply = m_manager->sendCustomRequest(networkRequest, request.method);
    QPointer<QNetworkReply> guard(reply);
    auto aborted = std::make_shared<bool>(false);
    if (abort)
        abort->onAbort([guard, aborted] {
            *aborted = true;
            if (guard)
                guard->abort();
        });

    co_await qCoro(reply).waitForFinished();

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    if (*aborted || (abort && abort->aborted()))
        throw NetworkError(QStringLiteral("Request aborted"));

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        // No HTTP answer at all: connection, DNS or TLS failure.
        throw NetworkError(reply->errorString());
    }
    HttpResponse response;
    response.status = statusAttribute.toInt();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    response.body = reply->readAll();
    co_return response;
}

QList<QSslCertificate> loadCaCertificates(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

} // namespace supabase
