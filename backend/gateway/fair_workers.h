#pragma once

#include <QHash>
#include <QString>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

class QThreadPool;

namespace orvanta::backend {

// Whose work goes next among callers sharing a few runners: a caller runs at most `share` pieces
// at once and waits in its own line beyond that, so one user's deep queries leave the other runners
// to everyone else. Callers with work waiting are served round robin. Not locked: its owner guards it.
template <typename Work> class FairLines {
public:
    explicit FairLines(int share)
        : m_share(std::max(1, share))
    { }

    void push(const QString& caller, Work work)
    {
        Line& line = m_lines[caller];
        line.waiting.push_back(std::move(work));
        offer(caller, line);
    }
    bool ready() const { return !m_turns.empty(); }
    // The next piece that may start, counted as running until `finished`.
    std::optional<std::pair<QString, Work>> take()
    {
        if (m_turns.empty())
            return std::nullopt;
        QString caller = m_turns.front();
        m_turns.pop_front();
        Line& line = m_lines[caller];
        line.inTurn = false;
        Work work = std::move(line.waiting.front());
        line.waiting.pop_front();
        ++line.running;
        offer(caller, line); // to the back of the line of turns
        return std::make_pair(std::move(caller), std::move(work));
    }
    void finished(const QString& caller)
    {
        Line& line = m_lines[caller];
        --line.running;
        offer(caller, line);
        if (line.running == 0 && line.waiting.empty())
            m_lines.erase(caller);
    }

private:
    struct Line {
        std::deque<Work> waiting;
        int running = 0;
        bool inTurn = false; // listed in m_turns
    };
    void offer(const QString& caller, Line& line)
    {
        if (!line.inTurn && !line.waiting.empty() && line.running < m_share) {
            line.inTurn = true;
            m_turns.push_back(caller);
        }
    }

    const int m_share;
    std::unordered_map<QString, Line> m_lines;
    std::deque<QString> m_turns; // callers that may start a piece now, in order
};

// Hands requests to the database workers one caller at a time, in turn (see FairLines).
// `submit` may be called from any thread.
class FairWorkers {
public:
    FairWorkers(QThreadPool& pool, int workers, int share);

    void submit(const QString& caller, std::function<void()> job);

private:
    void drain();

    QThreadPool& m_pool;
    const int m_workers;
    std::mutex m_mutex;
    FairLines<std::function<void()>> m_lines;
    int m_drainers = 0;
};

} // namespace orvanta::backend
