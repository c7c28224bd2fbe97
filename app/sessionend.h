#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, a plain kill, Ctrl+C in the terminal) end the
// program as its window's close box does, not in the middle of whatever it was doing: the boxes
// open at that moment are answered as by Esc, then `close` runs on the window thread. One watch per
// process; the signals' former handling comes back when it goes.
class SessionEndWatch final : public QObject
{
public:
    // `close` answers whether the program closed; when it did not (a pending row that cannot be
    // saved), the next signal tries again. While `busy` answers true (a sound playing, say) the close
    // waits a little, for a few seconds at most.
    explicit SessionEndWatch(std::function<bool()> close, std::function<bool()> busy = {},
                             QObject* parent = nullptr);
    ~SessionEndWatch() override;
    SessionEndWatch(const SessionEndWatch&) = delete;
    SessionEndWatch& operator=(const SessionEndWatch&) = delete;

private:
    void signalled();
    void closeWhenNoBoxIsOpen();

    std::function<bool()> m_close;
    std::function<bool()> m_busy;
    QSocketNotifier* m_notifier = nullptr;
    bool m_closing = false;
    int m_boxesAnswered = 0;
    int m_waits = 0;
};
