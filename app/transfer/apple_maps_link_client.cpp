#include "transfer/apple_maps_link_client.h"

#include "core/async.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

namespace orvanta {

namespace {

class NetworkAppleLinkClient : public AppleLinkClient {
public:
    explicit NetworkAppleLinkClient(QList<QSslCertificate> authorities)
        : m_manager(std::make_unique<QNetworkAccessManager>())
        , m_authorities(std::move(authorities))
    {
        m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    ~NetworkAppleLinkClient() override { close(); }

    QCoro::Task<AppleLinkAnswer> get(QUrl url) override
    {
        if (!m_manager)
            throw StateError(QStringLiteral("Client closed"));
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!m_authorities.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.addCaCertificates(m_authorities);
            request.setSslConfiguration(tls);
        }
        QNetworkReply* reply = m_manager->get(request);
        m_reply = reply;
        Completion<AppleLinkAnswer> answer = m_answer = Completion<AppleLinkAnswer>();
        // Only the head matters: answer as soon as it is in and stop the transfer, so a long or
        // endless body is never read.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, answer]() mutable {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid() || answer.isDone())
                return;
            const AppleLinkAnswer head { status.toInt(), QString::fromUtf8(reply->rawHeader("location")) };
            // The reading goes on (and may end the client and this reply) only once the reply's own
            // signal has returned. Queued before the abort, whose "finished" queues a failure that
            // then finds the answer given.
            QTimer::singleShot(0, [answer, head]() mutable { answer.setValue(head); });
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, answer]() mutable {
            const QString failure = reply->errorString();
            reply->deleteLater();
            QTimer::singleShot(0, [answer, failure]() mutable {
                answer.setError(std::make_exception_ptr(StateError(failure)));
            });
        });
        co_return co_await answer;
    }

    void abort() override
    {
        if (m_reply)
            m_reply->abort();
        m_answer.setError(std::make_exception_ptr(TimeoutError()));
    }

    void close() override
    {
        abort();
        m_manager.reset();
    }

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QList<QSslCertificate> m_authorities;
    QPointer<QNetworkReply> m_reply;
    Completion<AppleLinkAnswer> m_answer;
};

} // namespace

std::unique_ptr<AppleLinkClient> makeAppleLinkClient(QList<QSslCertificate> extraAuthorities)
{
    return std::make_unique<NetworkAppleLinkClient>(std::move(extraAuthorities));
}

} // namespace orvanta
