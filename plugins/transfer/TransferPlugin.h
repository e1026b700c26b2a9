/*
 * TransferPlugin.h - the transfer plug-in interface (plain C, usable from C++).
 *
 * A transfer plug-in is a shared library that moves offline package files
 * between the replicator and a transfer medium. The replicator loads it with
 * dlopen by its bare file name, TRANSFER_LIBRARY_PREFIX + method +
 * TRANSFER_LIBRARY_SUFFIX ("shuttle_ftp.so", "shuttle_netdir.so"), looks each
 * export up by name with dlsym when it calls it, calls the exports
 * synchronously from the thread of the replication run and unloads the
 * library at the end of every send or receive session. A plug-in starts no
 * threads and exports exactly the eight functions declared below.
 *
 * Sessions
 *   TransferOpen first; then any number of the other calls on that handle;
 *   TransferClose last. A send session uses TransferSendPackage, a receive
 *   session TransferReceivePackageNames, TransferGetReceivedPackageName,
 *   TransferReceivePackage and TransferDeletePackage. One handle is used by
 *   one thread at a time; several handles of one library may live at the same
 *   time on different threads (each library keeps a serialized registry of
 *   its live handles).
 *
 * Handles
 *   A handle is a 32-bit id issued by the library's registry, never an
 *   address; 0 is never issued. An id stays valid from TransferOpen until
 *   TransferClose frees it or the library is unloaded, and is not issued
 *   again while the library stays loaded. TransferOpen hands out a handle also
 *   when the open fails; such a failed handle answers TRANSFER_FAILED to every
 *   later call, TransferError keeps returning the open failure's text, and
 *   TransferClose answers TRANSFER_FAILED and leaves it registered; it is
 *   freed when the library is unloaded (as is every handle left open).
 *
 * Results
 *   Every export returns one of the TRANSFER_* result codes below and lets no
 *   exception escape. Any result other than TRANSFER_OK is a failure. After
 *   TRANSFER_FAILED the caller fetches the reason with TransferError, which
 *   then always yields a non-empty text. Apart from the handle of a failed
 *   TransferOpen, a call that does not answer TRANSFER_OK writes none of its
 *   out-arguments (Count, Buffer); a failed receive may have written part of
 *   the package into the stream.
 *
 * Texts
 *   Text arguments are zero-terminated 8-bit strings owned by the caller.
 *   TransferGetReceivedPackageName and TransferError copy at most BufSize
 *   characters into the caller's Buffer and then a zero byte, so Buffer must
 *   hold BufSize + 1 bytes; a longer text is cut to BufSize characters.
 *
 * Package names and files
 *   A package Name is plain: no "/" or "\", no "..", no control characters;
 *   the exports refuse any other name (and a listing Mask of that kind) with
 *   TRANSFER_FAILED. On the medium, package Name is the file
 *   TRANSFER_PACKAGE_FILE_PREFIX + Name + TRANSFER_PACKAGE_FILE_EXTENSION. A
 *   package is written under a temporary name that no listing matches and
 *   renamed when complete, so a reader never sees half a package. A listing
 *   with Mask yields the packages whose file names match the shell-style
 *   pattern prefix + Mask + "*" + extension ("*" any run of characters, "?"
 *   one character, brackets a character set).
 *
 * Parameter text (the Params argument of TransferOpen)
 *   Lines of the form Name=Value, separated by CR, LF or CR LF. Names carry
 *   the plug-in's prefix ("netdir.", "ftp.") and are compared without regard
 *   to case; the first matching line wins; the value is everything after the
 *   first "=", untrimmed; blanks before the "=" belong to the name. Name +
 *   ".0" applies to the source side (Direction 0) and Name + ".1" to the
 *   target side (Direction 1); a non-empty per-direction value overrides the
 *   plain one. An empty value counts as not set. Keys:
 *     shuttle_netdir: "netdir.dropoffdir" (required) - the shared directory.
 *     shuttle_ftp:    "ftp.Host", "ftp.Port" (21), "ftp.Passive" (0; non-zero
 *                     number = passive data connections), "ftp.UserName",
 *                     "ftp.Password", "ftp.ReadTimeout" (milliseconds, 20000),
 *                     "ftp.Proxy.Host", "ftp.Proxy.Port", "ftp.Proxy.UserName",
 *                     "ftp.Proxy.Password", "ftp.Proxy.Type" (0 none,
 *                     1 USER user@site, 4 USER user@proxyuser@site with PASS
 *                     password@proxypassword, 6 HTTP proxy tunnel; other
 *                     schemes are refused), "ftp.DropOffDir" (remote
 *                     directory; empty = the login directory).
 */
