#pragma once

#include "core/json.h"
#include "platform/web_view.h"

#include <QByteArray>
#include <QObject>
#include <deque>
#include <functional>
#include <optional>

class QLocalSocket;

namespace orvanta {

// The program starts the web host with its end of the socket pair as this descriptor.
inline constexpr int kWebHostDescriptor = 3;
// Pictures of the pages travel in shared memory objects named with this prefix (then the host's
// process number and a random part).
inline constexpr char kWebHostFramePrefix[] = "/orvanta-web-";

Json webSettingsToJson(const WebSettings& settings);
WebSettings webSettingsFromJson(const Json& json);

// Whether `name` may name a parameter of the scripts a page runs.
bool isScriptArgumentName(const std::string& name);

// A header's field, or `fallback` when it is missing or of another type.
QString headerText(const Json& header, const char* key);
qint64 headerNumber(const Json& header, const char* key, qint64 fallback = 0);
double headerReal(const Json& header, const char* key, double fallback = 0);
bool headerFlag(const Json& header, const char* key, bool fallback = false);

// One message between the program and the process that hosts its web pages: a JSON header and,
// for resources and pictures, bytes beside it.
struct WebHostMessage {
    Json header;
    QByteArray data;
    QString op() const;
};

// A connected local socket carrying length-framed messages in both directions. Messages are handed
// out in order from the event loop; `waitFor` may take one out of turn (a question the other side
// must answer before its caller can go on).
class WebHostChannel : public QObject {
    Q_OBJECT
public:
    explicit WebHostChannel(QObject* parent = nullptr);
    ~WebHostChannel() override;

    // Takes over one end of a connected socket pair.
    bool open(qintptr descriptor);
    bool isOpen() const;
    void close();

    void send(const Json& header, const QByteArray& data = {});
    // Blocks until a message that `wanted` accepts arrives (none when the connection ends or the
    // time runs out); the others wait, in order, for the event loop.
    std::optional<WebHostMessage> waitFor(const std::function<bool(const WebHostMessage&)>& wanted,
                                          int timeoutMs);

    std::function<void(WebHostMessage)> onMessage;
    // Once, when the other side went away or sent something that is not a message.
    std::function<void()> onClosed;

private:
    bool readFrames();
    void dispatch();
    void scheduleDispatch();
    void lost();

    QLocalSocket* m_socket = nullptr;
    QByteArray m_buffer;
    std::deque<WebHostMessage> m_inbox;
    bool m_dispatching = false;
    bool m_waiting = false;
    bool m_dispatchPosted = false;
    bool m_lost = false;
};

} // namespace orvanta
