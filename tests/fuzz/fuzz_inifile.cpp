// The VELT.INI reader and writer: whatever is read, the writer writes back so that the reader
// reads the same values again; a written value reads back as written and touches nothing else.

#include "tests/fuzz/fuzz_support.h"
#include "util/inifile.h"
#include "util/win1251.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <utility>

namespace {

// The sections and keys that the bytes seem to name, found the simple way.
QList<std::pair<QString, QString>> namedKeys(const QString& text)
{
    QList<std::pair<QString, QString>> keys;
    QString section;
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[') && line.contains(u']')) {
            section = line.mid(1, line.indexOf(u']') - 1);
        } else if (const qsizetype eq = line.indexOf(u'='); eq > 0) {
            keys.append({section, line.left(eq).trimmed()});
        }
        if (keys.size() > 40)
            break;
    }
    keys.append({QStringLiteral("SELF"), QStringLiteral("NameComp")});
    return keys;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VELT.INI"));
    const QByteArray raw = fuzz::bytes(data, size);
    FUZZ_CHECK(writeBytes(path, raw));

    IniFile first(path);
    FUZZ_CHECK(first.load());
    const QList<std::pair<QString, QString>> keys = namedKeys(win1251::decode(raw));
    QStringList before;
    for (const auto& [section, key] : keys)
        before << first.readString(section, key, QStringLiteral("\x01"));

    // Rewritten unchanged, the file reads the same.
    FUZZ_CHECK(first.save());
    IniFile second(path);
    FUZZ_CHECK(second.load());
    for (qsizetype i = 0; i < keys.size(); ++i)
        FUZZ_CHECK(second.readString(keys[i].first, keys[i].second, QStringLiteral("\x01")) == before[i]);

    // A value written reads back as written (blanks and quotes are the reader's to strip, so
    // the value has none at its ends), and every other key keeps its value.
    const QString value = QStringLiteral("Z %1").arg(size);
    const auto& [section, key] = keys.first();
    const bool usable = !section.isEmpty() && !section.contains(u']') && !key.isEmpty() && !key.contains(u'=') && win1251::canEncode(key) &&
                        win1251::canEncode(section) && !key.contains(u'\r') && !section.contains(u'\r') &&
                        key.trimmed() == key && section.trimmed() == section && !key.startsWith(u'[') &&
                        !key.startsWith(u';');
    if (usable) {
        FUZZ_CHECK(second.writeString(section, key, value));
        FUZZ_CHECK(second.save());
        IniFile third(path);
        FUZZ_CHECK(third.load());
        FUZZ_CHECK(third.readString(section, key, QString()) == value);
        for (qsizetype i = 1; i < keys.size(); ++i) {
            if (keys[i].first.compare(section, Qt::CaseInsensitive) == 0 &&
                keys[i].second.compare(key, Qt::CaseInsensitive) == 0)
                continue;
            FUZZ_CHECK(third.readString(keys[i].first, keys[i].second, QStringLiteral("\x01")) == before[i]);
        }
    }
    return 0;
}
