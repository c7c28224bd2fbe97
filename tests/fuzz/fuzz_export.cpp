// The export's cells and lines: a padded cell is exactly its width, right-aligned, and so every
// document line of a block is as long as its column-title line.

#include "app/exportformat.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    uint8_t head[8];
    std::memcpy(head, data, 8);
    const QString text = fuzz::text(data + 8, size - 8);
    const bool trim = head[0] & 1;
    const int width = int(head[1]) + (head[0] & 2 ? 0 : -30); // some widths below zero

    // The cell, worked out independently: the value without its outer blanks, cut to the width,
    // without the blanks the cut left at its end, right-aligned in the width when padded.
    QString core = text;
    while (core.startsWith(u' '))
        core.remove(0, 1);
    while (core.endsWith(u' '))
        core.chop(1);
    if (width >= 0)
        core.truncate(width);
    while (core.endsWith(u' '))
        core.chop(1);
    const bool padded = !trim && width >= 0 && width <= 255;
    const QString expected = padded ? QString(width - core.size(), u' ') + core : core;
    FUZZ_CHECK(FormatExportCell(trim, text, width) == expected);

    // Lines: with padding and widths the code page's files take, every line of a block has the
    // length of its title line.
    ExportLayout layout;
    layout.trim = head[2] & 1;
    layout.separator = text.left(head[3] % 4);
    for (int c = 0; c < kExportColumns; ++c) {
        layout.columns.at(size_t(c)).checked = head[4] & (1 << c);
        layout.columns.at(size_t(c)).width = (head[5 + c % 3] + c * 37) % 120;
    }
    ExportDocument document;
    const QStringList parts = text.split(u'|');
    document.code = parts.value(0);
    for (int c = 0; c < kExportColumns; ++c)
        document.values.at(size_t(c)) = parts.value(c + 1);
    const QString titles = ExportColumnTitleLine(layout);
    const QString line = ExportDocumentLine(layout, document);
    if (!layout.trim)
        FUZZ_CHECK(line.size() == titles.size());
    FUZZ_CHECK(line.endsWith(layout.separator));
    FUZZ_CHECK(ExportDashLine(titles.size()).size() == std::min<qsizetype>(titles.size(), 255));
    FUZZ_CHECK(ExportClosingLine(titles.size()).size() == std::min<qsizetype>(titles.size(), 240));
    return 0;
}
