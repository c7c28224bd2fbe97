// libsmbclient loaded when the first SMB session is made, not when the program starts. Linked in,
// it brings some eighty Samba libraries that every start would map and relocate (about 25 ms and
// 10 MB of a start that shows the login dialog), even on an installation whose shares are plain
// folders. The program calls the library's own functions by their own names; these definitions
// stand in for them and hand each call to the library, opened on first use.
//
// Only smbc_new_context can be the first call: every other function is given a context that it
// made. When the library or one of its functions is missing, smbc_new_context gives no context
// (errno ENOSYS), the caller's "out of memory" case, and nothing else is called. A function of the
// library that the program comes to use needs its line here: the link names any that lacks one.

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <libsmbclient.h>

namespace {

struct SmbClientLibrary
{
#define VELT_SMBC_FUNCTIONS(X)                                                                                         \
    X(smbc_new_context)                                                                                                \
    X(smbc_init_context)                                                                                               \
    X(smbc_free_context)                                                                                               \
    X(smbc_setDebug)                                                                                                   \
    X(smbc_setTimeout)                                                                                                 \
    X(smbc_getOptionUserData)                                                                                          \
    X(smbc_setOptionUserData)                                                                                          \
    X(smbc_setOptionUseKerberos)                                                                                       \
    X(smbc_setOptionFallbackAfterKerberos)                                                                             \
    X(smbc_setOptionNoAutoAnonymousLogin)                                                                              \
    X(smbc_setOptionUseCCache)                                                                                         \
    X(smbc_setFunctionAuthDataWithContext)                                                                             \
    X(smbc_getFunctionAddCachedServer)                                                                                 \
    X(smbc_setFunctionAddCachedServer)                                                                                 \
    X(smbc_getFunctionOpen)                                                                                            \
    X(smbc_getFunctionRead)                                                                                            \
    X(smbc_getFunctionWrite)                                                                                           \
    X(smbc_getFunctionUnlink)                                                                                          \
    X(smbc_getFunctionRename)                                                                                          \
    X(smbc_getFunctionMkdir)                                                                                           \
    X(smbc_getFunctionLseek)                                                                                           \
    X(smbc_getFunctionStat)                                                                                            \
    X(smbc_getFunctionFstat)                                                                                           \
    X(smbc_getFunctionClose)                                                                                           \
    X(smbc_getFunctionOpendir)                                                                                         \
    X(smbc_getFunctionClosedir)                                                                                        \
    X(smbc_getFunctionReaddir)                                                                                         \
    X(smbc_getFunctionChmod)                                                                                           \
    X(smbc_getFunctionUtimes)

#define VELT_SMBC_POINTER(name) decltype(&::name) name = nullptr;
    VELT_SMBC_FUNCTIONS(VELT_SMBC_POINTER)
#undef VELT_SMBC_POINTER

    bool complete = false;

    SmbClientLibrary()
    {
        // The library's run-time name: the one its development files link against.
        void* handle = dlopen("libsmbclient.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "velt: libsmbclient cannot be loaded: %s\n", dlerror());
            return;
        }
        complete = true;
#define VELT_SMBC_RESOLVE(name)                                                                                        \
    name = reinterpret_cast<decltype(name)>(dlsym(handle, #name));                                                     \
    if (!name) {                                                                                                       \
        std::fprintf(stderr, "velt: libsmbclient has no %s\n", #name);                                                 \
        complete = false;                                                                                              \
    }
        VELT_SMBC_FUNCTIONS(VELT_SMBC_RESOLVE)
#undef VELT_SMBC_RESOLVE
        // The handle stays open: contexts and their callbacks live until the process ends.
    }
};

const SmbClientLibrary& library()
{
    static const SmbClientLibrary loaded;
    return loaded;
}

} // namespace

SMBCCTX* smbc_new_context(void)
{
    const SmbClientLibrary& smb = library();
    if (!smb.complete) {
        errno = ENOSYS;
        return nullptr;
    }
    return smb.smbc_new_context();
}

SMBCCTX* smbc_init_context(SMBCCTX* context)
{
    return library().smbc_init_context(context);
}

int smbc_free_context(SMBCCTX* context, int shutdown_ctx)
{
    return library().smbc_free_context(context, shutdown_ctx);
}

void smbc_setDebug(SMBCCTX* c, int debug)
{
    library().smbc_setDebug(c, debug);
}

void smbc_setTimeout(SMBCCTX* c, int timeout)
{
    library().smbc_setTimeout(c, timeout);
}

void* smbc_getOptionUserData(SMBCCTX* c)
{
    return library().smbc_getOptionUserData(c);
}

void smbc_setOptionUserData(SMBCCTX* c, void* user_data)
{
    library().smbc_setOptionUserData(c, user_data);
}

void smbc_setOptionUseKerberos(SMBCCTX* c, smbc_bool b)
{
    library().smbc_setOptionUseKerberos(c, b);
}

void smbc_setOptionFallbackAfterKerberos(SMBCCTX* c, smbc_bool b)
{
    library().smbc_setOptionFallbackAfterKerberos(c, b);
}

void smbc_setOptionNoAutoAnonymousLogin(SMBCCTX* c, smbc_bool b)
{
    library().smbc_setOptionNoAutoAnonymousLogin(c, b);
}

void smbc_setOptionUseCCache(SMBCCTX* c, smbc_bool b)
{
    library().smbc_setOptionUseCCache(c, b);
}

void smbc_setFunctionAuthDataWithContext(SMBCCTX* c, smbc_get_auth_data_with_context_fn fn)
{
    library().smbc_setFunctionAuthDataWithContext(c, fn);
}

smbc_add_cached_srv_fn smbc_getFunctionAddCachedServer(SMBCCTX* c)
{
    return library().smbc_getFunctionAddCachedServer(c);
}

void smbc_setFunctionAddCachedServer(SMBCCTX* c, smbc_add_cached_srv_fn fn)
{
    library().smbc_setFunctionAddCachedServer(c, fn);
}

#define VELT_SMBC_GETTER(type, name)                                                                                   \
    type name(SMBCCTX* c)                                                                                              \
    {                                                                                                                  \
        return library().name(c);                                                                                      \
    }
VELT_SMBC_GETTER(smbc_open_fn, smbc_getFunctionOpen)
VELT_SMBC_GETTER(smbc_read_fn, smbc_getFunctionRead)
VELT_SMBC_GETTER(smbc_write_fn, smbc_getFunctionWrite)
VELT_SMBC_GETTER(smbc_unlink_fn, smbc_getFunctionUnlink)
VELT_SMBC_GETTER(smbc_rename_fn, smbc_getFunctionRename)
VELT_SMBC_GETTER(smbc_mkdir_fn, smbc_getFunctionMkdir)
VELT_SMBC_GETTER(smbc_lseek_fn, smbc_getFunctionLseek)
VELT_SMBC_GETTER(smbc_stat_fn, smbc_getFunctionStat)
VELT_SMBC_GETTER(smbc_fstat_fn, smbc_getFunctionFstat)
VELT_SMBC_GETTER(smbc_close_fn, smbc_getFunctionClose)
VELT_SMBC_GETTER(smbc_opendir_fn, smbc_getFunctionOpendir)
VELT_SMBC_GETTER(smbc_closedir_fn, smbc_getFunctionClosedir)
VELT_SMBC_GETTER(smbc_readdir_fn, smbc_getFunctionReaddir)
VELT_SMBC_GETTER(smbc_chmod_fn, smbc_getFunctionChmod)
VELT_SMBC_GETTER(smbc_utimes_fn, smbc_getFunctionUtimes)
#undef VELT_SMBC_GETTER
