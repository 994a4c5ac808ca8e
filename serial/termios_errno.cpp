/*
 * A stateless switch sorts errno values into reactions; an unlisted value, even 0, gives Failed.
 */
#include "serial/termios_errno.h"

#include <cerrno>

namespace serial {

TtyErrno classifyErrno(int err)
{
    switch (err) {
    case EINTR: return TtyErrno::Retry;
    case EAGAIN: return TtyErrno::Wait;
#if EWOULDBLOCK != EAGAIN
    // Where both names share one value, as on Linux, a second label would not compile.
    case EWOULDBLOCK: return TtyErrno::Wait;
#endif
    case ENOTTY:
    case EINVAL: return TtyErrno::Unsupported;
    case EIO:
    case ENXIO:
    case ENODEV:
    case EPIPE: return TtyErrno::Gone;
    case EACCES:
    case EPERM:
    case EBUSY: return TtyErrno::NotYours;
    default: return TtyErrno::Failed;
    }
}

} // namespace serial
