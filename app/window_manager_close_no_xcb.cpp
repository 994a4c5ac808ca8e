/*
 * Answers false to every event without touching the message pointer.
 */
#include "app/window_manager_close.h"

namespace app {

bool IsWindowManagerClose(const QByteArray& eventType, void* message)
{
    (void)eventType;
    (void)message;
    return false;
}

} // namespace app