#ifndef MIRRO_PLUGINS_TRANSFER_TRANSFERPLUGIN_H
#define MIRRO_PLUGINS_TRANSFER_TRANSFERPLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calling convention of the exports and of the stream callbacks: stdcall on
 * 32-bit x86, the platform's only convention elsewhere. */
#if defined(__i386__)
#define TRANSFER_CALL __attribute__((stdcall))
#else
#define TRANSFER_CALL
#endif

/* A plug-in build defines TRANSFER_EXPORT to give the eight exports default
 * visibility; for callers it expands to nothing. */
#ifndef TRANSFER_EXPORT
#define TRANSFER_EXPORT
#endif

/* Result codes of every export. */
#define TRANSFER_OK 0          /* success */
#define TRANSFER_NULL_HANDLE 1 /* the handle is 0 (or TransferOpen got no handle variable) */
#define TRANSFER_BAD_HANDLE 2  /* the handle is not registered: never issued, or closed */
#define TRANSFER_FAILED 3      /* the operation failed; TransferError gives the text */

/* Direction of TransferOpen: the side of the offline exchange that opens the
 * session. Plug-ins use it only to pick the ".0" / ".1" parameter keys. */
#define TRANSFER_DIRECTION_SOURCE 0
#define TRANSFER_DIRECTION_TARGET 1

/* Library and package file naming. */
#define TRANSFER_LIBRARY_PREFIX "shuttle_"
#define TRANSFER_LIBRARY_SUFFIX ".so"
#define TRANSFER_PACKAGE_FILE_PREFIX "mirrovanoutboundbundles_" /* 24 characters */
#define TRANSFER_PACKAGE_FILE_EXTENSION ".mvg"                  /* 4 characters */

/* BufSize values the replicator passes (its buffers hold one byte more). */
#define TRANSFER_NAME_BUFFER_SIZE 255
#define TRANSFER_ERROR_BUFFER_SIZE 1024

/* Export names for dlsym. */
#define TRANSFER_EXPORT_OPEN "TransferOpen"
#define TRANSFER_EXPORT_CLOSE "TransferClose"
#define TRANSFER_EXPORT_SEND_PACKAGE "TransferSendPackage"
#define TRANSFER_EXPORT_RECEIVE_PACKAGE_NAMES "TransferReceivePackageNames"
#define TRANSFER_EXPORT_GET_RECEIVED_PACKAGE_NAME "TransferGetReceivedPackageName"
#define TRANSFER_EXPORT_RECEIVE_PACKAGE "TransferReceivePackage"
#define TRANSFER_EXPORT_DELETE_PACKAGE "TransferDeletePackage"
#define TRANSFER_EXPORT_ERROR "TransferError"

/* Session handle: an id from the library's registry; 0 is never a handle. */
typedef uint32_t TransferHandle;

/*
 * The caller's package data. The replicator fills one of these from its own
 * stream object for the duration of one call; the plug-in neither frees nor
 * keeps it beyond that call. Every callback receives Context unchanged and
 * must not throw (it reports failure by its result). All four are required.
 *
 *   Read:  copies up to Count bytes from the current position into Buffer and
 *          advances the position; returns the number of bytes copied, 0 at
 *          the end of the stream, a negative number on failure.
 *   Write: writes Count bytes from Buffer at the current position and
 *          advances it; returns the number of bytes written; anything other
 *          than Count is a failure.
 *   Seek:  sets the current position to the absolute byte offset Position;
 *          returns 0 on success, non-zero on failure.
 *   Size:  returns the stream's total size in bytes, negative on failure.
 *
 * TransferSendPackage sends the stream's whole content: it seeks to 0 and
 * reads Size bytes. TransferReceivePackage writes the package at the
 * stream's current position (the replicator passes a new, empty stream); on
 * failure the stream may hold part of the package.
 */
typedef struct TransferStream {
    void* Context;
    int64_t(TRANSFER_CALL* Read)(void* Context, void* Buffer, int64_t Count);
    int64_t(TRANSFER_CALL* Write)(void* Context, const void* Buffer, int64_t Count);
    int32_t(TRANSFER_CALL* Seek)(void* Context, int64_t Position);
    int64_t(TRANSFER_CALL* Size)(void* Context);
} TransferStream;

