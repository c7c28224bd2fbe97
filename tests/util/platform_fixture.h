#pragma once

#include "util/platformreporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Records the beeps and boxes of the platform routines in order: "errorBeep", "defaultBeep",
// "box:<text>".
class RecordingReporter final : public PlatformReporter
{
public:
    void errorBeep() override { events << QStringLiteral("errorBeep"); }
    void defaultBeep() override { events << QStringLiteral("defaultBeep"); }
    void errorBox(const QString& text) override { events << QStringLiteral("box:") + text; }

    QStringList events;
};

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// Entries of a folder, hidden ones included, sorted.
inline QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Sound playing needs an application object and its event loop; gtest_main makes none.
inline void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "velt_util_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

inline QString shippedSoundsFolder()
{
    return QDir::cleanPath(QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() +
                           QStringLiteral("/../../resources/sounds"));
}
