#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// A refusal raised by a table event handler: the insert, post or delete is abandoned and the
// message is shown in the error box.
class EMyInvalid : public std::exception
{
public:
    explicit EMyInvalid(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// An error of the database or of the table component (a duplicate key, a lost connection, a value
// that the column cannot hold). message() is the server's own text where the server gave one.
class EDatabaseError : public std::exception
{
public:
    explicit EDatabaseError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
