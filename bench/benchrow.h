#pragma once

// One row of the benchmarks' common table. Every benchmark prints its own lines as it goes and,
// when VELT_BENCH_ROWS names a file, appends its rows there too; scripts/bench gathers that file
// into one table at the end. A row is one line of tab-separated fields:
//   step, engine, documents, velt ms, baseline ms, velt statements, baseline statements,
//   velt round trips, baseline round trips, velt peak KiB, note
// with "-" where a field does not apply (no baseline, no statements counted, no memory taken).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace bench {

struct Row
{
    QString step;        // what the user does, e.g. "search keystroke"
    QString engine;      // "SQLite", "PostgreSQL", "PostgreSQL 2 ms", "local", "SMB"
    long long documents = -1;
    double veltMs = NAN;
    double baseMs = NAN;
    double veltStatements = NAN;
    double baseStatements = NAN;
    double veltRoundTrips = NAN;
    double baseRoundTrips = NAN;
    long peakKiB = -1;
    QString note;        // what the baseline is, or what a figure means
};

// The middle of a step's timings (the upper of the two middle ones for an even count); NaN for none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The process's peak resident memory so far.
inline long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline QString rowField(double value, int decimals)
{
    return std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'f', decimals);
}

inline void emitRow(const Row& row)
{
    const QByteArray path = qgetenv("VELT_BENCH_ROWS");
    if (path.isEmpty())
        return;
    auto clean = [](QString text) { return text.replace(u'\t', u' ').replace(u'\n', u' '); };
    const QString line = QStringList{clean(row.step),
                                     clean(row.engine),
                                     row.documents < 0 ? QStringLiteral("-") : QString::number(row.documents),
                                     rowField(row.veltMs, 2),
                                     rowField(row.baseMs, 2),
                                     rowField(row.veltStatements, 1),
                                     rowField(row.baseStatements, 1),
                                     rowField(row.veltRoundTrips, 1),
                                     rowField(row.baseRoundTrips, 1),
                                     row.peakKiB < 0 ? QStringLiteral("-") : QString::number(row.peakKiB),
                                     row.note.isEmpty() ? QStringLiteral("-") : clean(row.note)}
                             .join(u'\t') +
                         u'\n';
    if (FILE* f = std::fopen(path.constData(), "a")) {
        std::fputs(line.toUtf8().constData(), f);
        std::fclose(f);
    }
}

} // namespace bench
