/* Compiled as C into the core test: the interface header stays plain C, and
 * its typedefs match the export declarations (checked without referring to
 * the exports, which this test does not link). */
#include "plugins/transfer/TransferPlugin.h"

#define MATCHES(function, type) _Generic(&function, type: 1, default: 0)

_Static_assert(MATCHES(TransferOpen, TransferOpenFunc), "TransferOpen");
_Static_assert(MATCHES(TransferClose, TransferCloseFunc), "TransferClose");
_Static_assert(MATCHES(TransferSendPackage, TransferSendPackageFunc), "TransferSendPackage");
_Static_assert(MATCHES(TransferReceivePackageNames, TransferReceivePackageNamesFunc),
               "TransferReceivePackageNames");
_Static_assert(MATCHES(TransferGetReceivedPackageName, TransferGetReceivedPackageNameFunc),
               "TransferGetReceivedPackageName");
_Static_assert(MATCHES(TransferReceivePackage, TransferReceivePackageFunc), "TransferReceivePackage");
_Static_assert(MATCHES(TransferDeletePackage, TransferDeletePackageFunc), "TransferDeletePackage");
_Static_assert(MATCHES(TransferError, TransferErrorFunc), "TransferError");
_Static_assert(sizeof(TransferHandle) == 4, "handles are 32-bit ids");

int TransferPluginHeaderIsPlainC(void);

int TransferPluginHeaderIsPlainC(void) {
    TransferStream stream = {0, 0, 0, 0, 0};
    return stream.Context == 0;
}