/* Creates a session handle and stores it into *Handle before anything that
 * can fail (so a failed open also yields a handle, see Handles), then reads
 * Params (NULL = empty) and prepares the medium. A NULL Handle answers
 * TRANSFER_NULL_HANDLE. */
typedef int32_t(TRANSFER_CALL* TransferOpenFunc)(uint8_t Direction, const char* Params, TransferHandle* Handle);
/* Frees the handle (and the medium's resources, e.g. the FTP connection). */
typedef int32_t(TRANSFER_CALL* TransferCloseFunc)(TransferHandle Handle);
/* Stores the stream's whole content as package Name, replacing a package of
 * that name. */
typedef int32_t(TRANSFER_CALL* TransferSendPackageFunc)(TransferHandle Handle, const char* Name,
                                                        TransferStream* Stream);
/* Lists the packages whose names begin with Mask (wildcards in Mask act as
 * wildcards), keeps the list with the handle (replacing the previous one) and
 * writes the number of names to *Count. shuttle_netdir lists regular,
 * writable, non-hidden files only, sorted ascending without regard to case,
 * one name for names that differ only in case; shuttle_ftp lists in the
 * server's order. A directory that does not exist lists nothing. */
typedef int32_t(TRANSFER_CALL* TransferReceivePackageNamesFunc)(TransferHandle Handle, const char* Mask,
                                                                int32_t* Count);
/* Copies name number Index (0-based) of the handle's kept list into Buffer
 * (see Texts). Fails with "Package names not received" before the first
 * listing and with "List index out of bounds (<Index>)" outside the list. */
typedef int32_t(TRANSFER_CALL* TransferGetReceivedPackageNameFunc)(TransferHandle Handle, int32_t Index, char* Buffer,
                                                                   int32_t BufSize);
/* Writes the content of package Name into the stream at its current
 * position. */
typedef int32_t(TRANSFER_CALL* TransferReceivePackageFunc)(TransferHandle Handle, const char* Name,
                                                           TransferStream* Stream);
/* Removes package Name from the medium. shuttle_netdir answers TRANSFER_OK
 * when there is no such package; shuttle_ftp fails with the server's reply. */
typedef int32_t(TRANSFER_CALL* TransferDeletePackageFunc)(TransferHandle Handle, const char* Name);
/* Copies the handle's last error text into Buffer (see Texts) and answers
 * TRANSFER_FAILED when there was one, TRANSFER_OK with an empty text
 * otherwise. The text of an ordinary failure is handed out once (the next
 * call of any export clears it); that of a failed open stays. */
typedef int32_t(TRANSFER_CALL* TransferErrorFunc)(TransferHandle Handle, char* Buffer, int32_t BufSize);

/* The exports themselves; callers reach them through dlsym and the typedefs
 * above. */
TRANSFER_EXPORT int32_t TRANSFER_CALL TransferOpen(uint8_t Direction, const char* Params, TransferHandle* Handle);
TRANSFER_EXPORT int32_t TRANSFER_CALL TransferClose(TransferHandle Handle);
TRANSFER_EXPORT int32_t TRANSFER_CALL TransferSendPackage(TransferHandle Handle, const char* Name,
                                                          TransferStream* Stream);
TRANSFER_EXPORT int32_t TRANSFER_CALL TransferReceivePackageNames(TransferHandle Handle, const char* Mask,
                                                                  int32_t* Count);
TRANSFER_EXPORT int32_t TRANSFER_CALL TransferGetReceivedPackageName(TransferHandle Handle, int32_t Index, char* Buffer,
                                                                     int32_t BufSize);
TRANSFER_EXPORT int32_t TRANSFER_CALL TransferReceivePackage(TransferHandle Handle, const char* Name,
                                                             TransferStream* Stream);
TRANSFER_EXPORT int32_t TRANSFER_CALL TransferDeletePackage(TransferHandle Handle, const char* Name);
TRANSFER_EXPORT int32_t TRANSFER_CALL TransferError(TransferHandle Handle, char* Buffer, int32_t BufSize);

#ifdef __cplusplus
}
#endif

#endif /* MIRRO_PLUGINS_TRANSFER_TRANSFERPLUGIN_H */
