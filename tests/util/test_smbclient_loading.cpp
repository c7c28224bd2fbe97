#include "util/__Types.h"
#include "util/smbshareresolver.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool smbClientLoaded()
{
    void* handle = dlopen("libsmbclient.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Taken before main, when every library the program is linked with is already loaded.
const bool g_loadedAtStart = smbClientLoaded();

int closedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The program starts without the Samba libraries; the first share reached over SMB opens them and
// the session works as if they had been linked in: a server that is not there is told as one,
// not as a context that could not be made.
TEST(SmbClientLoading, TheFirstSessionOpensTheLibraryAndReachesTheNetwork)
{
    EXPECT_FALSE(g_loadedAtStart) << "libsmbclient is linked in, not opened on first use";
    // Run alone (as ctest runs every test), nothing has reached a share yet.
    if (!smbClientLoaded()) {
        SmbShareResolver unused(QString(), {});
        EXPECT_FALSE(smbClientLoaded()) << "making a resolver opens no library";
    }

    SmbShareResolver resolver(u"user"_s, {{u"DOWN"_s, SmbEndpoint{u"127.0.0.1"_s, closedLoopbackPort()}}});
    resolver.setTimeout(std::chrono::milliseconds(3000));
    const ShareResolver::Resolution down = resolver.resolve(u"DOWN"_s, u"VELTREG"_s, u"secret"_s);
    EXPECT_EQ(down.code, kErrorNotConnected);
    EXPECT_TRUE(smbClientLoaded());
}

} // namespace
