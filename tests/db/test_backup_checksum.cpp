// The checksum of a backup's rows: the same SHA-256 digest however its input is cut into pieces,
// and the same as Qt's, so that backups made before keep their sums.

#include "admin/sha256.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(BackupChecksum, IsTheSha256OfAKnownText)
{
    Sha256 hash;
    hash.add("a", 1);
    hash.add("bc", 2);
    EXPECT_EQ(hash.hexResult(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The hash begins anew after a result: the empty text's digest.
    EXPECT_EQ(hash.hexResult(), QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(BackupChecksum, DoesNotDependOnHowTheInputIsCut)
{
    std::string input(200000, '\0');
    unsigned state = 12345;
    for (char& c : input) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 16);
    }
    const QByteArray expected =
        QCryptographicHash::hash(QByteArrayView(input.data(), qsizetype(input.size())), QCryptographicHash::Sha256)
            .toHex();
    // Small pieces as rows give them, pieces about the size of the gathering block, and larger ones.
    const std::vector<std::vector<size_t>> cuts = {
        {1, 2, 3, 7, 30}, {16383, 1, 16384, 2}, {5, 40000, 3, 16385}, {200000}, {0, 9, 0, 100}};
    for (const std::vector<size_t>& cut : cuts) {
        Sha256 hash;
        size_t at = 0;
        for (size_t i = 0; at < input.size(); ++i) {
            const size_t size = std::min(cut[i % cut.size()], input.size() - at);
            hash.add(input.data() + at, size);
            at += size;
        }
        EXPECT_EQ(hash.hexResult(), expected) << "cut into pieces of " << cut[0] << ", " << cut[1 % cut.size()];
    }
}

} // namespace
