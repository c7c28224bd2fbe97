// The checks of file and computer names that come from the file manager and the database:
// nothing accepted can leave the folder it is joined to.

#include "app/locations.h"
#include "app/registerrules.h"
#include "util/win1251.h"
#include "tests/fuzz/fuzz_support.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const QString& name : {fuzz::text(data, size), fuzz::units(data, size)}) {
        const bool bare = isBareFileName(name);
        if (bare) {
            FUZZ_CHECK(!name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral(".."));
            FUZZ_CHECK(!name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0)));
            // Joined to a folder, it names an entry of that very folder.
            const std::optional<QString> joined = originalPath(QStringLiteral("/srv/velt/VELTREG/"), name);
            FUZZ_CHECK(joined.has_value());
            FUZZ_CHECK(QDir::cleanPath(*joined) == QStringLiteral("/srv/velt/VELTREG/") + name);
            FUZZ_CHECK(workingCopyPath(QStringLiteral("/srv/velt/"), name).has_value());
        } else {
            FUZZ_CHECK(!originalPath(QStringLiteral("/srv/velt/VELTREG/"), name).has_value());
            FUZZ_CHECK(!workingCopyPath(QStringLiteral("/srv/velt/"), name).has_value());
        }
        // A file the register accepts can be stored as it is and joined to every folder.
        if (fileNameFault(name) == FileNameFault::None) {
            FUZZ_CHECK(bare);
            FUZZ_CHECK(win1251::canEncode(name));
            FUZZ_CHECK(name.trimmed().size() <= name.size() && !name.startsWith(u' ') && !name.endsWith(u' '));
            FUZZ_CHECK(name.size() <= kMaxFileNameLength);
            FUZZ_CHECK(fileNameOf(QStringLiteral("/home/user/") + name) == name);
        } else {
            FUZZ_CHECK(!refusedFileMessage(QStringLiteral("/x/") + name, fileNameFault(name)).isEmpty());
        }
        if (isUsableComputerName(name)) {
            const QString share = registrationShareOf(name);
            // \\NAME\VELTREG: the name cannot add a level or step out of the share name.
            FUZZ_CHECK(share == QStringLiteral("\\\\") + name + QStringLiteral("\\VELTREG"));
            FUZZ_CHECK(share.count(u'\\') == 3);
        }
    }
    return 0;
}
